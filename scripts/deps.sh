#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) that building and running Ossel need; with
# --package also what making its Debian package needs, with --test also what the test suite
# adds. Does nothing when they are present.
set -euo pipefail

packages=(
    build-essential cmake pkgconf curl ccache patch
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev
    libfreetype-dev libfontconfig-dev libasound2-dev libjack-jackd2-dev zlib1g-dev libpng-dev
    libjpeg-dev libsndfile1-dev
)
for wanted in "$@"; do
    case "$wanted" in
    --package) packages+=(dpkg-dev file) ;;
    --test)
        packages+=(
            dpkg-dev file desktop-file-utils
            libgtest-dev libgmock-dev libbenchmark-dev clang
            xvfb xauth xdotool imagemagick
            lv2-dev sordi liblilv-dev jackd2 ardour
        )
        ;;
    *)
        echo "deps.sh: unknown option '$wanted'" >&2
        exit 2
        ;;
    esac
done

# npm fetches the typeface; a machine whose Node.js came with its own npm keeps it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
updated=false
install_missing() {
    local missing=()
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    if ! $updated; then
        "${sudo_cmd[@]}" apt-get update -qq
        updated=true
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}
install_missing "${packages[@]}"

# The sanitizer and fuzzer runtime of whichever clang the release ships (14 on Debian 12, 19 on
# Debian 13).
if [[ " $* " == *" --test "* ]]; then
    clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
    install_missing "libclang-rt-$clang_major-dev"
fi
