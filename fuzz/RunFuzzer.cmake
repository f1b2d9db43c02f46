# One bounded, repeatable fuzz run for the test suite: a fixed seed and a fixed number of runs
# from the seed corpus alone (SEEDS, or what SEEDER writes), so that every clean checkout explores
# nearly the same inputs (the framework's timer thread makes coverage vary a little). Fails on
# any crash, sanitizer report, 1 s timeout or out-of-memory.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
if(SEEDER)
    set(SEEDS ${WORK}/seeds)
    file(MAKE_DIRECTORY ${SEEDS})
    execute_process(COMMAND ${SEEDER} ${SEEDS} RESULT_VARIABLE seeded)
    if(seeded)
        message(FATAL_ERROR "The seeds could not be written")
    endif()
endif()
if(NOT MAX_LEN)
    set(MAX_LEN 4096)
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
            ${FUZZER} -seed=1 -runs=${RUNS} -timeout=1 -rss_limit_mb=2048 -max_len=${MAX_LEN}
            -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "The fuzzer found a problem; the input is in ${WORK}")
endif()
