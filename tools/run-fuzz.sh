#!/usr/bin/env bash
# Builds every fuzz target (<folder>/fuzz/<name>.cpp) with clang, libFuzzer and the sanitizers in a
# build folder of its own, and runs each one briefly over a copy of its seeds
# (<folder>/fuzz/seeds/<name>/, and <folder>/fuzz/<name>.dict when there is one). A crash, a leak
# or undefined behaviour fails the run; the input that found it is kept in the build folder.
# QUORLIN_FUZZ_SECONDS sets the time per target (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${QUORLIN_FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
SECONDS_PER_TARGET="${QUORLIN_FUZZ_SECONDS:-10}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_FUZZ=ON -DQUORLIN_TESTS=OFF -DQUORLIN_BENCH=OFF -DQUORLIN_GUI=OFF
fi
mapfile -t sources < <(ls ./*/fuzz/*.cpp)
targets=()
for src in "${sources[@]}"; do
  targets+=("fuzz_$(basename "$src" .cpp)")
done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

failed=0
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  folder=$(dirname "$src")
  work="$BUILD_DIR/fuzz-runs/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  [ -d "$folder/seeds/$name" ] && cp -r "$folder/seeds/$name/." "$work/corpus/"
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
        -artifact_prefix="$work/")
  [ -f "$folder/$name.dict" ] && args+=(-dict="$folder/$name.dict")
  if "$BUILD_DIR/fuzz_$name" "${args[@]}" "$work/corpus" > "$work/log" 2>&1; then
    echo "fuzz $name: $(grep -Eo 'Done [0-9]+ runs' "$work/log" | tail -1 | grep -Eo '[0-9]+') runs, no finding"
  else
    echo "fuzz $name: FINDING (log: $work/log)"
    tail -n 30 "$work/log"
    failed=1
  fi
done
exit "$failed"
