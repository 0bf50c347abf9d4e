#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Safe to
# run again: it installs only what is missing.
#   scripts/setup.sh          everything (Linux, Windows cross build, Wine)
#   scripts/setup.sh --linux  only what the Linux build and the demo need
#   scripts/setup.sh --fuzz   the Linux build and clang's libFuzzer
#   scripts/setup.sh --bench  the Linux build and valgrind (callgrind)
set -euo pipefail

linux_packages=(cmake make g++ pkg-config clang-format googletest libgtest-dev libgmock-dev
                libbenchmark-dev rpcbind libtirpc-dev rpcsvc-proto strace groff-base
                nlohmann-json3-dev libcli11-dev tshark wireshark-common)
linux_packages+=(python3 python3-pytest python3-setuptools python3-pip)  # the bindings and console tests
# The console's tests: --watch on a terminal (tmux), the fish completion script (fish)
linux_packages+=(tmux fish)
# The Python package's type check (mypy), its venv install test, and
# the fleet test's socket listing (ss).
linux_packages+=(mypy iproute2)
# talvane-exporter (prometheus-cpp, civetweb, yaml-cpp) and the Prometheus server its tests run
linux_packages+=(prometheus-cpp-dev libcivetweb-dev libyaml-cpp-dev prometheus)
# The exporter's TLS (OpenSSL, which civetweb opens as libssl.so) and bcrypt
# (libcrypt); its tests' certificates (openssl) and the page's browser.
linux_packages+=(libssl-dev openssl libcrypt-dev chromium fonts-dejavu-core)
# The Ansible collection's tests: the engine, and the sanity checks' tools.
linux_packages+=(ansible-core python3-voluptuous python3-pycodestyle pylint yamllint)
# The Debian packages (cpack -G DEB) and their test: lintian, systemd-analyze,
# dpkg-shlibdeps, file (CPack's), man (the installed pages).
linux_packages+=(lintian systemd dpkg-dev file man-db)
# The examples of README.md and doc/, which tests/docs runs.
linux_packages+=(jq curl python3-venv)
windows_packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32)
fuzz_packages=(clang libclang-rt-14-dev)
bench_packages=(valgrind)

# ansible-test units --local (the collection's unit tests) runs pytest with --forked and -n.
linux_packages+=(python3-pytest-xdist python3-pytest-forked)
want=("${linux_packages[@]}")
case "${1:-}" in
  --linux) ;;
  --fuzz) want+=("${fuzz_packages[@]}") ;;
  --bench) want+=("${bench_packages[@]}") ;;
  *) want+=("${windows_packages[@]}" "${fuzz_packages[@]}") ;;
esac

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386\|^wine32$'; then
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
