#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages the build needs
# (only those missing), configures the build folder and builds the targets given, or everything.
#   tools/setup.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 clang lld clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev libglu1-mesa-dev libosmesa6-dev mesa-utils
  libfreetype-dev libjpeg-dev libfontconfig-dev
  xvfb xauth fonts-ipafont-gothic hershey-fonts-data xdotool imagemagick locales
  python3-ezdxf
)

. tools/stages.sh

install_missing() {
  local missing=()
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
stage "packages" install_missing

BUILD_DIR="${QUORLIN_BUILD_DIR:-build}"
JOBS="${QUORLIN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths below the project root are hashed relative to it, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$PWD"
# CI does not run the benchmarks: there the build only checks that they compile. There each test
# program also runs as a few ctest tests that share its tests out (a process a test costs the run
# about a tenth of its test time); elsewhere every test is a ctest test of its own. On CI a warning
# in production code is an error whatever the compiler (elsewhere CMakeLists.txt decides).
CI_ARGS=()
[ "${CI:-}" = true ] && CI_ARGS=(-DQUORLIN_BENCH_CHECK_ONLY=ON -DQUORLIN_TEST_SHARES="${QUORLIN_TEST_SHARES:-8}"
  -DQUORLIN_WERROR=ON)
# The folder is configured when it is new and again, from a fresh cache, when the arguments differ
# from those it was configured with (remembered beside it): a changed QUORLIN_CMAKE_ARGS takes
# effect, and one left out is no longer in force.
# shellcheck disable=SC2206
CMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=Release "${CI_ARGS[@]}" ${QUORLIN_CMAKE_ARGS:-})
ARGS_FILE="$BUILD_DIR/quorlin-cmake-args.txt"
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ "$(cat "$ARGS_FILE" 2>/dev/null)" != "${CMAKE_ARGS[*]}" ]; then
  FRESH=()
  [ -f "$BUILD_DIR/CMakeCache.txt" ] && FRESH=(--fresh)
  stage "configure (Release)" cmake "${FRESH[@]}" -S . -B "$BUILD_DIR" "${CMAKE_ARGS[@]}"
  printf '%s\n' "${CMAKE_ARGS[*]}" >"$ARGS_FILE"
fi
# The targets given (run.sh: the program and what it reads beside it), or everything.
TARGETS=()
[ $# -gt 0 ] && TARGETS=(--target "$@")
stage "build (Release)" cmake --build "$BUILD_DIR" -j "$JOBS" "${TARGETS[@]}"
