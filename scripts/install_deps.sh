#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs, with apt-get, everything that the builds, the tests and the
# sample run need, on Debian 12. Safe to run again: when every package is
# already there it only says so, without asking the network.
set -euo pipefail

packages=(
  # Native build
  build-essential g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev         # the libFuzzer targets
  libsqlite3-dev sqlite3
  locales                          # localedef and the locale sources, for a test
  googletest                       # sources in /usr/src/googletest
  # Windows builds: POSIX-thread compilers (std::thread) and objdump/windres
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  # The test runs under Wine: x86_64, and i686 (the product) in a 32-bit
  # prefix, which needs the i386 architecture
  wine64 wine32:i386
  # The Windows Ghostscript, built from the distribution's source packages
  dpkg-dev
  # Where the kernel runs no 32-bit code: an emulated machine that does,
  # made from Debian's packages (scripts/win32_vm)
  qemu-system-x86 qemu-utils mmdebstrap e2fsprogs
  # The interpreter, loaded at run time, and the command for the samples
  ghostscript libgs10
  # The spooler on Linux: libcups's header (the library is loaded at run
  # time), and a private scheduler for the tests and the host demo
  libcups2-dev cups-daemon cups-client
  # The dialog on Linux: Qt 6 Widgets (loaded by the dialog only) and a font
  qt6-base-dev fonts-dejavu-core
  # TIFF checks in the tests and the sample run
  libtiff-tools libtiff-dev
  # GNU time for the benchmark; python3 reads the product's PE resources
  # and ctest's test results
  time python3
  # The lint stage of the tests
  clang-format shellcheck
  # The Debian package: the manual pages' source format, its checker, and
  # a fresh system to install it in
  scdoc lintian debootstrap
  # The Windows Installer packages: wixl builds them, msiinfo reads them
  wixl msitools
)

# apt-get source needs a deb-src entry for the same mirror as the deb one,
# and wine32 the i386 architecture; both are added once, before the check.
setup_sources() {
  local changed=0 src=/etc/apt/sources.list.d/debian.sources
  local extra=/etc/apt/sources.list.d/pexa-deb-src.sources
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    changed=1
  fi
  if [ -f "$src" ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
    ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed 's/^Types: deb$/Types: deb-src/' "$src" >"$extra"
    changed=1
  fi
  return $((1 - changed))
}

sources_changed=0
if [ "$(id -u)" -eq 0 ] && setup_sources; then sources_changed=1; fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ "$sources_changed" -eq 0 ]; then
  echo "install_deps: all ${#packages[@]} packages already installed"
  exit 0
fi

echo "install_deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo -n)  # never stops for a password: there may be no terminal
else
  echo "install_deps: missing packages and not root: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null

if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "install_deps: googletest sources missing from /usr/src/googletest" >&2
  exit 1
fi
echo "install_deps: done"
