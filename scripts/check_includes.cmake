# Fails when an engine folder includes a folder that comes after it in the layer order.
# Run: cmake -DSOURCE_DIR=<checkout> -P scripts/check_includes.cmake
#
# The order, lowest first. A folder includes only itself and the folders before it,
# plus the shared hub app/workspace.h and app/host.h; io/ and scripting/ may include any
# engine folder; gui/ and cli/ anything.
cmake_minimum_required(VERSION 3.25)
set(layers core conductors field particles signals systemmatrix visual geometry io scripting
    app)
set(hub "app/workspace.h" "app/host.h")
set(anything_engine io scripting)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(violations "")
list(LENGTH layers layer_count)
foreach(folder IN LISTS layers)
  list(FIND layers ${folder} rank)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" target "${line}")
      string(REGEX REPLACE "/.*" "" target_folder "${target}")
      list(FIND layers ${target_folder} target_rank)
      if(target_rank EQUAL -1)
        continue() # not an engine folder (a system or third-party header)
      endif()
      if(target IN_LIST hub)
        continue()
      endif()
      if(folder IN_LIST anything_engine)
        continue()
      endif()
      if(target_rank GREATER rank)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        string(APPEND violations "  ${rel} includes ${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the layer order:\n${violations}")
endif()
message(STATUS "include order: every engine include follows the layer order")
