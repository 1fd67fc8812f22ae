#!/usr/bin/env bash
# Builds the model and import tests in the sanitized tree (tools/asan-tree.sh: clang with the
# address and undefined-behaviour sanitizers, the tree the fuzz targets live in) and runs them
# (ctest labels model-asan and import-asan, test names beginning with "asan."; each program runs as
# a few ctest tests that share its tests out, -DQUORLIN_TEST_SHARES). Then builds, with
# the thread sanitizer in a folder of its own, the tests that work on the thread pool and only the
# libraries they need (clang), and runs them (labels <folder>-tsan, names beginning with "tsan."): work
# items, the face scheduler and the per-item tolerance sets (foundation), the export tessellation
# (tessellation), the face integrals and shell volumes (measure), the body preparation and its
# pcurves made ahead (import), STEP files read in stretches, the faces of a STEP shell converted in
# phases and the corpus files imported and meshed on the pool (step), the stitch passes run
# serially and on the pool (stitch).
# QUORLIN_TSAN_TESTS (words separated by "|", each a part of a test's name) chooses them; the
# thread-sanitized tree compiles only the test files that hold one of them (QUORLIN_TEST_FILTER)
# and GoogleTest's filter runs only them. Both trees compile at -O0 (QUORLIN_SANITIZED_OPT). First of
# all, g++ with the address and undefined-behaviour sanitizers reads the files that evaluate
# something at compile time (tools/gcc-sanitize-check.sh): no g++ sanitized tree is built. test.sh
# runs it before the normal suite.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/stages.sh

BUILD_DIR="${QUORLIN_ASAN_BUILD_DIR:-build-asan}"
TSAN_BUILD_DIR="${QUORLIN_TSAN_BUILD_DIR:-build-tsan}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
TSAN_TESTS="${QUORLIN_TSAN_TESTS:-POOL|Tess|ShellIntegral|ShellVolume|KxprepBODY|KxpcurveAHEAD|PoolAndInline|Stretches|ShellOfManyFaces|SerialAndParallelAgree}"
TSAN_FOLDERS=(foundation tessellation measure import stitch step)
if ! [[ $TSAN_TESTS =~ ^[A-Za-z0-9_]+(\|[A-Za-z0-9_]+)*$ ]]; then
  echo "QUORLIN_TSAN_TESTS: words separated by '|' (parts of test names), not '$TSAN_TESTS'" >&2
  exit 2
fi
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD"

stage "check (g++ sanitized: constants)" tools/gcc-sanitize-check.sh
stage "build (sanitized: model, import tests)" tools/asan-tree.sh test_model test_import
stage "sanitized tests (model, import)" \
  bash -c "cd '$BUILD_DIR' && ctest --output-on-failure -j '$JOBS' --timeout '${QUORLIN_TEST_TIMEOUT:-900}' -L '^(model|import)-asan\$'"

tsan_build() {
  # Configured each time: the filter follows QUORLIN_TSAN_TESTS. clang, as in the sanitized tree:
  # it compiles the instrumented libraries about a fifth faster than gcc.
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_TSAN=ON \
    -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF "-DQUORLIN_TEST_FILTER=$TSAN_TESTS" \
    -DQUORLIN_TEST_SHARES="${QUORLIN_TSAN_SHARES:-4}" ${QUORLIN_TSAN_CMAKE_ARGS:-} >/dev/null || return
  local targets=() f
  for f in "${TSAN_FOLDERS[@]}"; do
    # A folder none of whose test files holds a chosen test has no test program here.
    ninja -C "$TSAN_BUILD_DIR" -t query "test_$f" >/dev/null 2>&1 && targets+=("test_$f")
  done
  cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
}
stage "build (thread-sanitized: pool tests)" tsan_build
labels=$(IFS='|'; echo "${TSAN_FOLDERS[*]}")
# Each test program runs as a few ctest tests (-DQUORLIN_TEST_SHARES) that share its tests out;
# GoogleTest's filter keeps them to the chosen ones: "*POOL*:*Tess*:..." matches what the
# expression's words match anywhere in a test's name.
gtest_filter="*${TSAN_TESTS//|/*:*}*"
stage "thread-sanitized tests (pool)" bash -c "cd '$TSAN_BUILD_DIR' && \
  TSAN_OPTIONS='halt_on_error=1 second_deadlock_stack=1' GTEST_FILTER='$gtest_filter' \
  ctest --output-on-failure -j '$JOBS' --timeout '${QUORLIN_TEST_TIMEOUT:-900}' -L '^($labels)-tsan\$'"
