#!/usr/bin/env bash
# Builds the model tests with the address and undefined-behaviour sanitizers, in a build folder of
# their own holding only test_model and the libraries it links, and runs them (ctest label
# model-asan, test names beginning with "asan."). test.sh runs it after the normal suite.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${QUORLIN_ASAN_BUILD_DIR:-build-asan}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLIN_SANITIZE=ON -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target test_model
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" -L model-asan
