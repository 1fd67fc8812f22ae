#!/usr/bin/env bash
# Refuses source files that .clang-format would change. With --fix, formats them in place.
# Use: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' -not -path './build*')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2> /tmp/quorlin-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/quorlin-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/quorlin-format.$$
  echo "Run tools/check-format.sh --fix"
  exit 1
fi
rm -f /tmp/quorlin-format.$$
echo "format check: ${#files[@]} files formatted"
