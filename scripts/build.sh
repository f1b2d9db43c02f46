#!/usr/bin/env bash
# Configures the Release build in ./build and builds the named targets (all when none are named).
# Compiler output is cached outside the clone with ccache; the cache only saves time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${OSSEL_CACHE_DIR:-$HOME/.cache/ossel}
build=${OSSEL_BUILD_DIR:-$root/build}

# OSSEL_WITH_TESTS=1 builds the tests and benchmarks too (and installs what they need);
# OSSEL_DEPS holds further options for deps.sh.
with_tests=${OSSEL_WITH_TESTS:-0}
deps=()
((with_tests)) && deps+=(--test)
# shellcheck disable=SC2206 # OSSEL_DEPS holds several options
deps+=(${OSSEL_DEPS:-})
"$root/scripts/deps.sh" "${deps[@]}"

export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache}
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# shellcheck disable=SC2086 # OSSEL_CMAKE_ARGS holds several arguments
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DOSSEL_CACHE_DIR="$cache" -DOSSEL_BUILD_TESTS=$( ((with_tests)) && echo ON || echo OFF) \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    ${OSSEL_CMAKE_ARGS:-} >/dev/null

if (($#)); then
    cmake --build "$build" --target "$@"
else
    cmake --build "$build"
fi
