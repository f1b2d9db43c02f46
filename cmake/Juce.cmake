# JUCE 8.0.6 from Debian's source package, adapted by small patches and built against the
# system's zlib, libpng and libjpeg (Debian's tree ships without JUCE's bundled copies).

include(FetchContent)
include(${CMAKE_CURRENT_LIST_DIR}/DebianSources.cmake)

set(OSSEL_JUCE_SHA256 4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef)
ossel_debian_download(pool/main/j/juce/juce_8.0.6+ds.orig.tar.xz ${OSSEL_JUCE_SHA256} juce_tarball)

file(GLOB OSSEL_JUCE_PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches/*.patch)
list(SORT OSSEL_JUCE_PATCHES)
set(apply_patches ${CMAKE_CURRENT_LIST_DIR}/ApplyPatches.cmake)
set(patches_digest "")
foreach(patch_file IN LISTS OSSEL_JUCE_PATCHES apply_patches)
    file(SHA256 ${patch_file} patch_sha)
    string(APPEND patches_digest ${patch_sha})
endforeach()
# A change to any patch unpacks a fresh tree instead of patching a patched one.
string(SHA256 patches_digest "${patches_digest}")
string(SUBSTRING ${patches_digest} 0 12 patches_digest)

FetchContent_Declare(juce
    URL "${juce_tarball}"
    URL_HASH SHA256=${OSSEL_JUCE_SHA256}
    DOWNLOAD_EXTRACT_TIMESTAMP TRUE
    SOURCE_DIR ${CMAKE_BINARY_DIR}/_deps/juce-src-${patches_digest}
    BINARY_DIR ${CMAKE_BINARY_DIR}/_deps/juce-build-${patches_digest}
    PATCH_COMMAND ${CMAKE_COMMAND} -DPATCH_DIR=${CMAKE_CURRENT_LIST_DIR}/patches -P ${apply_patches})
FetchContent_MakeAvailable(juce)

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# Every target that compiles JUCE modules links this.
add_library(ossel_juce_config INTERFACE)
target_compile_definitions(ossel_juce_config INTERFACE
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0)
target_link_libraries(ossel_juce_config INTERFACE
    ZLIB::ZLIB PNG::PNG JPEG::JPEG
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# Lets a target that links a JUCE-compiling static library include the same headers with the
# same definitions, without compiling the JUCE modules a second time.
function(ossel_use_juce_of target library)
    target_link_libraries(${target} PRIVATE ${library} ossel_juce_config)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()
