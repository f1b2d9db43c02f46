# Unpacks Debian's vst3sdk orig tarballs (the main one at the top, each component in its own
# folder, as dpkg-source lays them out) and builds only the validator.
set(work ${DEST}/work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/src)

foreach(entry IN LISTS TARBALLS)
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${entry}")
    set(component "${CMAKE_MATCH_1}")
    set(tarball "${CMAKE_MATCH_2}")
    string(REPLACE "public-sdk" "public.sdk" folder "${component}")
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${work}/unpack)
    file(GLOB top LIST_DIRECTORIES true ${work}/unpack/*)
    file(COPY ${top}/ DESTINATION ${work}/src/${folder})
    file(REMOVE_RECURSE ${work}/unpack)
endforeach()

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${work}/src -B ${work}/build -DCMAKE_BUILD_TYPE=Release
            -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF
            -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF
    RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "Configuring the VST3 SDK failed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/build --target validator --parallel
                RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "Building the VST3 validator failed")
endif()

file(GLOB_RECURSE built ${work}/build/bin/*/validator)
list(GET built 0 built)
file(COPY_FILE ${built} ${DEST}/validator)
file(REMOVE_RECURSE ${work})
