#!/usr/bin/env bash
# The main job: builds the Ossel VST3 module (Release), installs it into ~/.vst3 and renders the
# built-in demo phrase through the installed module into a WAV file.
# Extra arguments go to ossel-render (for example --set TIME=80 --output my.wav).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSSEL_BUILD_DIR:-$root/build}

"$root/scripts/build.sh" Ossel_VST3 ossel-render

bundle="$build/Ossel_artefacts/Release/VST3/Ossel.vst3"
target="$HOME/.vst3/Ossel.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$target"
cp -R "$bundle" "$target"
echo "Installed $target"

"$build/tools/ossel-render_artefacts/Release/ossel-render" --plugin "$target" \
    --output "${OSSEL_DEMO_OUTPUT:-$root/out/ossel-demo.wav}" "$@"
