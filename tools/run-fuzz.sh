#!/usr/bin/env bash
# Builds every fuzz target (<folder>/fuzz/<name>.cpp) in the sanitized tree (tools/asan-tree.sh:
# clang, libFuzzer, ASan and UBSan) and runs each one briefly over a copy of its seeds
# (<folder>/fuzz/seeds/<name>/, and <folder>/fuzz/<name>.dict when there is one), as many at a
# time as there are jobs. A crash, a leak or undefined behaviour fails the run; the input that
# found it is kept in the build folder. The targets share one time budget, QUORLIN_FUZZ_TOTAL_SECONDS
# (default 310), split evenly among them (at least 1 s each); QUORLIN_FUZZ_SECONDS sets the time per
# target instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/stages.sh

BUILD_DIR="${QUORLIN_ASAN_BUILD_DIR:-build-asan}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
# A nested layer folder (kernel/) has its fuzz targets one level deeper.
mapfile -t sources < <(ls ./*/fuzz/*.cpp ./*/*/fuzz/*.cpp 2>/dev/null)
TOTAL_SECONDS="${QUORLIN_FUZZ_TOTAL_SECONDS:-310}"
SECONDS_PER_TARGET="${QUORLIN_FUZZ_SECONDS:-$((TOTAL_SECONDS / ${#sources[@]}))}"
[ "$SECONDS_PER_TARGET" -ge 1 ] || SECONDS_PER_TARGET=1
targets=()
for src in "${sources[@]}"; do
  targets+=("fuzz_$(basename "$src" .cpp)")
done
# qr_program as well: with the libraries the fuzz targets build, clang then reads all the production
# code but the window (ctest -L tools reads that: tools/clang-syntax-check.py), and refuses a warning.
stage "build (sanitized: fuzz targets)" tools/asan-tree.sh "${targets[@]}" qr_program

# One target over its seeds; its verdict goes to <work>/status.
fuzz_one() {
  local src=$1 name folder work
  name=$(basename "$src" .cpp)
  folder=$(dirname "$src")
  work="$BUILD_DIR/fuzz-runs/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  [ -d "$folder/seeds/$name" ] && cp -r "$folder/seeds/$name/." "$work/corpus/"
  local args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
    -artifact_prefix="$work/")
  [ -f "$folder/$name.dict" ] && args+=(-dict="$folder/$name.dict")
  if "$BUILD_DIR/fuzz_$name" "${args[@]}" "$work/corpus" >"$work/log" 2>&1; then
    echo ok >"$work/status"
  else
    echo finding >"$work/status"
  fi
}

run_all() {
  local src
  for src in "${sources[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
      wait -n || true
    done
    fuzz_one "$src" &
  done
  wait
  local failed=0 name work
  for src in "${sources[@]}"; do
    name=$(basename "$src" .cpp)
    work="$BUILD_DIR/fuzz-runs/$name"
    if [ "$(cat "$work/status" 2>/dev/null)" = ok ]; then
      echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$work/log" | tail -1 | grep -Eo '[0-9]+') runs, no finding"
    else
      echo "fuzz $name: FINDING (log: $work/log)"
      tail -n 30 "$work/log"
      failed=1
    fi
  done
  return "$failed"
}
stage "fuzz runs (${#sources[@]} targets x ${SECONDS_PER_TARGET} s)" run_all
