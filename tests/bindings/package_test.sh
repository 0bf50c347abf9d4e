#!/usr/bin/env bash
# package_test.sh CMAKE BUILD SOURCE PYTHON SIMULATOR
# Both layers as a user installs them: the C++ example built against the
# installed CMake package (target TalvaneAdmin::admin_client_cpp) and run
# against the simulator; the Python package from the CMake install (which
# brings a copy of the library beside it) and from pip.
set -uo pipefail
cmake=$1 build=$2 source=$3 python=$4 sim=$5

source "$(dirname "$0")/../support/harness.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local log=$1; shift
  if "$@" >"$log" 2>&1; then return 0; fi
  echo "--- $* failed:"; tail -n 30 "$log"; return 1
}

prefix=$work/prefix
pydir=$prefix/lib/python3/dist-packages
if run "$work/install.log" "$cmake" --install "$build" --prefix "$prefix" &&
   run "$work/install-py.log" "$cmake" --install "$build" --prefix "$prefix" --component Python; then
  pass
else
  fail "cmake --install"
fi
for f in "$prefix/include/talvane_admin.hpp" "$pydir/talvane_admin/__init__.py" \
         "$pydir/talvane_admin/py.typed" "$pydir/talvane_admin/libadmin_client.so"; do
  if [ -e "$f" ]; then pass; else fail "not installed: ${f#"$work"/}"; fi
done
if grep -rq --include='TalvaneAdminTargets*.cmake' 'TalvaneAdmin::admin_client_cpp' "$prefix"; then
  pass
else
  fail "the CMake package exports no TalvaneAdmin::admin_client_cpp"
fi

# The C++ example from the installed package, against the simulator.
if run "$work/example.log" "$cmake" -S "$source/examples/cpp" -B "$work/example" \
       -DCMAKE_PREFIX_PATH="$prefix" &&
   run "$work/example.log" "$cmake" --build "$work/example"; then
  pass
  out=$("$source/tests/with_sim.sh" "$sim" --quiet -- \
        "$work/example/admin_example" 127.0.0.1 "$source/tests/bindings/data/acl.json" 2>&1)
  case "$out" in
    *"role Auditors: 3, 3"*"ACL set: 4 entries"*) pass ;;
    *) fail "installed C++ example printed: $out" ;;
  esac
else
  fail "the C++ example does not build against the installed package"
fi

# The CMake-installed Python package finds the library beside itself.
probe='import talvane_admin as t; c = t.Client("127.0.0.1"); print(c.version(), t.message(0))'
out=$("$source/tests/with_sim.sh" "$sim" --quiet -- \
      env -u TALVANE_ADMIN_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$pydir" PYTHONDONTWRITEBYTECODE=1 \
      "$python" -c "$probe" 2>&1)
if [ "$out" = "2 No error." ]; then pass; else fail "installed Python package: $out"; fi

# pip, offline, with Debian's setuptools (from a copy: the build leaves
# files beside the sources).
cp -r "$source/python" "$work/python-src"
if run "$work/pip.log" "$python" -m pip install --no-build-isolation --no-index --no-deps \
       --target "$work/pip" "$work/python-src"; then
  pass
  if [ -e "$work/pip/talvane_admin/py.typed" ] && [ -e "$work/pip/talvane_admin/testing.py" ]; then
    pass
  else
    fail "pip installed no py.typed or testing.py"
  fi
  lib=$(cd "$build" && find . -maxdepth 3 -name 'libadmin_client.so' | head -n 1)
  out=$(env TALVANE_ADMIN_LIBRARY="$build/$lib" PYTHONPATH="$work/pip" PYTHONDONTWRITEBYTECODE=1 \
        "$python" -c 'import talvane_admin as t; print(t.message(-180))' 2>&1)
  if [ "$out" = "do retry" ]; then pass; else fail "pip-installed package: $out"; fi
  # Installed, the pytest fixture needs no conftest.
  mkdir -p "$work/script-tests"
  printf 'def test_status(talvane_simulator):\n    assert talvane_simulator.client().all_statuses().bit0 == 1\n' \
      >"$work/script-tests/test_script.py"
  if run "$work/fixture.log" env TALVANE_ADMIN_LIBRARY="$build/$lib" TALVANE_TASKSRV_SIM="$sim" \
         PYTHONPATH="$work/pip" PYTHONDONTWRITEBYTECODE=1 \
         "$python" -m pytest -q -p no:cacheprovider "$work/script-tests"; then
    pass
  else
    fail "the installed pytest fixture"
  fi
else
  fail "pip install --no-build-isolation ./python"
fi

finish
