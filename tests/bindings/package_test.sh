#!/usr/bin/env bash
# package_test.sh CMAKE BUILD SOURCE PYTHON SIMULATOR
# Both layers as a user installs them: the C++ example built against the
# installed CMake package (target TalvaneAdmin::admin_client_cpp) and
# against the build tree, and run against the simulator; the Python package
# from the CMake install (which brings a copy of the library beside it),
# from the build's platform wheel, and from pip (the pure route).
set -uo pipefail
cmake=$1 build=$2 source=$3 python=$4 sim=$5

source "$(dirname "$0")/../support/harness.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe='import talvane_admin as t; c = t.Client("127.0.0.1"); print(c.version(), t.message(0))'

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
         "$pydir/talvane_admin/py.typed" "$pydir/talvane_admin/libadmin_client.so" \
         "$pydir/talvane_admin/libtalvane_engine.so"; do
  if [ -e "$f" ]; then pass; else fail "not installed: ${f#"$work"/}"; fi
done
if grep -rq --include='TalvaneAdminTargets*.cmake' 'TalvaneAdmin::admin_client_cpp' "$prefix"; then
  pass
else
  fail "the CMake package exports no TalvaneAdmin::admin_client_cpp"
fi

# The C++ example from the installed package and from the build tree
# (export()), against the simulator.
for from in installed:"$prefix" build-tree:"$build"; do
  what=${from%%:*} where=${from#*:}
  if run "$work/example-$what.log" "$cmake" -S "$source/examples/cpp" -B "$work/example-$what" \
         -DCMAKE_PREFIX_PATH="$where" &&
     run "$work/example-$what.log" "$cmake" --build "$work/example-$what"; then
    pass
    out=$("$source/tests/with_sim.sh" "$sim" --quiet -- \
          "$work/example-$what/admin_example" 127.0.0.1 "$source/tests/bindings/data/acl.json" 2>&1)
    case "$out" in
      *"role Auditors: 3, 3"*"ACL set: 4 entries"*) pass ;;
      *) fail "$what C++ example printed: $out" ;;
    esac
  else
    fail "the C++ example does not build against the $what package"
  fi
done
if grep -q "$work/prefix" "$work/example-build-tree/CMakeCache.txt"; then
  fail "the build-tree example found the installed package"
else
  pass
fi

# The build's platform wheel carries the library and the engine: installed,
# it needs no variable.
wheel=$(ls "$build"/wheel/talvane_admin-*.whl 2>/dev/null | head -n 1)
case "$wheel" in
  *-py3-none-any.whl | "") fail "no platform wheel in $build/wheel: $wheel" ;;
  *)
    if run "$work/wheel.log" "$python" -m pip install --no-index --no-deps --target "$work/wheel" \
           "$wheel"; then
      pass
      out=$("$source/tests/with_sim.sh" "$sim" --quiet -- \
            env -u TALVANE_ADMIN_LIBRARY -u TALVANE_ENGINE_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$work/wheel" \
            PYTHONDONTWRITEBYTECODE=1 "$python" -c "$probe" 2>&1)
      if [ "$out" = "2 No error." ]; then pass; else fail "the wheel's package: $out"; fi
    else
      fail "pip install of the wheel"
    fi
    ;;
esac

# The CMake-installed Python package finds the library beside itself.
out=$("$source/tests/with_sim.sh" "$sim" --quiet -- \
      env -u TALVANE_ADMIN_LIBRARY -u TALVANE_ENGINE_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$pydir" PYTHONDONTWRITEBYTECODE=1 \
      "$python" -c "$probe" 2>&1)
if [ "$out" = "2 No error." ]; then pass; else fail "installed Python package: $out"; fi

# pip, offline, with Debian's setuptools, from the source tree itself: the
# build leaves nothing there.
listing() { (cd "$source/python" && find . -path ./talvane_admin/__pycache__ -prune -o -print | sort); }
before=$(listing)
if run "$work/pip.log" "$python" -m pip install --no-build-isolation --no-index --no-deps \
       --no-cache-dir --target "$work/pip" "$source/python"; then
  pass
  after=$(listing)
  if [ "$before" = "$after" ]; then
    pass
  else
    fail "pip left files in the source tree: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
  fi
  if ls "$work/pip"/talvane_admin/*.so >/dev/null 2>&1; then fail "the pure route carries a library"; else pass; fi
  if [ -e "$work/pip/talvane_admin/py.typed" ] && [ -e "$work/pip/talvane_admin/testing.py" ]; then
    pass
  else
    fail "pip installed no py.typed or testing.py"
  fi
  # The engine is found beside the library the variable names.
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
