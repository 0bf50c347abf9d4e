#!/usr/bin/env bash
# check_exports.sh TOOL LIBRARY DEF: the library's exported names must be
# exactly the EXPORTS of DEF, undecorated (TOOL: nm for an ELF shared
# library, a MinGW objdump for a DLL).
set -euo pipefail
tool=$1 lib=$2 def=$3
expected=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF {print $1}' | sort)
case "$tool" in
  *objdump)
    actual=$("$tool" -p "$lib" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
             sed -n 's/^\s*\[ *[0-9]*\] //p' | sort) ;;
  *)
    actual=$("$tool" -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort) ;;
esac
if [ "$actual" != "$expected" ]; then
  echo "exports differ from $def:"
  diff <(echo "$expected") <(echo "$actual") || true
  echo "0 passed, 1 failed"
  exit 1
fi
echo "exports: $(echo "$actual" | wc -l) names, as listed"
echo "1 passed, 0 failed"
