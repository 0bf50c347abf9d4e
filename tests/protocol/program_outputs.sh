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
# The Python package's own export table, until it takes the generated one.
if [ -f "$source/python/talvane_admin/client.py" ]; then
  PYTHONPATH=$source/python PYTHONDONTWRITEBYTECODE=1 python3 -c '
import sys
from talvane_admin import _exports, client
if getattr(client, "EXPORTS", _exports.EXPORTS) != _exports.EXPORTS:
    sys.exit("FAIL: client.EXPORTS differs from the program table'"'"'s")
' || status=1
fi
[ "$status" -eq 0 ] && echo "the program table's outputs are up to date"
exit "$status"
