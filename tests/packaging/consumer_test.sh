#!/usr/bin/env bash
# consumer_test.sh [options]: installs the build into a temporary prefix and
# builds examples/consumer against it, as another project would.
#   --cmake CMAKE --build DIR --source DIR --version X.Y.Z
#   --libdir DIR --includedir DIR       the build's relative install dirs
#   --cc CC --cxx CXX                   Linux: the compilers (cc for the pkg-config build)
#   --toolchain FILE --emulator RUNNER  Windows: cross-build, run under Wine
# Both: the installed library exports exactly the .def's names, which are
# the functions the installed header declares. Linux: the CMake package (and
# its version file), pkg-config, the soname, the installed console's run
# path, and an install with absolute libdir and includedir. Windows: the
# DLL, admin_client.lib, the .def and the header, the consumer under Wine.
set -uo pipefail

cmake=cmake build="" source="" version="" libdir=lib includedir=include cc=cc cxx=c++
toolchain="" emulator=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cmake) cmake=$2 ;;
    --build) build=$2 ;;
    --source) source=$2 ;;
    --version) version=$2 ;;
    --libdir) libdir=$2 ;;
    --includedir) includedir=$2 ;;
    --cc) cc=$2 ;;
    --cxx) cxx=$2 ;;
    --toolchain) toolchain=$2 ;;
    --emulator) emulator=$2 ;;
    *) echo "consumer_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done

source "$(dirname "$0")/../support/harness.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
check_exports=$source/tests/c_api/check_exports.sh
def=$source/admin_client/admin_client.def

# run LOG COMMAND...: runs quietly, shows the log when it fails.
run() {
  local log=$1; shift
  if "$@" >"$log" 2>&1; then return 0; fi
  echo "--- $* failed:"; tail -n 40 "$log"; return 1
}

# expect_files WHAT FILE...: every FILE exists.
expect_files() {
  local what=$1 missing=""; shift
  for f in "$@"; do [ -e "$f" ] || missing="$missing ${f#"$work"/}"; done
  if [ -z "$missing" ]; then pass; else fail "$what: missing$missing"; fi
}

# expect_same WHAT EXPECTED ACTUAL
expect_same() {
  if [ "$2" = "$3" ]; then pass; else fail "$1: expected '$2', got '$3'"; fi
}

# The consumer's output for each code must be the console's message of it.
# compare_messages WHAT CONSUMER CONSOLE [RUNNER]
compare_messages() {
  local what=$1 consumer=$2 console=$3 runner=${4:-} code got want
  for code in 0 -129 -180; do
    got=$($runner "$consumer" "$code" | tr -d '\r')
    want=$($runner "$console" message "$code" | tr -d '\r')
    if [ -z "$got" ] || [ "$got" != "$want" ]; then
      fail "$what: code $code printed '$got', the console says '$want'"
      return
    fi
  done
  pass
}

# resolves_in WHAT BINARY DIR: the binary loads libadmin_client from DIR.
resolves_in() {
  local found
  found=$(env -u LD_LIBRARY_PATH ldd "$2" | awk '$1 ~ /^libadmin_client\.so/ { print $3 }')
  [ -n "$found" ] && found=$(readlink -f "$found")
  case "$found" in
    "$(readlink -f "$3")"/*) pass ;;
    *) fail "$1: libadmin_client resolves to '${found:-nothing}', not under $3" ;;
  esac
}

# consumer_cmake WHAT DIR [CMAKE ARGS...]: configures and builds the example.
consumer_cmake() {
  local what=$1 dir=$2; shift 2
  if run "$dir.log" "$cmake" -S "$source/examples/consumer" -B "$dir" "$@" &&
     run "$dir.log" "$cmake" --build "$dir" -j "$jobs"; then
    pass; return 0
  fi
  fail "$what: the consumer does not build"; return 1
}

# consumer_pkgconfig WHAT PCDIR OUT: builds the example with pkg-config.
consumer_pkgconfig() {
  local what=$1 pcdir=$2 out=$3 flags
  if ! flags=$(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config --cflags --libs talvane-admin); then
    fail "$what: pkg-config does not find talvane-admin"; return 1
  fi
  expect_same "$what: pkg-config --modversion" "$version" \
      "$(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_LIBDIR=$pcdir pkg-config --modversion talvane-admin)"
  # shellcheck disable=SC2086
  if run "$out.log" "$cc" -std=c99 -Wall -Wextra -Werror "$source/examples/consumer/main.c" $flags -o "$out"; then
    pass; return 0
  fi
  fail "$what: cc \$(pkg-config ...) does not build the consumer"; return 1
}

# header_matches_def HEADER: the functions the installed header declares
# are the library's exports, so every one of them links.
header_matches_def() {
  local declared exported
  declared=$(tr '\n' ' ' <"$1" |
             grep -oE 'TALVANE_ADMIN_CALL[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' |
             sed -E 's/^TALVANE_ADMIN_CALL[[:space:]]+//; s/[[:space:]]*\($//' | sort)
  exported=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF { print $1 }' | sort)
  if [ "$declared" = "$exported" ]; then
    pass
  else
    fail "the installed header and the exports differ:"
    diff <(echo "$exported") <(echo "$declared") | sed -n 's/^</  exported only:/p; s/^>/  declared only:/p'
  fi
}

# ---------------------------------------------------------------- Windows
if [ -n "$toolchain" ]; then
  prefix=$work/prefix
  run "$work/install.log" "$cmake" --install "$build" --prefix "$prefix" ||
      { fail "cmake --install"; finish; }
  expect_files "Windows layout" "$prefix/bin/admin_client.dll" "$prefix/lib/admin_client.lib" \
      "$prefix/lib/admin_client.def" "$prefix/include/talvane_admin.h" \
      "$prefix/lib/cmake/TalvaneAdmin/TalvaneAdminConfig.cmake" \
      "$prefix/lib/cmake/TalvaneAdmin/TalvaneAdminConfigVersion.cmake" \
      "$prefix/bin/talvane-admin.exe"
  expect_same "installed .def" "" "$(cmp -s "$def" "$prefix/lib/admin_client.def" || echo differs)"
  if run "$work/exports.log" "$check_exports" i686-w64-mingw32-objdump "$prefix/bin/admin_client.dll" "$def"; then
    pass
  else
    fail "exports of the installed DLL"
  fi
  header_matches_def "$prefix/include/talvane_admin.h"
  # The toolchain file roots package searches in the MinGW sysroot; the
  # package is named by its directory instead.
  if consumer_cmake "cross consumer" "$work/consumer" --toolchain "$toolchain" \
      -DTalvaneAdmin_DIR="$prefix/lib/cmake/TalvaneAdmin"; then
    cp "$prefix/bin/admin_client.dll" "$work/consumer/"
    compare_messages "consumer under Wine" "$work/consumer/talvane-consumer.exe" \
        "$prefix/bin/talvane-admin.exe" "$emulator"
  fi
  finish
fi

# ------------------------------------------------------------------ Linux
prefix=$work/prefix
run "$work/install.log" "$cmake" --install "$build" --prefix "$prefix" ||
    { fail "cmake --install"; finish; }
lib=$prefix/$libdir
real=$lib/libadmin_client.so.$version
expect_files "installed layout" "$prefix/$includedir/talvane_admin.h" "$real" \
    "$lib/libadmin_client.so.${version%%.*}" "$lib/libadmin_client.so" \
    "$lib/cmake/TalvaneAdmin/TalvaneAdminConfig.cmake" \
    "$lib/cmake/TalvaneAdmin/TalvaneAdminConfigVersion.cmake" \
    "$lib/cmake/TalvaneAdmin/TalvaneAdminTargets.cmake" "$lib/pkgconfig/talvane-admin.pc" \
    "$prefix/bin/talvane-admin" "$prefix/bin/talvane-tasksrv-sim" \
    "$prefix/share/man/man1/talvane-admin.1" "$prefix/share/man/man1/talvane-tasksrv-sim.1" \
    "$prefix/share/talvane-admin/wireshark/talvane_admin.lua" \
    "$prefix/share/bash-completion/completions/talvane-admin" \
    "$prefix/share/zsh/site-functions/_talvane-admin"
expect_same "soname" "libadmin_client.so.${version%%.*}" \
    "$(readelf -d "$real" 2>/dev/null | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')"
expect_same "symlinks" "libadmin_client.so.${version%%.*} -> libadmin_client.so.$version" \
    "$(readlink "$lib/libadmin_client.so") -> $(readlink "$lib/libadmin_client.so.${version%%.*}")"
if run "$work/exports.log" "$check_exports" nm "$real" "$def"; then
  pass
else
  fail "exports of the installed library"
fi
header_matches_def "$prefix/$includedir/talvane_admin.h"

# The CMake package names no internal target, and no path of the source
# tree, the build tree or the prefix itself (so the prefix can move).
leaks=$(grep -l -e "$source" -e "$build" -e "$prefix" -e admin_client_internal -e oncrpc \
        "$lib"/cmake/TalvaneAdmin/*.cmake)
expect_same "CMake package refers to nothing outside itself" "" "$leaks"
expect_same "pkg-config file refers to no tree" "" \
    "$(grep -l -e "$source" -e "$build" "$lib/pkgconfig/talvane-admin.pc")"

resolves_in "installed talvane-admin" "$prefix/bin/talvane-admin" "$lib"

if consumer_cmake "CMake consumer" "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix"; then
  resolves_in "CMake consumer" "$work/consumer/talvane-consumer" "$lib"
  compare_messages "CMake consumer" "$work/consumer/talvane-consumer" "$prefix/bin/talvane-admin"
fi

# The version file: same major version, not older than asked.
for case in "1 found" "1.0 found" "$version found" "1.1 refused" "2 refused" "0.9 refused"; do
  want=${case% *} expect=${case#* }
  probe=$work/probe-$want
  mkdir -p "$probe"
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(probe NONE)\nfind_package(TalvaneAdmin %s REQUIRED)\n' \
      "$want" >"$probe/CMakeLists.txt"
  if "$cmake" -S "$probe" -B "$probe/build" -DCMAKE_PREFIX_PATH="$prefix" >"$probe.log" 2>&1; then
    got=found
  else
    got=refused
  fi
  expect_same "find_package(TalvaneAdmin $want)" "$expect" "$got"
done

if consumer_pkgconfig "pkg-config consumer" "$lib/pkgconfig" "$work/consumer-pc"; then
  LD_LIBRARY_PATH=$lib compare_messages "pkg-config consumer" "$work/consumer-pc" "$prefix/bin/talvane-admin"
fi

# Absolute libdir and includedir, outside ${prefix}: the library and the
# engine (beneath the C++ layer) alone,
# configured afresh.
abs=$work/abs
abs_lib=$abs/opt/lib abs_inc=$abs/opt/headers
if run "$abs.log" "$cmake" -S "$source" -B "$abs/build" -DCMAKE_BUILD_TYPE=Release \
       -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX="$abs/usr" \
       -DCMAKE_INSTALL_LIBDIR="$abs_lib" -DCMAKE_INSTALL_INCLUDEDIR="$abs_inc" \
       -DTALVANE_BUILD_TESTS=OFF -DTALVANE_BUILD_TOOLS=OFF &&
   run "$abs.log" "$cmake" --build "$abs/build" --target admin_client talvane_engine -j "$jobs" &&
   run "$abs.log" "$cmake" --install "$abs/build"; then
  pass
  pc=$abs_lib/pkgconfig/talvane-admin.pc
  expect_same "absolute libdir in the .pc" "-L$abs_lib -ladmin_client" \
      "$(PKG_CONFIG_PATH=${pc%/*} PKG_CONFIG_LIBDIR=${pc%/*} pkg-config --libs talvane-admin | sed 's/ *$//')"
  expect_same "absolute includedir in the .pc" "-I$abs_inc" \
      "$(PKG_CONFIG_PATH=${pc%/*} PKG_CONFIG_LIBDIR=${pc%/*} pkg-config --cflags talvane-admin | sed 's/ *$//')"
  if consumer_pkgconfig "pkg-config consumer, absolute dirs" "${pc%/*}" "$work/consumer-abs"; then
    LD_LIBRARY_PATH=$abs_lib compare_messages "pkg-config consumer, absolute dirs" \
        "$work/consumer-abs" "$prefix/bin/talvane-admin"
  fi
  if consumer_cmake "CMake consumer, absolute dirs" "$work/consumer-abs-cmake" \
      -DCMAKE_PREFIX_PATH="$abs/opt" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF; then
    resolves_in "CMake consumer, absolute dirs" "$work/consumer-abs-cmake/talvane-consumer" "$abs_lib"
  fi
else
  fail "configure, build and install with absolute libdir and includedir"
fi

finish
