#!/bin/sh
# program_outputs.sh GENERATOR SOURCE-TREE: every checked-in file written
# from the program table is what the generator writes from it now.
set -eu
generator=$1
source=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$generator" "$source" "$out"
status=0
for file in $(cd "$out" && find . -type f | sort); do
  if ! diff -u "$source/$file" "$out/$file"; then
    echo "FAIL: ${file#./} differs from what talvane-program-gen writes;" \
         "'cmake --build --preset linux --target program-sources' writes it anew" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the program table's outputs are up to date"
exit "$status"
