#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs inside the machine of scripts/win32_vm, which runs 32-bit Wine: the
# i686 suite, each test program once, the code-page run, the product's
# real conversions and its installer package's installs (in a prefix of
# their own). The host turns what it leaves into results.
#   win32_guest.sh BUILD OUT EXE
# BUILD  the i686 build (read-only in the machine)
# OUT    the shared results folder; OUT/executables lists the test programs
# EXE    the product, as the archive ships it
# Leaves OUT/gtest/NAME.{xml,log} and OUT/gtest/status ("NAME STATUS
# SECONDS" a program), OUT/locale.log, OUT/conversion/ and OUT/msi/ (from
# the host's --prepare) with the jobs' and installs' results, and OUT/steps
# ("STEP STATUS" a step), and OUT/wine_restarts/ (scripts/wine_run).
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"
if [ $# -ne 3 ]; then
  echo "usage: win32_guest.sh BUILD OUT EXE" >&2
  exit 2
fi
build=$1 out=$2 exe=$3
# Made in the image when the machine was made (win32_vm).
prefix=/var/lib/pexa/wineprefix-win32
# What scripts/wine_run keeps of a program that Wine failed to start: the
# host counts and shows it.
export PEXA_WINE_RESTARTS=$out/wine_restarts
# A program that takes longer than this under emulation is stuck.
program_timeout=${PEXA_PROGRAM_TIMEOUT:-1200}
: >"$out/steps"
step() {  # step NAME STATUS
  echo "$1 $2" >>"$out/steps"
  pexa_log "$1: $2 ($SECONDS s)"
}

rc=0
if ! "$PEXA_ROOT/scripts/wine_prefix" "$prefix" win32; then
  step prefix 1
  exit 1
fi
pexa_register_test_port "$prefix" "$build/tests/host/test_port_server.dll"
step test-port $?

mkdir -p "$out/gtest"
: >"$out/gtest/status"
while IFS= read -r program; do
  name=$(basename "$program" .exe)
  start=$SECONDS status=0
  # Each program in its own build folder, as ctest runs it.
  (cd "$(dirname "$program")" &&
    timeout -k 10 "$program_timeout" "$PEXA_ROOT/scripts/wine_run" "$prefix" "$program" \
      "--gtest_output=xml:$(pexa_windows_path "$out/gtest/$name.xml")") \
    </dev/null >"$out/gtest/$name.log" 2>&1 || status=$?
  echo "$name $status $((SECONDS - start))" >>"$out/gtest/status"
  pexa_log "$name: $status ($((SECONDS - start)) s)"
  [ "$status" -eq 0 ] || rc=1
done <"$out/executables"

status=0
bash "$PEXA_ROOT/scripts/wine_locale_test.sh" "$build" "$prefix" "$out/locale" \
  >"$out/locale.log" 2>&1 || status=$?
step code-pages "$status"
[ "$status" -eq 0 ] || rc=1

status=0
PEXA_FAKE_GSAPI=$build/tests/convert/fake_gsapi.dll \
  bash "$PEXA_ROOT/scripts/check_win32_conversion.sh" --run "$out/conversion" "$prefix" "$exe" \
  >"$out/conversion/run.log" 2>&1 || status=$?
step conversions "$status"
[ "$status" -eq 0 ] || rc=1

# The package's first install must meet no port component: a new prefix.
status=0
msi_prefix=/var/tmp/pexa-msi-prefix
rm -rf "$msi_prefix"
if "$PEXA_ROOT/scripts/wine_prefix" "$msi_prefix" win32 >"$out/msi/prefix.log" 2>&1; then
  bash "$PEXA_ROOT/scripts/check_msi.sh" --run "$out/msi" "$msi_prefix" >"$out/msi/run.log" 2>&1 ||
    status=$?
else
  status=1
fi
step msi "$status"
[ "$status" -eq 0 ] || rc=1

for server_prefix in "$prefix" "$msi_prefix"; do
  WINEPREFIX=$server_prefix "$PEXA_WINESERVER" -k 2>/dev/null || true
done
exit "$rc"
