#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (window tests under Xvfb). Before the
# suite: on CI (or with QUORLIN_FUZZ_SECONDS set) every fuzz target runs briefly, and the model
# tests run once more under the address and undefined-behaviour sanitizers
# (QUORLIN_SANITIZED_TESTS=0 leaves them out).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
BUILD_DIR="${QUORLIN_BUILD_DIR:-build}"
if [ "${CI:-}" = true ] || [ -n "${QUORLIN_FUZZ_SECONDS:-}" ]; then
  tools/run-fuzz.sh
fi
if [ "${QUORLIN_SANITIZED_TESTS:-1}" != 0 ]; then
  tools/sanitized_tests.sh
fi
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "${QUORLIN_JOBS:-$(nproc)}" "$@"
