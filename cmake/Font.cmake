# The editor's typeface, Chivo SemiBold 2.002 (SIL Open Font License 1.1), from the npm package
# @expo-google-fonts/chivo, fetched with npm's own client into the cache and checked by SHA-256.

include(${CMAKE_CURRENT_LIST_DIR}/DebianSources.cmake)

set(OSSEL_FONT_PACKAGE "@expo-google-fonts/chivo@0.4.2")
set(OSSEL_FONT_MEMBER "package/600SemiBold/Chivo_600SemiBold.ttf")
set(OSSEL_FONT_SHA256 111eb236fcd11342743d0211f6d9d2ec510fdf90b7d5c06f98cda3e8871bceeb)

# Sets out_var to a verified copy of the font named ChivoSemiBold.ttf in the build tree.
function(ossel_fetch_font out_var)
    set(cached "${OSSEL_CACHE_DIR}/downloads/Chivo_600SemiBold-0.4.2.ttf")
    ossel_drop_if_corrupt("${cached}" ${OSSEL_FONT_SHA256})

    if(NOT EXISTS "${cached}")
        find_program(NPM npm REQUIRED)
        set(work "${CMAKE_BINARY_DIR}/font-download")
        file(REMOVE_RECURSE "${work}")
        file(MAKE_DIRECTORY "${work}")
        message(STATUS "Fetching ${OSSEL_FONT_PACKAGE} with npm")
        execute_process(COMMAND "${NPM}" pack "${OSSEL_FONT_PACKAGE}" --silent
                        WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_QUIET)
        file(GLOB tarball "${work}/*.tgz")
        if(result OR NOT tarball)
            message(FATAL_ERROR "npm could not fetch ${OSSEL_FONT_PACKAGE}")
        endif()
        file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${work}" PATTERNS "${OSSEL_FONT_MEMBER}")
        file(SHA256 "${work}/${OSSEL_FONT_MEMBER}" actual)
        if(NOT actual STREQUAL OSSEL_FONT_SHA256)
            message(FATAL_ERROR "${OSSEL_FONT_MEMBER} from ${OSSEL_FONT_PACKAGE} has SHA-256 ${actual}, "
                                "expected ${OSSEL_FONT_SHA256}")
        endif()
        file(MAKE_DIRECTORY "${OSSEL_CACHE_DIR}/downloads")
        file(COPY_FILE "${work}/${OSSEL_FONT_MEMBER}" "${cached}")
        file(REMOVE_RECURSE "${work}")
    endif()

    set(font "${CMAKE_BINARY_DIR}/Resources/ChivoSemiBold.ttf")
    configure_file("${cached}" "${font}" COPYONLY)
    set(${out_var} "${font}" PARENT_SCOPE)
endfunction()
