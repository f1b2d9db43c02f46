include_guard(GLOBAL)

# Source tarballs from Debian's package pool, downloaded once into a cache outside the build
# tree and checked against pinned SHA-256 sums, so that a filled cache builds offline.

set(OSSEL_CACHE_DIR "$ENV{HOME}/.cache/ossel" CACHE PATH "Downloads and tools kept between builds")

# The archive the system's apt uses for the release's main suite (bookworm on Debian 12, trixie on
# Debian 13, as /etc/os-release names it), from deb822 .sources files or one-line .list files;
# /etc/apt is only read. The pool holds every suite's sources.
function(ossel_debian_archive out_var)
    file(STRINGS /etc/os-release release REGEX "^VERSION_CODENAME=")
    string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" codename "${release}")
    if(NOT codename)
        message(FATAL_ERROR "/etc/os-release names no release: cannot locate the Debian archive")
    endif()

    file(GLOB deb822_files /etc/apt/sources.list.d/*.sources)
    foreach(sources_file IN LISTS deb822_files)
        file(STRINGS "${sources_file}" lines)
        # A blank line ends a stanza; one more at the end ends the last.
        list(APPEND lines "")
        set(uris "")
        set(suites "")
        foreach(line IN LISTS lines)
            if(line MATCHES "^URIs:[ \t]*(.*)$")
                separate_arguments(uris UNIX_COMMAND "${CMAKE_MATCH_1}")
            elseif(line MATCHES "^Suites:[ \t]*(.*)$")
                separate_arguments(suites UNIX_COMMAND "${CMAKE_MATCH_1}")
            elseif(line MATCHES "^[ \t]*$")
                if(uris AND codename IN_LIST suites)
                    list(GET uris 0 uri)
                    set(${out_var} "${uri}" PARENT_SCOPE)
                    return()
                endif()
                set(uris "")
                set(suites "")
            endif()
        endforeach()
    endforeach()

    file(GLOB list_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
    foreach(list_file IN LISTS list_files)
        file(STRINGS "${list_file}" lines REGEX "^[ \t]*deb[ \t]")
        foreach(line IN LISTS lines)
            if(line MATCHES "^[ \t]*deb[ \t]+(\\[[^]]*\\][ \t]+)?([^ \t]+)[ \t]+([^ \t]+)"
               AND CMAKE_MATCH_3 STREQUAL codename)
                set(${out_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    message(FATAL_ERROR "No archive for ${codename} in /etc/apt: cannot locate the Debian archive")
endfunction()

# Removes a cached download whose contents are not the pinned ones.
function(ossel_drop_if_corrupt file sha256)
    if(EXISTS "${file}")
        file(SHA256 "${file}" actual)
        if(NOT actual STREQUAL sha256)
            file(REMOVE "${file}")
        endif()
    endif()
endfunction()

# Sets out_var to the path of the verified file, downloading it first when it is missing or bad.
function(ossel_debian_download pool_path sha256 out_var)
    get_filename_component(name "${pool_path}" NAME)
    set(file "${OSSEL_CACHE_DIR}/downloads/${name}")
    ossel_drop_if_corrupt("${file}" ${sha256})
    if(NOT EXISTS "${file}")
        ossel_debian_archive(archive)
        message(STATUS "Downloading ${name}")
        file(DOWNLOAD "${archive}/${pool_path}" "${file}.part"
             EXPECTED_HASH SHA256=${sha256} STATUS status TLS_VERIFY ON)
        list(GET status 0 code)
        if(NOT code EQUAL 0)
            file(REMOVE "${file}.part")
            message(FATAL_ERROR "Download of ${name} failed: ${status}")
        endif()
        file(RENAME "${file}.part" "${file}")
    endif()
    set(${out_var} "${file}" PARENT_SCOPE)
endfunction()
