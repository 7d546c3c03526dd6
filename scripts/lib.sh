# SPDX-License-Identifier: AGPL-3.0-or-later
# shellcheck shell=bash disable=SC2034  # the PEXA_ variables are for callers
# Shared by build.sh, test.sh, setup_and_run.sh, wine_prefix and wine_run;
# source it, do not run it. It only sets variables and defines functions:
# wine_run sources it for every test program that runs under Wine.
# Every build lives in build/<name> of the repository and uses Ninja and at
# most two compile jobs: the machines have two cores.

PEXA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PEXA_BUILD_ROOT=$PEXA_ROOT/build
PEXA_JOBS=${PEXA_JOBS:-2}
# Debian's wine64 package puts no wine command on the PATH (the wine package
# does, and is not installed): the loader and the server by their full paths.
PEXA_WINE64=/usr/lib/wine/wine64
PEXA_WINE32=/usr/lib/wine/wine
PEXA_WINESERVER=/usr/lib/wine/wineserver

# pexa_wine_loader PREFIX: the loader for a prefix made by wine_prefix; a
# 32-bit prefix (WINEARCH=win32) has no 64-bit side for wine64 to run.
pexa_wine_loader() {
  if [ -f "$1/.pexa-win32" ]; then echo "$PEXA_WINE32"; else echo "$PEXA_WINE64"; fi
}

# The builds by name, each a configure preset of CMakePresets.json (in
# build/<name>): native and asan run the suite here, win64 runs it
# under Wine, win32 is the 32-bit product, fuzz holds the libFuzzer targets
# (clang), release is the program for use from the build tree, package the
# one that the Debian package installs in /usr.
PEXA_BUILDS=(native asan win64 win32 fuzz release package)

# The stages of test.sh, in the order it runs them by default; build.sh's
# "all" is those of them that are builds.
PEXA_STAGES=(lint native asan win64 win32 package fuzz)

pexa_log() {
  printf '\n==== %s\n' "$*"
}

# pexa_in WORD LIST...: whether WORD is one of the LIST.
pexa_in() {
  local word=$1 item
  shift
  for item in "$@"; do
    [ "$item" = "$word" ] && return 0
  done
  return 1
}

# pexa_build NAME [TARGET...]: configures build/NAME with the configure
# preset NAME of CMakePresets.json, which holds each build's settings, and
# builds it (all targets, or the ones given) and sets PEXA_BUILD_SECONDS.
# Returns non-zero on any failure.
pexa_build() {
  local name=$1
  shift
  local dir=$PEXA_BUILD_ROOT/$name
  pexa_in "$name" "${PEXA_BUILDS[@]}" || {
    echo "unknown build '$name' (known: ${PEXA_BUILDS[*]})" >&2
    return 2
  }
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  local start=$SECONDS rc=0
  # -S: the presets are read from the source folder, whatever the caller's
  # working folder; -B names the folder that the other scripts look in.
  cmake -S "$PEXA_ROOT" --preset "$name" -B "$dir" &&
    cmake --build "$dir" -j "$PEXA_JOBS" "${targets[@]}" -- -k 0 || rc=$?  # every error at once
  PEXA_BUILD_SECONDS=$((SECONDS - start))
  return "$rc"
}

# pexa_cpack NAME GENERATOR: makes the package of build/NAME (built
# before) with CPack's GENERATOR (DEB, ZIP) in build/NAME/packages, its
# output in build/NAME/cpack.log, and sets PEXA_PACKAGE_FILE to its path.
pexa_cpack() {
  local dir=$PEXA_BUILD_ROOT/$1
  PEXA_PACKAGE_FILE=
  rm -rf "$dir/packages"
  if ! (cd "$dir" && cpack -G "$2") >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    return 1
  fi
  PEXA_PACKAGE_FILE=$(find "$dir/packages" -maxdepth 1 -type f -print -quit)
  [ -n "$PEXA_PACKAGE_FILE" ]
}

# pexa_ctest DIR JOBS [VAR=VALUE...]: runs the suite of a build with the
# variables given added to its environment, its output shown and kept in
# DIR/ctest.log, its results written to DIR/ctest.xml (JUnit), and sets
# PEXA_PASSED, PEXA_FAILED and PEXA_SKIPPED from those results. Returns
# non-zero when ctest does, when the results cannot be read, or when no test
# ran (none found, or every one skipped): a suite that checked nothing fails.
pexa_ctest() {
  local dir=$1 jobs=$2 rc=0
  shift 2
  local log=$dir/ctest.log junit=$dir/ctest.xml counts
  local -
  set -o pipefail  # ctest's status, not tee's
  PEXA_PASSED=0 PEXA_FAILED=0 PEXA_SKIPPED=0
  rm -f "$junit"  # an earlier run's results must not stand in for this one's
  if ! (cd "$dir" && env "$@" ctest -j "$jobs" --output-on-failure --no-tests=error \
    --output-junit "$junit") 2>&1 | tee "$log"; then
    rc=1
  fi
  counts=$(python3 "$PEXA_ROOT/scripts/junit_counts.py" "$junit") || return 1
  read -r PEXA_PASSED PEXA_FAILED PEXA_SKIPPED <<<"$counts"
  if [ $((PEXA_PASSED + PEXA_FAILED)) -eq 0 ]; then
    echo "pexa_ctest: no test ran in $dir" >&2
    rc=1
  fi
  return "$rc"
}

# pexa_windows_path PATH: the Windows name of a Unix path (Wine's Z: drive
# is the root).
pexa_windows_path() {
  local p=${1//\//\\}
  echo "Z:$p"
}

# The host tests' port component, an in-process COM server, registered in
# the test prefix as "PexaPort.Port" the way its installer would do it on
# Windows. Wine reads COM classes from HKLM\Software\Classes only. A 32-bit
# prefix's reg.exe runs through the 32-bit loader, and writes the view that
# the 32-bit test programs read.
pexa_register_test_port() {
  local prefix=$1 dll=$2 clsid='{6F1A8D2E-3B4C-4E5F-9A1B-2C3D4E5F6A7B}'
  local progid_key='HKLM\Software\Classes\PexaPort.Port\CLSID'
  local server_key="HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32"
  local windows_dll
  windows_dll=$(pexa_windows_path "$dll")
  local reg=(env "WINEPREFIX=$prefix" WINEDEBUG=-all "$(pexa_wine_loader "$prefix")" reg add)
  "${reg[@]}" "$progid_key" /ve /d "$clsid" /f >/dev/null &&
    "${reg[@]}" "$server_key" /ve /d "$windows_dll" /f >/dev/null &&
    "${reg[@]}" "$server_key" /v ThreadingModel /d Apartment /f >/dev/null
}
