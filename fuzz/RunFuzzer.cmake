# One bounded, repeatable fuzz run for the test suite: a fixed seed and a fixed number of runs
# from the seed corpus alone, so that every clean checkout explores nearly the same inputs
# (the framework's timer thread makes coverage vary a little). Fails on
# any crash, sanitizer report, 1 s timeout or out-of-memory.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
            ${FUZZER} -seed=1 -runs=${RUNS} -timeout=1 -rss_limit_mb=2048 -max_len=4096
            -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK} ${SEEDS}
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "The state fuzzer found a problem; the input is in ${WORK}")
endif()
