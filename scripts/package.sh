#!/usr/bin/env bash
# Builds everything the Debian package holds (Release) and makes the package with CPack's DEB
# generator: out/ossel_<version>_<architecture>.deb (OSSEL_PACKAGE_DIR moves it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSSEL_BUILD_DIR:-$root/build}
out=${OSSEL_PACKAGE_DIR:-$root/out}

OSSEL_DEPS=--package "$root/scripts/build.sh" Ossel_VST3 Ossel_LV2 Ossel_Standalone ossel-render
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
ls "$out"/*.deb
