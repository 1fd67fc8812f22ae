#!/usr/bin/env bash
# Installs what is missing, builds, and runs quorlin with the given arguments.
# Without arguments it shows the bundled sample model (in a batch run when there is no display).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh >&2
BUILD_DIR="${QUORLIN_BUILD_DIR:-build}"
if [ $# -gt 0 ]; then
  exec "$BUILD_DIR/quorlin" "$@"
fi
SAMPLE="$PWD/data/samples/bracket.stl"
if [ -n "${DISPLAY:-}" ] && [ -f "$BUILD_DIR/quorlin" ] && "$BUILD_DIR/quorlin" -hasgui >/dev/null 2>&1; then
  exec "$BUILD_DIR/quorlin" "$SAMPLE"
fi
out="$(mktemp -d)/sample.stl"
exec "$BUILD_DIR/quorlin" -console -i "$SAMPLE" -o "$out"
