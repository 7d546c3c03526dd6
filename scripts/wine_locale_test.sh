#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a Windows build's tests of names and of text from Windows under Wine
# in the ANSI code pages whose names they check: the double-byte 932
# (ja_JP), 936 (zh_CN), 949 (ko_KR) and 950 (zh_TW), whose characters may
# end in the byte of "\", and 1252 (en_US: "€", outside Latin-1). The
# programs: file_system_test (paths), win32_platform_test (the command
# line, the program's path, TEMP, the environment, without best fit),
# convert_job_test (a job with a double-byte TEMP, registry text the code
# page cannot hold), host_test's printer whose name it cannot hold (the
# test port server registered in PREFIX) and configure_plugin_test's
# printer and typed folder of that kind. Wine takes its code
# page from the Unix locale, so each locale is made here with localedef,
# into the build folder (no system locale is needed).
#
# wine_locale_test.sh [BUILD_DIR [PREFIX [LOG_DIR]]]
#   BUILD_DIR  a built Windows build, default build/win32 (i686, run in a
#              32-bit prefix); an x86_64 build gets a 64-bit prefix.
#   PREFIX     the Wine prefix, default BUILD_DIR/wineprefix (the one the
#              toolchain's test runner uses); made by wine_prefix if missing.
#   LOG_DIR    where the logs (and locales the system lacks) go, default
#              BUILD_DIR.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"
if [ $# -gt 3 ]; then
  echo "usage: wine_locale_test.sh [BUILD_DIR [PREFIX [LOG_DIR]]]" >&2
  exit 2
fi
build=$(realpath -m "${1:-$PEXA_BUILD_ROOT/win32}")
prefix=$(realpath -m "${2:-$build/wineprefix}")
logs=$(realpath -m "${3:-$build}")
programs=(
  "$build/tests/platform/core/file_system_test.exe"
  "$build/tests/platform/core/win32_platform_test.exe"
  "$build/tests/convert/convert_job_test.exe"
  "$build/tests/host/host_test.exe"
  "$build/tests/configure/configure_plugin_test.exe"
)
# Each program's tests to run there, in the order above: of the host and
# the dialog, those of names the code page cannot hold.
filters=("*" "*" "*" "*OutsideTheCodePage*" "*CodePage*")
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "${programs[0]}" ]; then
  echo "wine_locale_test: $build is not a built Windows build" >&2
  exit 2
fi
arch=win64
if grep -q '^CMAKE_SYSTEM_PROCESSOR:.*=i686$' "$build/CMakeCache.txt" ||
   grep -q 'toolchain-mingw-i686' "$build/CMakeCache.txt"; then
  arch=win32
fi

"$PEXA_ROOT/scripts/wine_prefix" "$prefix" "$arch"

# Where the system lacks a locale, all are made here with localedef.
locales=(ja_JP zh_CN ko_KR zh_TW en_US)
mkdir -p "$logs"
locpath=()
for locale in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "$locale.utf-\?8" || locpath=("LOCPATH=$logs/locales")
done
if [ ${#locpath[@]} -gt 0 ]; then
  for locale in "${locales[@]}"; do
    if [ ! -d "$logs/locales/$locale.UTF-8" ]; then
      mkdir -p "$logs/locales"
      localedef -i "$locale" -f UTF-8 "$logs/locales/$locale.UTF-8"
    fi
  done
fi

rc=0
for locale in "${locales[@]}"; do
  for index in "${!programs[@]}"; do
    program=${programs[$index]}
    name=$(basename "$program" .exe)
    echo "== $name, LC_ALL=$locale.UTF-8 ($arch)"
    log=$logs/$name.$locale.log
    status=0
    env "${locpath[@]}" LC_ALL="$locale.UTF-8" "$PEXA_ROOT/scripts/wine_run" "$prefix" "$program" \
      "--gtest_filter=${filters[$index]}" \
      >"$log" 2>&1 || status=$?
    tail -n 3 "$log"
    if [ "$status" -ne 0 ]; then
      echo "wine_locale_test: $name failed under $locale (see $log)" >&2
      rc=1
    fi
    # A skip here means Wine did not take the code page from the locale:
    # the cases that this run exists for did not run. Code page 932's own
    # cases skip, rightly, elsewhere, and the double-byte cases under 1252.
    case $locale in
      ja_JP) pattern='SKIPPED \].*\(CodePage932\|OutsideLatin1\|DoubleByte\)' ;;
      en_US) pattern='SKIPPED \].*OutsideLatin1' ;;
      *) pattern='SKIPPED \].*DoubleByte' ;;
    esac
    if grep -q "$pattern" "$log"; then
      echo "wine_locale_test: the code page cases were skipped under $locale:" >&2
      grep -A1 ': Skipped' "$log" >&2 || true
      rc=1
    fi
  done
done
exit "$rc"
