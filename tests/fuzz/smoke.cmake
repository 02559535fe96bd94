# A short fuzzing run on a fresh copy of the seed corpus, so that the inputs
# the run adds stay out of the source tree.
file(REMOVE_RECURSE ${WORK})
file(COPY ${SEEDS}/ DESTINATION ${WORK})
# A crashing input is kept beside the copy, named <copy>-crash-<hash>.
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10
                        -artifact_prefix=${WORK}- ${WORK}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc})")
endif()
