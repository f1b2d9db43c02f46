include_guard(GLOBAL)

# Source tarballs from Debian's package pool, downloaded once into a cache outside the build
# tree and checked against pinned SHA-256 sums, so that a filled cache builds offline.

set(OSSEL_CACHE_DIR "$ENV{HOME}/.cache/ossel" CACHE PATH "Downloads and tools kept between builds")

# The archive the system's apt already uses; /etc/apt is only read.
function(ossel_debian_archive out_var)
    set(sources_file /etc/apt/sources.list.d/debian.sources)
    if(NOT EXISTS "${sources_file}")
        message(FATAL_ERROR "${sources_file} not found: cannot locate the Debian archive")
    endif()
    file(STRINGS "${sources_file}" lines)
    set(uri "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^URIs:[ \t]*([^ \t]+)")
            set(uri "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^Suites:.*[ \t]bookworm([ \t]|$)" AND uri)
            set(${out_var} "${uri}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No archive for the main suite in ${sources_file}")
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
