#!/usr/bin/env bash
# Times a render of 60 s of stereo audio through the built module with ossel-render and prints
# the real-time factor (seconds of audio rendered per second of wall time).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSSEL_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" Ossel_VST3 ossel-render >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 60 s of stereo noise at 48 kHz, written with sox-free tooling: python's wave module.
python3 - "$work/in.wav" <<'PY'
import random, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    r = random.Random(1)
    frame = b"".join(struct.pack("<hh", r.randint(-3000, 3000), r.randint(-3000, 3000)) for _ in range(48000))
    for _ in range(60):
        w.writeframes(frame)
PY

render="$build/tools/ossel-render_artefacts/Release/ossel-render"
start=$(date +%s.%N)
"$render" --input "$work/in.wav" --output "$work/out.wav" --tail 0 >/dev/null
end=$(date +%s.%N)
python3 -c "import sys; s=float(sys.argv[2])-float(sys.argv[1]); print(f'60 s of stereo audio rendered in {s:.2f} s: real-time factor {60/s:.1f}x')" "$start" "$end"
