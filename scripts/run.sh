#!/usr/bin/env bash
# The main job: builds Ossel (Release) as a VST3, an LV2 and a standalone app, installs them for
# the current user, and renders the built-in demo phrase through the installed VST3 into a WAV.
# Extra arguments go to ossel-render (for example --set TIME=80 --output my.wav).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSSEL_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" Ossel_VST3 Ossel_LV2 Ossel_Standalone ossel-render
artefacts="$build/Ossel_artefacts/Release"

# Replaces a bundle or file as a whole, so nothing of an older install is left inside it.
install_copy() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
    echo "Installed $2"
}

install_copy "$artefacts/VST3/Ossel.vst3" "$HOME/.vst3/Ossel.vst3"
install_copy "$artefacts/LV2/Ossel.lv2" "$HOME/.lv2/Ossel.lv2"
install_copy "$artefacts/Standalone/Ossel" "$HOME/.local/bin/ossel"
install_copy "$root/Resources/LoopIcon.svg" "$HOME/.local/share/icons/hicolor/scalable/apps/ossel.svg"
desktop="$HOME/.local/share/applications/ossel.desktop"
mkdir -p "$(dirname "$desktop")"
# ~/.local/bin is not on every desktop's search path: the entry names the app by its full path.
sed "s|^Exec=ossel$|Exec=$HOME/.local/bin/ossel|" "$root/Resources/ossel.desktop" >"$desktop"
echo "Installed $desktop"

"$build/tools/ossel-render_artefacts/Release/ossel-render" --plugin "$HOME/.vst3/Ossel.vst3" \
    --output "${OSSEL_DEMO_OUTPUT:-$root/out/ossel-demo.wav}" "$@"
