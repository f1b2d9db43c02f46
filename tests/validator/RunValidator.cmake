# Runs the validator in extended mode and fails on any failure or error it reports.
execute_process(COMMAND ${VALIDATOR} -e ${BUNDLE}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
message("${out}")

string(REGEX MATCHALL "ERROR:[^\n]*" errors "${out}")
string(REGEX MATCH "Result: ([0-9]+) tests passed, ([0-9]+) tests failed" summary "${out}")
set(passed "${CMAKE_MATCH_1}")
set(failures "${CMAKE_MATCH_2}")
if(NOT summary OR passed LESS 1 OR NOT failures EQUAL 0 OR errors OR result)
    message(FATAL_ERROR "The VST3 validator reported failures:\n${summary}\n${errors}")
endif()
message("VST3 validator: ${passed} tests passed, 0 failed")
