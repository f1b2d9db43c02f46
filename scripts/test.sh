#!/usr/bin/env bash
# Builds everything and runs the whole test suite through ctest: the main build's tests, then
# the thread-sanitizer build's threaded test, the address-sanitizer build's editor open/close
# cycles, and bounded runs of the state and audio-file fuzzers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSSEL_BUILD_DIR:-$root/build}
jobs=$(nproc)
export OSSEL_WITH_TESTS=1

"$root/scripts/build.sh"
# The editor's tests open windows: they get a virtual X display of their own.
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure --timeout 600 -j "$jobs")

echo "== Thread sanitizer"
OSSEL_BUILD_DIR="$build-tsan" OSSEL_CMAKE_ARGS="-DOSSEL_SANITIZER=thread" \
    "$root/scripts/build.sh" ossel-threaded-tests
(cd "$build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure --timeout 900)

echo "== Address sanitizer and leak checker"
OSSEL_BUILD_DIR="$build-asan" OSSEL_CMAKE_ARGS="-DOSSEL_SANITIZER=address" \
    "$root/scripts/build.sh" ossel-cycle-tests
(cd "$build-asan" && ASAN_OPTIONS="detect_leaks=1" ctest --output-on-failure --timeout 900)

echo "== Fuzzers: saved states and audio files"
OSSEL_BUILD_DIR="$build-fuzz" OSSEL_CMAKE_ARGS="-DOSSEL_FUZZ=ON" CC=clang CXX=clang++ \
    "$root/scripts/build.sh" ossel-state-fuzzer ossel-audio-file-fuzzer ossel-audio-seeds
(cd "$build-fuzz" && ctest --output-on-failure --timeout 900)
