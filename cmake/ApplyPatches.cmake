# Applies the patches in PATCH_DIR, in the order of their names, to the JUCE tree in the working
# folder. Each must apply exactly (no fuzz: after an upgrade a hunk must not land somewhere else
# quietly); the first that does not stops the configure step with its name.
file(GLOB patches ${PATCH_DIR}/*.patch)
list(SORT patches)
foreach(patch_file IN LISTS patches)
    execute_process(
        COMMAND patch -p1 --forward --binary --fuzz=0 --no-backup-if-mismatch -i ${patch_file}
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
    if(result)
        get_filename_component(name ${patch_file} NAME)
        message(FATAL_ERROR "cmake/patches/${name} does not apply to this JUCE tree:\n${out}")
    endif()
endforeach()
