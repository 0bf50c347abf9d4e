#!/usr/bin/env bash
# Formats the tree's C and C++ sources with clang-format (.clang-format).
#   scripts/format.sh          rewrite the files in place
#   scripts/format.sh --check  list the files that differ and fail, changing nothing
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --check ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
