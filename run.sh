#!/usr/bin/env bash
# Installs what is missing, builds the program (quorlin, its window and the data files beside it;
# ./test.sh builds the tests and benchmarks), and runs quorlin with the given arguments.
# Without arguments it shows the bundled sample part (a STEP solid the program itself wrote, made
# again by build/make_sample_plate): in the window when there is a display and the window is built,
# otherwise as a batch translation to STL whose log is printed.
# The program runs in the caller's folder: file names given to it are taken from there.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
(cd "$ROOT" && tools/setup.sh quorlin) >&2
BUILD_DIR="${QUORLIN_BUILD_DIR:-build}"
case "$BUILD_DIR" in
  /*) ;;
  *) BUILD_DIR="$ROOT/$BUILD_DIR" ;;
esac
QUORLIN="$BUILD_DIR/quorlin"
if [ $# -gt 0 ]; then
  exec "$QUORLIN" "$@"
fi
SAMPLE="$ROOT/data/samples/quorlin_sample_plate.stp"
if [ -n "${DISPLAY:-}" ]; then
  status=0
  "$QUORLIN" "$SAMPLE" || status=$?
  # Status 2: this build has no window; fall through to the batch run.
  [ "$status" -ne 2 ] && exit "$status"
fi
out="$(mktemp -d)"
"$QUORLIN" -log "$out/sample.log" -i "$SAMPLE" -o "$out/quorlin_sample_plate.stl" && status=0 || status=$?
cat "$out/sample.log"
echo "Written: $out/quorlin_sample_plate.stl"
exit "$status"
