# What the Debian package holds (the install component "ossel"; JUCE's tree brings install rules
# of its own): the plug-ins where hosts look for them, the app and the command-line renderer, the
# desktop entry and icon, and the licences.

function(ossel_install_bundle target destination)
    install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION ${destination} USE_SOURCE_PERMISSIONS COMPONENT ossel)
endfunction()

ossel_install_bundle(Ossel_VST3 lib/vst3)
ossel_install_bundle(Ossel_LV2 lib/lv2)
install(PROGRAMS $<TARGET_FILE:Ossel_Standalone> DESTINATION bin RENAME ossel COMPONENT ossel)
install(TARGETS ossel-render RUNTIME DESTINATION bin COMPONENT ossel)
install(FILES Resources/ossel.desktop DESTINATION share/applications COMPONENT ossel)
install(FILES Resources/LoopIcon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ossel.svg COMPONENT ossel)
install(FILES LICENSE Resources/OFL.txt Resources/copyright DESTINATION share/doc/ossel
        COMPONENT ossel)

# Installed binaries lose their symbol tables, as Debian packages have them (the entry points
# hosts look up are dynamic symbols and stay).
string(CONFIGURE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(GLOB_RECURSE plugins "${root}/lib/vst3/Ossel.vst3/*.so" "${root}/lib/lv2/Ossel.lv2/*.so")
    execute_process(COMMAND "@CMAKE_STRIP@" --strip-unneeded ${plugins}
                            "${root}/bin/ossel" "${root}/bin/ossel-render"
                    COMMAND_ERROR_IS_FATAL ANY)
]] strip_installed @ONLY)
install(CODE "${strip_installed}" COMPONENT ossel)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL ossel)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME ossel)
set(CPACK_PACKAGE_VENDOR Tobrin)
set(CPACK_PACKAGE_CONTACT "Tobrin")
if(OSSEL_COMPANY_EMAIL)
    set(CPACK_PACKAGE_CONTACT "Tobrin <${OSSEL_COMPANY_EMAIL}>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reverb audio effect with a freeze loop (VST3, LV2, JACK app)")
set(CPACK_PACKAGE_DESCRIPTION
    "A reverb with four dials (time, damping, stereo space, mix) and a freeze loop, as a VST3 \
plug-in, an LV2 plug-in, a standalone app for JACK or ALSA (ossel) and a command-line VST3 \
renderer (ossel-render).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSSEL_COMPANY_WEBSITE}")
# The libraries the binaries link are found by dpkg-shlibdeps. JUCE opens the X11 libraries (for
# the editor and the app's window) and JACK at run time, which no tool can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
include(CPack)
