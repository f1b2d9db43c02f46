#!/usr/bin/env bash
# The Debian package: built from the build folder with the same cpack command as
# scripts/package.sh, its file list and dependencies checked, then unpacked into a temporary
# root, from which the LV2 and the VST3 are loaded and rendered (sample for sample the same) and
# the programs run.
# Usage: package-test.sh BUILD_DIR LV2_TEST_PROGRAM
set -euo pipefail
build=$1
lv2_tests=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" || {
    cat "$work/cpack.log"
    exit 1
}
debs=("$work"/out/*.deb)
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

expected="./usr/bin/ossel
./usr/bin/ossel-render
./usr/lib/lv2/Ossel.lv2/dsp.ttl
./usr/lib/lv2/Ossel.lv2/libOssel.so
./usr/lib/lv2/Ossel.lv2/manifest.ttl
./usr/lib/lv2/Ossel.lv2/ui.ttl
./usr/lib/vst3/Ossel.vst3/Contents/Resources/moduleinfo.json
./usr/lib/vst3/Ossel.vst3/Contents/x86_64-linux/Ossel.so
./usr/share/applications/ossel.desktop
./usr/share/doc/ossel/LICENSE
./usr/share/doc/ossel/OFL.txt
./usr/share/doc/ossel/copyright
./usr/share/icons/hicolor/scalable/apps/ossel.svg"
files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sort)
dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { printf "  %10d %s\n", $3, $6 }'
if [[ "$files" != "$expected" ]]; then
    echo "unexpected file list:"
    diff <(echo "$expected") <(echo "$files") || true
    exit 1
fi

[[ $(dpkg-deb -f "$deb" Package) == ossel ]]
[[ $(dpkg-deb -f "$deb" Version) == 1.0.0 ]]
[[ $(dpkg-deb -f "$deb" Architecture) == "$(dpkg --print-architecture)" ]]
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
# Found by dpkg-shlibdeps (linked), and listed by hand (opened at run time). Debian 13 renamed
# the libraries whose interface changed with 64-bit time.
names=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
. /etc/os-release
case "$VERSION_CODENAME" in
bookworm) renamed=(libasound2 libpng16-16) ;;
*) renamed=(libasound2t64 libpng16-16t64) ;;
esac
for package in libc6 libstdc++6 "${renamed[@]}" libfreetype6 libfontconfig1 zlib1g libsndfile1 \
    libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxrender1; do
    grep -qxF "$package" <<<"$names" || {
        echo "Depends lacks $package"
        exit 1
    }
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
binaries=("$root/usr/bin/ossel" "$root/usr/bin/ossel-render" "$root/usr/lib/lv2/Ossel.lv2/libOssel.so"
    "$root/usr/lib/vst3/Ossel.vst3/Contents/x86_64-linux/Ossel.so")
if ldd "${binaries[@]}" | grep "not found" || file "${binaries[@]}" | grep "not stripped"; then
    exit 1
fi
desktop-file-validate "$root/usr/share/applications/ossel.desktop"

OSSEL_TEST_LV2_BUNDLE="$root/usr/lib/lv2/Ossel.lv2" \
    OSSEL_TEST_VST3_BUNDLE="$root/usr/lib/vst3/Ossel.vst3" \
    "$lv2_tests" --gtest_brief=1 \
    --gtest_filter='Lv2Bundle.DeclaresItsPortsAndItsPreset:Lv2Bundle.RendersWhatTheVst3Renders'
# Without --plugin the installed renderer finds the plug-in installed beside it, whatever the
# user's own folders hold.
HOME="$work/home" "$root/usr/bin/ossel-render" --output "$work/demo.wav"
[[ -s "$work/demo.wav" ]]
echo "the unpacked package's LV2, VST3 and programs work"
