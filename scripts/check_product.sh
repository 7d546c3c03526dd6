#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Checks the 32-bit product of an i686 build with objdump, what its runs
# cannot show: scripts/check_product.sh BUILD_DIR [EXE]
# (build/win32 for test.sh; EXE, the program to check, is the build's
# unless given, e.g. the one taken out of the archive). The program must be a PE32 GUI image that
# imports only Windows' own DLLs and carries its resources, and the test
# interpreter must export the old interface's names undecorated.
# Prints one ok/FAIL line a check and exits 1 if any failed, 2 on bad usage.
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: check_product.sh BUILD_DIR [EXE]" >&2
  exit 2
fi
build=$1
exe=${2:-$build/app/PexaPluginPdfToImage.exe}
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
objdump=i686-w64-mingw32-objdump

if ! command -v "$objdump" >/dev/null; then
  echo "FAIL: no $objdump (package binutils-mingw-w64)"
  exit 1
fi

# The DLL names an image imports, one a line.
pe_imports() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# The names an image exports, one a line, as the loader sees them.
pe_exports() {
  "$objdump" -p "$1" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^[[:space:]]*$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p'
}

ok=0
echo "checks on $exe"
if ! headers=$("$objdump" -p "$exe"); then
  echo "FAIL: cannot read $exe"
  exit 1
fi
if grep -qE '^Magic[[:space:]]+010b' <<<"$headers"; then
  echo "ok: PE32 (32-bit)"
else
  echo "FAIL: not a PE32 image"; ok=1
fi
if grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers"; then
  echo "ok: Windows GUI subsystem (2)"
else
  echo "FAIL: not the GUI subsystem: $(grep -E '^Subsystem' <<<"$headers")"; ok=1
fi
# Statically linked: only Windows' own DLLs, never a toolchain runtime.
dlls=$(pe_imports "$exe")
bad=$(grep -iE '^lib|stdc\+\+|gcc|winpthread|mingw' <<<"$dlls" || true)
if [ -z "$dlls" ]; then
  echo "FAIL: no imported DLL found: objdump's output is not what this script reads"; ok=1
elif [ -z "$bad" ]; then
  echo "ok: imports only system DLLs: $(tr '\n' ' ' <<<"$dlls")"
else
  echo "FAIL: imports toolchain DLLs: $(tr '\n' ' ' <<<"$bad")"; ok=1
fi
if python3 "$here/check_pe_resources.py" "$exe" | sed 's/^/  /'; then
  echo "ok: version, strings and manifest resources"
else
  echo "FAIL: resources"; ok=1
fi

# The test interpreter must export the old interface's names undecorated,
# as the real 32-bit interpreter DLL does, or the loader will not find them.
dll=$(find "$build" -name fake_gs.dll -type f -print -quit)
if [ -z "$dll" ]; then
  echo "FAIL: no fake_gs.dll under $build"
  find "$build" -iname '*fake_gs*.dll' -type f | sed 's/^/  found: /'
  ok=1
else
  exports=$(pe_exports "$dll")
  for name in gsdll_init gsdll_exit; do
    if grep -qx "$name" <<<"$exports"; then
      echo "ok: $dll exports $name"
    else
      echo "FAIL: $dll does not export $name undecorated; exports: $(tr '\n' ' ' <<<"$exports")"
      ok=1
    fi
  done
fi
exit "$ok"
