#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a Windows build's file_system_test under Wine in the ANSI code pages
# whose names it checks: 932 (ja_JP: double-byte characters whose trail
# byte is the byte of "\") and 1252 (en_US: "€", outside Latin-1). Wine
# takes its code page from the Unix locale, so each locale is made here
# with localedef, into the build folder (no system locale is needed).
#
# wine_locale_test.sh [BUILD_DIR [PREFIX]]
#   BUILD_DIR  a configured Windows build, default build/win32 (i686, run
#              in a 32-bit prefix); an x86_64 build gets a 64-bit prefix.
#   PREFIX     the Wine prefix, default BUILD_DIR/wineprefix (the one the
#              toolchain's test runner uses); made by wine_prefix if missing.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"
if [ $# -gt 2 ]; then
  echo "usage: wine_locale_test.sh [BUILD_DIR [PREFIX]]" >&2
  exit 2
fi
build=$(realpath -m "${1:-$PEXA_BUILD_ROOT/win32}")
prefix=$(realpath -m "${2:-$build/wineprefix}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "wine_locale_test: $build is not a configured build" >&2
  exit 2
fi
arch=win64
if grep -q '^CMAKE_SYSTEM_PROCESSOR:.*=i686$' "$build/CMakeCache.txt" ||
   grep -q 'toolchain-mingw-i686' "$build/CMakeCache.txt"; then
  arch=win32
fi

cmake --build "$build" -j "$PEXA_JOBS" --target file_system_test
"$PEXA_ROOT/scripts/wine_prefix" "$prefix" "$arch"

locales=$build/locales
mkdir -p "$locales"
for locale in ja_JP en_US; do
  if [ ! -d "$locales/$locale.UTF-8" ]; then
    localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8"
  fi
done

rc=0
for locale in ja_JP en_US; do
  echo "== file_system_test, LC_ALL=$locale.UTF-8 ($arch)"
  log=$build/file_system_test.$locale.log
  status=0
  LOCPATH=$locales LC_ALL=$locale.UTF-8 \
    "$PEXA_ROOT/scripts/wine_run" "$prefix" "$build/tests/platform/core/file_system_test.exe" \
    >"$log" 2>&1 || status=$?
  tail -n 3 "$log"
  if [ "$status" -ne 0 ]; then
    echo "wine_locale_test: failed under $locale (see $log)" >&2
    rc=1
  fi
  # A skip here means Wine did not take the code page from the locale: the
  # cases that this run exists for did not run. Code page 932's own cases
  # skip, rightly, under 1252.
  pattern='SKIPPED \].*OutsideLatin1'
  if [ "$locale" = ja_JP ]; then pattern='SKIPPED \].*\(CodePage932\|OutsideLatin1\)'; fi
  if grep -q "$pattern" "$log"; then
    echo "wine_locale_test: the code page cases were skipped under $locale:" >&2
    grep -A1 ': Skipped' "$log" >&2 || true
    rc=1
  fi
done
exit "$rc"
