# Runs a fuzz target for a fixed number of executions. New inputs go to a scratch corpus emptied
# first, so that the seed corpus in the repository is never written to and every run starts alike.
# Usage: cmake -D FUZZER=... -D SEEDS=... -D DICTIONARY=... -D WORK=... -D RUNS=... -P RunFuzzer.cmake
# (a target without a dictionary file runs without one)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
set(dictionary_option)
if(EXISTS ${DICTIONARY})
  set(dictionary_option -dict=${DICTIONARY})
endif()
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=10 -print_final_stats=1 ${dictionary_option}
          -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is kept in ${WORK}/artifacts")
endif()
