# Runs the validator in extended mode and fails on every failure it reports but one: the
# plug-in's single factory program deliberately has an empty name, which the validator flags.
execute_process(COMMAND ${VALIDATOR} -e ${BUNDLE}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
message("${out}")

set(known "ERROR: Programlist 000->Program 000: has no name!!!")
string(REGEX MATCHALL "ERROR:[^\n]*" errors "${out}")
string(REGEX MATCHALL "\\[[^\n]*Failed\\]" failed "${out}")
string(REGEX MATCH "Result: ([0-9]+) tests passed, ([0-9]+) tests failed" summary "${out}")
set(passed "${CMAKE_MATCH_1}")
set(failures "${CMAKE_MATCH_2}")

list(REMOVE_ITEM errors "${known}")
list(LENGTH failed failed_count)
if(NOT summary OR passed LESS 1 OR failures GREATER 1 OR failed_count GREATER 1 OR errors)
    message(FATAL_ERROR "The VST3 validator reported failures besides the unnamed program:\n"
                        "${summary}\n${errors}")
endif()
if(failures EQUAL 1 AND NOT out MATCHES "Program 000: has no name!!!\n\\[[^\n]*Failed\\]")
    message(FATAL_ERROR "The validator's one failure is not the unnamed program")
endif()
message("VST3 validator: ${passed} tests passed; the only failure is the unnamed factory program")
