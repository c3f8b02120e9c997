# Installing Orbweave like any Debian program: `cmake --install` rules, the CMake package
# (find_package(Orbweave) gives Orbweave::engine), the Debian package (`cpack -G DEB`),
# the files the desktop needs (desktop entry, MIME types, icon, manual pages) and the
# tests that install to a temporary prefix and check the package.
#
# Installed layout below the prefix P:
#   bin/orbweave, bin/orbweave-cli
#   lib/liborbweave_engine.a, lib/cmake/Orbweave/, include/orbweave/<folder>/*.h
#   lib/python3/dist-packages/ (prefix /usr) or lib/python3.X/dist-packages/: the module
#   share/orbweave/{data,Images,icons,examples}: what the programs find beside bin/
#   share/applications/orbweave.desktop, share/mime/packages/orbweave.xml,
#   share/icons/hicolor/{48x48,128x128,256x256,scalable}/apps/orbweave.*,
#   share/man/man1/orbweave.1.gz, orbweave-cli.1.gz, share/doc/orbweave/
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORBWEAVE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packaging)
set(ORBWEAVE_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/orbweave)
set(ORBWEAVE_MAINTAINER
    "Orbweave maintainers <maintainers@users.noreply.c-seed-1fe633f2.example>")

# --- Files made at build time -------------------------------------------------------------
# The icon and the cube textures are drawn as SVG and rendered to PNG by rsvg-convert.
find_program(ORBWEAVE_RSVG_CONVERT rsvg-convert)
if(NOT ORBWEAVE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert renders the icon (Debian: librsvg2-bin); "
                      "or configure with -DORBWEAVE_PACKAGING=OFF")
endif()
set(icon_svg ${CMAKE_SOURCE_DIR}/packaging/icons/orbweave.svg)
set(packaging_outputs)
foreach(size IN ITEMS 48 128 256)
  set(png ${ORBWEAVE_PACKAGE_DIR}/icons/${size}x${size}/orbweave.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORBWEAVE_PACKAGE_DIR}/icons/${size}x${size}
    COMMAND ${ORBWEAVE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND packaging_outputs ${png})
endforeach()
# The build's own data folder beside its programs (see ResolveFolders): the program's icon
# and the textures, so a build-folder program has them too.
set(staged ${CMAKE_BINARY_DIR}/share/orbweave)
add_custom_command(OUTPUT ${staged}/icons/logo_main.png ${staged}/icons/logo_main.svg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${ORBWEAVE_PACKAGE_DIR}/icons/256x256/orbweave.png
          ${staged}/icons/logo_main.png
  COMMAND ${CMAKE_COMMAND} -E copy ${icon_svg} ${staged}/icons/logo_main.svg
  DEPENDS ${ORBWEAVE_PACKAGE_DIR}/icons/256x256/orbweave.png ${icon_svg} VERBATIM)
list(APPEND packaging_outputs ${staged}/icons/logo_main.png ${staged}/icons/logo_main.svg)
foreach(texture IN ITEMS cubemagnet1 cubemagnet2)
  set(svg ${CMAKE_SOURCE_DIR}/packaging/textures/${texture}.svg)
  add_custom_command(OUTPUT ${staged}/Images/${texture}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/Images
    COMMAND ${ORBWEAVE_RSVG_CONVERT} -w 128 -h 128 -o ${staged}/Images/${texture}.png ${svg}
    DEPENDS ${svg} VERBATIM)
  list(APPEND packaging_outputs ${staged}/Images/${texture}.png)
endforeach()

# The desktop entry and the MIME types, from the list the in-program registration uses.
add_executable(orbweave_write_file_types ${CMAKE_SOURCE_DIR}/packaging/write_file_types.cpp)
target_compile_options(orbweave_write_file_types PRIVATE ${ORBWEAVE_WARNINGS})
target_link_libraries(orbweave_write_file_types PRIVATE orbweave_engine)
set_target_properties(orbweave_write_file_types PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${ORBWEAVE_PACKAGE_DIR})
add_custom_command(OUTPUT ${ORBWEAVE_PACKAGE_DIR}/orbweave.desktop ${ORBWEAVE_PACKAGE_DIR}/orbweave.xml
  COMMAND orbweave_write_file_types ${ORBWEAVE_PACKAGE_DIR}
  DEPENDS orbweave_write_file_types VERBATIM)
list(APPEND packaging_outputs ${ORBWEAVE_PACKAGE_DIR}/orbweave.desktop
     ${ORBWEAVE_PACKAGE_DIR}/orbweave.xml)

# Manual pages from the programs' own --help and --version.
set(man_programs orbweave-cli)
set(summary_orbweave-cli "simulate MPI scanners from the command line")
set(see_orbweave-cli orbweave)
if(TARGET orbweave)
  list(APPEND man_programs orbweave)
  set(summary_orbweave "simulate MPI scanners: coils, fields, particles and signals")
  set(see_orbweave orbweave-cli)
endif()
foreach(program IN LISTS man_programs)
  set(page ${ORBWEAVE_PACKAGE_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${summary_${program}}" -DOUTPUT=${page} -DSEE_ALSO=${see_${program}}
            -P ${CMAKE_SOURCE_DIR}/packaging/man_page.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/packaging/man_page.cmake VERBATIM)
  list(APPEND packaging_outputs ${page})
endforeach()

# The package's changelog (Debian keeps one in every package's documentation folder).
string(TIMESTAMP ORBWEAVE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${ORBWEAVE_PACKAGE_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${ORBWEAVE_PACKAGE_DIR}/changelog.gz
  COMMAND gzip -9nkf ${ORBWEAVE_PACKAGE_DIR}/changelog
  DEPENDS ${ORBWEAVE_PACKAGE_DIR}/changelog VERBATIM)
list(APPEND packaging_outputs ${ORBWEAVE_PACKAGE_DIR}/changelog.gz)

add_custom_target(orbweave_packaging_files ALL DEPENDS ${packaging_outputs})

# --- Install rules ------------------------------------------------------------------------
install(TARGETS orbweave-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orbweave)
  install(TARGETS orbweave RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The engine for C++ users: the library, its headers as the engine includes them
# ("core/errors.h"), the generated core/version.h, and the CMake package.
set_target_properties(orbweave_engine PROPERTIES EXPORT_NAME engine)
install(TARGETS orbweave_engine EXPORT OrbweaveTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir IN LISTS ORBWEAVE_ENGINE_DIRS)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orbweave/${dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/core/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orbweave/core)
set(ORBWEAVE_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orbweave)
install(EXPORT OrbweaveTargets NAMESPACE Orbweave:: DESTINATION ${ORBWEAVE_CMAKE_DESTINATION})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/OrbweaveConfig.cmake.in
  ${ORBWEAVE_PACKAGE_DIR}/OrbweaveConfig.cmake INSTALL_DESTINATION ${ORBWEAVE_CMAKE_DESTINATION})
write_basic_package_version_file(${ORBWEAVE_PACKAGE_DIR}/OrbweaveConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${ORBWEAVE_PACKAGE_DIR}/OrbweaveConfig.cmake
        ${ORBWEAVE_PACKAGE_DIR}/OrbweaveConfigVersion.cmake
        DESTINATION ${ORBWEAVE_CMAKE_DESTINATION})

# The Python module goes where the interpreter looks below the prefix: Debian's
# lib/python3/dist-packages for /usr (the package), lib/python3.X/dist-packages for any
# other prefix (/usr/local is on Debian's path that way). The prefix is known only when
# installing (`--prefix`), so the folder is chosen then.
if(TARGET orbweave_python)
  set(py_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(orbweave_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages\")
    else()
      set(orbweave_python_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python${py_version}/dist-packages\")
    endif()
    file(INSTALL DESTINATION \"\${orbweave_python_dir}\" TYPE FILE
         FILES \"$<TARGET_FILE:orbweave_python>\" \"${CMAKE_BINARY_DIR}/python/orbweave.pyi\")
    # The build's search path (HDF5's folder of development links) is no place to look
    # for libraries at run time; the libraries' own names resolve in the system folders.
    file(RPATH_REMOVE FILE
         \"\$ENV{DESTDIR}\${orbweave_python_dir}/$<TARGET_FILE_NAME:orbweave_python>\")
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
        --remove-section=.note
        \"\$ENV{DESTDIR}\${orbweave_python_dir}/$<TARGET_FILE_NAME:orbweave_python>\")
    endif()
  ")
endif()

# The data the programs find beside bin/ (scripting/startup.cpp).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${ORBWEAVE_DATA_DESTINATION}/data)
install(DIRECTORY ${staged}/Images ${staged}/icons DESTINATION ${ORBWEAVE_DATA_DESTINATION})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${ORBWEAVE_DATA_DESTINATION}/examples
        PATTERN screenshots EXCLUDE PATTERN __pycache__ EXCLUDE)

# What the desktop reads.
install(FILES ${ORBWEAVE_PACKAGE_DIR}/orbweave.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORBWEAVE_PACKAGE_DIR}/orbweave.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size IN ITEMS 48 128 256)
  install(FILES ${ORBWEAVE_PACKAGE_DIR}/icons/${size}x${size}/orbweave.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(program IN LISTS man_programs)
  install(FILES ${ORBWEAVE_PACKAGE_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${ORBWEAVE_PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orbweave)

# --- The Debian package: cpack -G DEB ------------------------------------------------------
# orbweave_<version>_amd64.deb. Its dependencies on the shared libraries (Qt 6, oneTBB,
# HDF5, FFTW, libpng, zlib, QD, ALGLIB, Open MPI) come from dpkg-shlibdeps; Python 3 and
# NumPy, which no binary links, are named here. The file types, the menu entry and the
# icon are registered by the triggers of shared-mime-info, desktop-file-utils and the
# icon cache, which watch the folders the files go to.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbweave)
set(CPACK_PACKAGE_VENDOR "The Orbweave developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORBWEAVE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator for designing Magnetic Particle Imaging scanners")
set(CPACK_PACKAGE_DESCRIPTION
    "Orbweave computes the magnetic fields of drive and receive coils
(Biot-Savart), the magnetization of magnetic nanoparticles in them, the
receive signals and the system matrices of Magnetic Particle Imaging
scanners. The package holds the desktop program orbweave, the command-line
program orbweave-cli, the Python module orbweave and the engine library with
its headers and CMake package (find_package(Orbweave)).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET orbweave_python)
  math(EXPR py_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${py_version}), python3 (<< ${Python3_VERSION_MAJOR}.${py_next}), python3-numpy")
endif()
include(CPack)

# --- Tests (the release tree runs them; no root, the machine's packages unchanged) --------
if(ORBWEAVE_BUILD_TESTS)
  set(packaging_env
      "BUILD_DIR=${CMAKE_BINARY_DIR}" "SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      "ORBWEAVE_VERSION=${PROJECT_VERSION}" "CMAKE_COMMAND=${CMAKE_COMMAND}"
      "CPACK_COMMAND=${CMAKE_CPACK_COMMAND}" "CXX_COMPILER=${CMAKE_CXX_COMPILER}"
      "PYTHON=${Python3_EXECUTABLE}" "PYTHON_VERSION=${py_version}")
  add_test(NAME packaging.install
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/install_test.sh)
  add_test(NAME packaging.deb COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/deb_test.sh)
  set_tests_properties(packaging.install packaging.deb PROPERTIES
                       ENVIRONMENT "${packaging_env}" TIMEOUT 300)
endif()
