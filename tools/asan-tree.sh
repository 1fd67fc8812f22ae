#!/usr/bin/env bash
# The sanitized tree (build-asan): clang with the address and undefined-behaviour sanitizers and
# libFuzzer's coverage on every library, so that one tree holds both the fuzz targets
# (tools/run-fuzz.sh) and the sanitized tests (tools/sanitized_tests.sh), compiled at -O0, each
# test program registered as QUORLIN_SANITIZED_SHARES ctest tests (6) that share its tests out.
# Configures it when it is not there yet and builds the targets given. A warning in production code
# fails the build (QUORLIN_WERROR: clang 14, and on CI any clang).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${QUORLIN_ASAN_BUILD_DIR:-build-asan}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD"
# On CI a warning in production code is an error here too, whatever the clang.
CI_ARGS=()
[ "${CI:-}" = true ] && CI_ARGS=(-DQUORLIN_WERROR=ON)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_FUZZ=ON -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF \
    -DQUORLIN_TEST_SHARES="${QUORLIN_SANITIZED_SHARES:-6}" "${CI_ARGS[@]}" ${QUORLIN_ASAN_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target "$@"
