# Fails when an include runs against the layer order of the folders.
# Run: cmake -DSOURCE_DIR=<checkout> -P scripts/check_includes.cmake
#
# The engine's folders, lowest first: a file includes headers of its own folder and of the
# folders before it, never of one after it. The three faces (the desktop program, the
# command-line program, the Python module) sit on top: they include the engine and never
# each other, and the engine never includes a face. Qt headers belong to the desktop
# program alone (and its tests); mpi.h to cli/mpi_world.cpp alone.
cmake_minimum_required(VERSION 3.25)
set(layers core model conductors field particles signals systemmatrix visual geometry io app
    scripting)
set(faces gui cli python)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(violations "")

# The project's includes of one file ("folder/...") and its system includes (<...>).
function(read_includes file out_project out_system)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  set(project "")
  set(system "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      list(APPEND project "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      list(APPEND system "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_project} "${project}" PARENT_SCOPE)
  set(${out_system} "${system}" PARENT_SCOPE)
endfunction()

function(sources_of folder out)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.cpp.in")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A Qt header: <QWidget>, <QtTest>, <QtCore/qstring.h>, <qopengl.h> …
function(is_qt header out)
  if(header MATCHES "^Q[A-Za-z0-9_]*(/|$)" OR header MATCHES "^Qt[A-Za-z]*/" OR
     header MATCHES "^q[a-z0-9_]*\\.h$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Engine folders: only their own layer and the layers below; no face; no Qt; no MPI.
foreach(folder IN LISTS layers)
  list(FIND layers ${folder} rank)
  sources_of(${folder} files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    read_includes("${file}" project system)
    foreach(target IN LISTS project)
      string(REGEX REPLACE "/.*" "" target_folder "${target}")
      list(FIND layers "${target_folder}" target_rank)
      if(target_rank GREATER rank)
        string(APPEND violations "  ${rel} includes ${target} (a layer above ${folder}/)\n")
      elseif("${target_folder}" IN_LIST faces)
        string(APPEND violations "  ${rel} includes ${target} (the engine includes no face)\n")
      endif()
    endforeach()
    foreach(header IN LISTS system)
      is_qt("${header}" qt)
      if(qt)
        string(APPEND violations "  ${rel} includes <${header}> (Qt only in gui/)\n")
      elseif(header STREQUAL "mpi.h")
        string(APPEND violations "  ${rel} includes <mpi.h> (only cli/mpi_world.cpp)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# Faces: the engine and themselves, never another face; Qt only in gui/, MPI only in
# cli/mpi_world.cpp.
foreach(face IN LISTS faces)
  sources_of(${face} files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    read_includes("${file}" project system)
    foreach(target IN LISTS project)
      string(REGEX REPLACE "/.*" "" target_folder "${target}")
      if("${target_folder}" IN_LIST faces AND NOT target_folder STREQUAL face)
        string(APPEND violations "  ${rel} includes ${target} (faces never include each other)\n")
      endif()
    endforeach()
    foreach(header IN LISTS system)
      is_qt("${header}" qt)
      if(qt AND NOT face STREQUAL "gui")
        string(APPEND violations "  ${rel} includes <${header}> (Qt only in gui/)\n")
      elseif(header STREQUAL "mpi.h" AND NOT rel STREQUAL "cli/mpi_world.cpp")
        string(APPEND violations "  ${rel} includes <mpi.h> (only cli/mpi_world.cpp)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# Tests, benchmarks and fuzz targets may include any folder, but Qt only in the desktop
# program's tests and benchmarks (tests/gui/, bench/gui/).
foreach(folder IN ITEMS tests bench fuzz)
  sources_of(${folder} files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    if(rel MATCHES "^(tests|bench)/gui/")
      continue()
    endif()
    read_includes("${file}" project system)
    foreach(header IN LISTS system)
      is_qt("${header}" qt)
      if(qt)
        string(APPEND violations "  ${rel} includes <${header}> (Qt only in gui/, tests/gui/ and bench/gui/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the layer order:\n${violations}")
endif()
message(STATUS "include order: every include follows the layer order")
