# The short run of one fuzz target (the test fuzz.NAME):
#   cmake -DTARGET=exe -DCORPUS=dir -DWORK=dir -DARTIFACTS=dir -DSECONDS=n -P run_smoke.cmake
# The target reads CORPUS and writes what it finds into the empty folder WORK/new, so
# the checkout's corpus is never written. An input that stops the target is kept in
# ARTIFACTS; the test fails then.
foreach(var TARGET CORPUS WORK ARTIFACTS SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_smoke.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${ARTIFACTS})
execute_process(
  COMMAND ${TARGET} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
          -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/
          ${WORK}/new ${CORPUS}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${WORK})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TARGET} stopped (${status}); the input is in ${ARTIFACTS}")
endif()
