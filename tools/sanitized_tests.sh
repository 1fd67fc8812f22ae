#!/usr/bin/env bash
# Builds the model and import tests with the address and undefined-behaviour sanitizers, in a build
# folder of their own holding only test_model, test_import and the libraries they link, and runs
# them (ctest labels model-asan and import-asan, test names beginning with "asan."). Then builds the
# foundation, tessellation, measure, import and STEP tests with the thread sanitizer in another
# folder and runs those that work on the thread pool (labels <folder>-tsan, names beginning with
# "tsan."): work items, the face scheduler and the per-item tolerance sets (foundation), the export
# tessellation (tessellation), the face integrals and shell volumes (measure), the body preparation
# (import), STEP files read in stretches, the faces of a STEP shell converted in phases and the
# corpus files imported and meshed on the pool (step). test.sh runs it before the normal suite.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${QUORLIN_ASAN_BUILD_DIR:-build-asan}"
TSAN_BUILD_DIR="${QUORLIN_TSAN_BUILD_DIR:-build-tsan}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLIN_SANITIZE=ON -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target test_model test_import
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" -L "^(model|import)-asan$")

if [ ! -f "$TSAN_BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLIN_TSAN=ON -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF
fi
cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target test_foundation test_tessellation test_measure test_import test_step
cd "$TSAN_BUILD_DIR"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$JOBS" -L "^(foundation|tessellation|measure|import|step)-tsan$" \
  -R "${QUORLIN_TSAN_TESTS:-POOL|Tess|ShellIntegral|ShellVolume|KxprepBODY|PoolAndInline|Stretches|ShellOfManyFaces}"
