#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests under Xvfb). Before the
# suite: on CI (or with QUORLIN_FUZZ_SECONDS set) every fuzz target runs briefly, and the model and
# import tests run once more under the address and undefined-behaviour sanitizers and the pool
# tests under the thread sanitizer (QUORLIN_SANITIZED_TESTS=0 leaves them out). At the end it
# prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")"
. tools/stages.sh

QUORLIN_STAGE_LOG=$(mktemp)
export QUORLIN_STAGE_LOG
START=$SECONDS
print_stages() {
  echo "== stages"
  cat "$QUORLIN_STAGE_LOG"
  printf '%-34s %5d s\n' "total" $((SECONDS - START))
  rm -f "$QUORLIN_STAGE_LOG"
}
trap print_stages EXIT

tools/setup.sh
BUILD_DIR="${QUORLIN_BUILD_DIR:-build}"
if [ "${CI:-}" = true ] || [ -n "${QUORLIN_FUZZ_SECONDS:-}" ]; then
  tools/run-fuzz.sh
fi
if [ "${QUORLIN_SANITIZED_TESTS:-1}" != 0 ]; then
  tools/sanitized_tests.sh
fi
cd "$BUILD_DIR"
# A test that runs past QUORLIN_TEST_TIMEOUT seconds is stopped and run once more; stopped again, it
# fails with its output, which names the test it was in. A stall thus costs the run minutes, not
# the whole of its time, and says where it was.
stage "suite (ctest under Xvfb)" \
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "${QUORLIN_JOBS:-$(nproc)}" \
  --timeout "${QUORLIN_TEST_TIMEOUT:-600}" --repeat after-timeout:2 "$@"
