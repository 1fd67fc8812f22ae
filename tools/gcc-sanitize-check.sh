#!/usr/bin/env bash
# The sanitized trees of ./test.sh are built with clang. g++ with the address and undefined-behaviour
# sanitizers (-DQUORLIN_SANITIZE=ON with the default compiler) takes fewer expressions as constant
# than clang or g++ without them: a function's address compared with null at compile time, for one,
# is no longer a constant expression there. This reads, with g++ and those sanitizers, every library
# source file and header that evaluates something at compile time (static_assert, consteval, a
# constexpr lambda called at once) and stops before making code: a change that breaks the g++
# sanitized build there fails in seconds, without building that tree. Files under tests/, fuzz/,
# bench/ and program/window/ are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS="${QUORLIN_JOBS:-$(nproc)}"
CXX_CHECK="${QUORLIN_GCC:-g++}"
mapfile -t files < <(git ls-files -z -- '*.cpp' '*.h' | grep -zvE '(^|/)(tests|fuzz|bench|window)/' |
  xargs -0 grep -lE 'static_assert|consteval|constexpr auto [A-Za-z_][A-Za-z0-9_]* = \[' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "gcc-sanitize-check: no file evaluates anything at compile time" >&2
  exit 1
fi
echo "g++ sanitized syntax check: ${files[*]}"
# Every include names its folder from the source root ("step/KxstepENT.h"), as the layer folders of
# a tree give it. Each file is read as if an empty file included it first, so that a header is read
# as a header.
printf '%s\0' "${files[@]}" | xargs -0 -I '{}' -P "$JOBS" "$CXX_CHECK" -std=c++20 -Wall -Wextra \
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsyntax-only -I . -include '{}' -x c++ /dev/null
