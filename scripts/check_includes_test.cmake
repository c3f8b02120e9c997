# Shows that scripts/check_includes.cmake fails on each kind of wrong include: it builds a
# small tree with correct includes of every kind, checks that it passes, then adds one
# wrong include at a time and expects the check to fail naming that file.
# Run: cmake -DWORK_DIR=<empty scratch folder> -P scripts/check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(check "${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake" ABSOLUTE)
if(NOT WORK_DIR)
  message(FATAL_ERROR "WORK_DIR is not set")
endif()

# A tree whose includes all follow the order.
function(make_clean_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/core/vector.h" "#pragma once\n#include <vector>\n")
  file(WRITE "${root}/model/workspace.h" "#pragma once\n#include \"core/vector.h\"\n")
  file(WRITE "${root}/field/field.cpp" "#include \"model/workspace.h\"\n#include \"field/field.h\"\n")
  file(WRITE "${root}/field/field.h" "#pragma once\n")
  file(WRITE "${root}/scripting/runner.cpp" "#include \"io/files.h\"\n#include \"app/run.h\"\n")
  file(WRITE "${root}/gui/window.cpp" "#include <QWidget>\n#include \"scripting/runner.h\"\n")
  file(WRITE "${root}/gui/scene/view.cpp" "#include <QOpenGLWidget>\n#include \"gui/window.h\"\n")
  file(WRITE "${root}/cli/mpi_world.cpp" "#include <mpi.h>\n#include \"app/run.h\"\n")
  file(WRITE "${root}/python/module.cpp" "#include \"model/workspace.h\"\n")
  file(WRITE "${root}/tests/gui/window_test.cpp" "#include <QtTest>\n#include \"gui/window.h\"\n")
  file(WRITE "${root}/tests/core/vector_test.cpp" "#include <gtest/gtest.h>\n#include \"cli/x.h\"\n")
  file(WRITE "${root}/bench/gui/fps.cpp" "#include <QApplication>\n")
endfunction()

function(run_check root out_result out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -P "${check}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${output}${error}" PARENT_SCOPE)
endfunction()

set(root "${WORK_DIR}/tree")
make_clean_tree("${root}")
run_check("${root}" result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the clean tree was refused:\n${text}")
endif()

# Each case: the file to write and its text; the check must fail naming the file.
set(cases
  "core/math.h|#include \"model/workspace.h\"\n"
  "model/records.h|#include \"field/field.h\"\n"
  "io/files.cpp|#include \"scripting/runner.h\"\n"
  "app/run.cpp|#include \"cli/commands.h\"\n"
  "scripting/runner.h|#include \"gui/window.h\"\n"
  "cli/run.cpp|#include \"gui/window.h\"\n"
  "gui/window.h|#include \"python/module.h\"\n"
  "python/module.h|#include \"cli/run.h\"\n"
  "core/text.cpp|#include <QString>\n"
  "visual/image.cpp|#include <QtGui/QImage>\n"
  "cli/main.cpp|#include <QCoreApplication>\n"
  "tests/core/text_test.cpp|#include <QObject>\n"
  "bench/field_bench.cpp|#include <QElapsedTimer>\n"
  "cli/run.cpp|#include <mpi.h>\n"
  "app/runs.cpp|#include <mpi.h>\n")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 path)
  list(GET parts 1 text)
  make_clean_tree("${root}")
  file(WRITE "${root}/${path}" "${text}")
  run_check("${root}" result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "the check passed ${path} with: ${text}")
  endif()
  string(FIND "${output}" "${path} includes" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check failed without naming ${path}:\n${output}")
  endif()
endforeach()
list(LENGTH cases count)
message(STATUS "include check: the clean tree passes and each of ${count} wrong includes fails")
