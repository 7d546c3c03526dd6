#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Windows Installer package as an administrator meets it, under Wine:
#   scripts/check_msi.sh BUILD PACKAGE PREFIX
# BUILD is build/win32 or build/win64, PACKAGE its .msi (make_msi.sh),
# PREFIX a Wine prefix of the same width (wine_prefix; made afresh here).
# First the package's tables; then, silently (/qn, each run logged with
# /l*v): an install with no port component and no Ghostscript, which still
# ends and whose log says why, and its uninstall; then, with the test port
# component, two Quillora printers and the Windows Ghostscript of
# build_gs_win32.sh registered: the install (the program in Program Files,
# each printer's descriptor naming it), a conversion by the installed
# program started as the host starts it, an upgrade to a newer package
# (made here from the same files) that keeps a printer's other folder, and
# the uninstall, which takes the descriptors and the program and leaves
# the settings. Work files and logs in PREFIX's parent folder, msi/.
# Where Wine runs elsewhere (the i686 product in scripts/win32_vm) the
# steps run apart, on one WORK folder both sides see at the same path:
#   check_msi.sh --prepare BUILD PACKAGE WORK   the tables, the newer
#                                               package, the PDF
#   check_msi.sh --run WORK PREFIX              the installs under Wine
# Prints one ok/FAIL line a check; exits 0 when all pass, 1 otherwise.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"

usage() {
  echo "usage: check_msi.sh BUILD PACKAGE PREFIX | --prepare BUILD PACKAGE WORK | --run WORK PREFIX" >&2
  exit 2
}
failed=0 passed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() {
  local text=$1
  shift
  if "$@"; then ok "$text"; else fail "$text"; fi
}
# A silent install that has not ended by then waits for something.
msi_timeout=${PEXA_MSI_TIMEOUT:-300}
printers=(Quillora-One Quillora-Two)
settings_key='HKCU\Software\Corvane\Quillora\PdfToImagePlugin'

# prepare BUILD PACKAGE: the tables, the newer package, the sample PDF.
prepare() {
  local build=$1 package=$2 table version exe_version
  rm -rf "$work"
  mkdir -p "$work/newer"
  cp "$package" "$work/package.msi"
  local tables
  tables=$(msiinfo tables "$package")
  for table in File Component Feature CustomAction InstallExecuteSequence Upgrade Binary; do
    check "package: has its $table table" grep -qx "$table" <<<"$tables"
  done
  local sequence actions
  sequence=$(msiinfo export "$package" InstallExecuteSequence | tr -d '\r')
  actions=$(msiinfo export "$package" CustomAction | tr -d '\r')
  seq_of() { awk -F'\t' -v a="$1" '$1 == a { print $3 }' <<<"$sequence"; }
  # Deferred actions only run between InstallInitialize and InstallFinalize
  # on Windows, whatever Wine allows.
  check "package: /REMOVE runs before the files go, inside the script" \
    test "$(seq_of InstallInitialize)" -lt "$(seq_of RemoveFromPrinters)" -a \
    "$(seq_of RemoveFromPrinters)" -lt "$(seq_of RemoveFiles)" -a \
    "$(seq_of SetRemoveFromPrinters)" -lt "$(seq_of RemoveFromPrinters)"
  check "package: /INSTALL runs after the files come, inside the script" \
    test "$(seq_of InstallFiles)" -lt "$(seq_of RegisterWithPrinters)" -a \
    "$(seq_of RegisterWithPrinters)" -lt "$(seq_of InstallFinalize)" -a \
    "$(seq_of SetRegisterWithPrinters)" -lt "$(seq_of RegisterWithPrinters)"
  check "package: the older product goes before this one's files come" \
    test "$(seq_of RemoveExistingProducts)" = 1401
  # 1089: the package's module (1), its status ignored (64), deferred
  # (1024), as the installing user (no 2048); its command line from a
  # property set before (51).
  check "package: both roads run as the installing user, deferred" \
    test "$(grep -cP '^(RegisterWith|RemoveFrom)Printers\t1089\tPexaChecks\tRunPlugin' <<<"$actions")" = 2
  check "package: /INSTALL is the installed program's, quiet" \
    grep -qP '^SetRegisterWithPrinters\t\d+\tRegisterWithPrinters\t"\[INSTALLDIR\]PexaPluginPdfToImage.exe" /INSTALL .*/QUIET' \
    <<<"$actions"
  check "package: /REMOVE is quiet too" \
    grep -qP '^SetRemoveFromPrinters\t\d+\tRemoveFromPrinters\t"\[INSTALLDIR\]PexaPluginPdfToImage.exe" /REMOVE /QUIET' \
    <<<"$actions"
  version=$(msiinfo export "$package" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" { print $2 }')
  exe_version=$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9.]+) .*/\1/p' "$PEXA_ROOT/CMakeLists.txt")
  check "package: version $version is the program's ($exe_version)" [ "$version" = "$exe_version" ]
  check "package: its name describes it" \
    bash -c "msiinfo export '$package' Property | grep -q 'PDF To Image Plug-in'"
  # The newer one: the same files, the patch number one up.
  local newer
  newer=$(awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3 + 1, $4 }' <<<"$version")
  if bash "$PEXA_ROOT/scripts/make_msi.sh" "$build" "$(find "$build/packages" -name '*.zip' -print -quit)" \
    "$newer" "$work/newer" >/dev/null; then
    ok "package: a newer one ($newer) made from the same files"
  else
    fail "package: no newer one could be made"
  fi
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/sample.pdf" \
    "$(find "$PEXA_ROOT/samples" -name '*.ps' | sort | head -n 1)" </dev/null ||
    fail "gs cannot make the sample PDF"
  if [ -f "$build/CMakeCache.txt" ] && grep -q 'i686' "$build/CMakeCache.txt"; then
    echo 32 >"$work/bits"
  else
    echo 64 >"$work/bits"
  fi
  cp "$build/tests/host/test_port_server.dll" "$build/tests/host/test_printers.exe" "$work/"
}

in_wine() { env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$wine" "$@"; }

# msi NAME ARGS...: one msiexec run, silent, logged to $work/NAME.log.
msi() {
  local name=$1 rc=0 start=$SECONDS
  shift
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    "PEXA_TEST_PORT_FOLDERS=$port_folders" timeout "$msi_timeout" "$wine" msiexec "$@" /qn /l*v "$(pexa_windows_path "$work/$name.log")" </dev/null \
    >>"$work/wine.log" 2>&1 || rc=$?
  check "$name: msiexec $* ends by itself, status 0 ($rc, $((SECONDS - start)) s)" [ "$rc" -eq 0 ]
  # The log is UTF-16 on Windows and may be on Wine: read as text here.
  if [ -f "$work/$name.log" ] && iconv -f UTF-16 -t UTF-8 "$work/$name.log" >/dev/null 2>&1 &&
    head -c 2 "$work/$name.log" | od -An -tx1 | grep -q 'ff fe'; then
    iconv -f UTF-16 -t UTF-8 "$work/$name.log" >"$work/$name.txt"
  else
    cp "$work/$name.log" "$work/$name.txt" 2>/dev/null || : >"$work/$name.txt"
  fi
}

descriptor_of() { echo "$work/printers/$1/Plugins/Pdf To Image.ini"; }

run_installs() {
  prefix=$(realpath "$1")
  wine=$(pexa_wine_loader "$prefix")
  local bits exe_dir exe_windows printer gs_root win_root dll
  bits=$(cat "$work/bits")
  : >"$work/wine.log"
  exe_dir="$prefix/drive_c/Program Files/PexaPluginPdfToImage"
  exe_windows='C:\Program Files\PexaPluginPdfToImage\PexaPluginPdfToImage.exe'
  port_folders=
  rm -rf "$work/printers"
  for printer in "${printers[@]}"; do
    mkdir -p "$work/printers/$printer"
    port_folders+="${port_folders:+|}$printer=$(pexa_windows_path "$work/printers/$printer")"
  done

  # Nothing of what the plug-in needs: the install still ends and says why.
  # A 64-bit system may hold a Ghostscript of the other width only, which
  # the 64-bit plug-in cannot load: the log names it.
  if [ "$bits" = 64 ]; then
    in_wine reg add 'HKLM\SOFTWARE\GPL Ghostscript\10.04.0' /v GS_DLL /d 'C:\gs\gsdll32.dll' /f \
      /reg:32 >>"$work/wine.log" 2>&1
  fi
  msi bare /i "$(pexa_windows_path "$work/package.msi")"
  check "bare: the program is installed all the same" [ -f "$exe_dir/PexaPluginPdfToImage.exe" ]
  check "bare: the log names the missing $bits-bit Ghostscript" \
    grep -q "PexaPluginPdfToImage: no $bits-bit Ghostscript is installed" "$work/bare.txt"
  check "bare: the log names the missing port component" \
    grep -q 'PexaPluginPdfToImage: the Quillora port component (PexaPort.Port) is not registered' \
    "$work/bare.txt"
  check "bare: the missing parts are properties too" \
    grep -q 'PEXA_GHOSTSCRIPT_MISSING = ' "$work/bare.txt"
  check "bare: the program's own message is in the installer's log, and showed nowhere" \
    grep -q 'PexaPluginPdfToImage: .* message: Cannot load PexaPort' "$work/bare.txt"
  if [ "$bits" = 64 ]; then
    check "bare: the log names the 32-bit Ghostscript that this plug-in cannot use" \
      grep -q 'GPL Ghostscript 10.04.0 is installed for 32-bit programs only; this plug-in needs the 64-bit GPL Ghostscript, or the 32-bit plug-in' \
      "$work/bare.txt"
    in_wine reg delete 'HKLM\SOFTWARE\GPL Ghostscript' /f /reg:32 >>"$work/wine.log" 2>&1
  fi
  msi bare-remove /x "$(pexa_windows_path "$work/package.msi")"
  check "bare-remove: the program is gone" [ ! -e "$exe_dir/PexaPluginPdfToImage.exe" ]

  # The machine as the plug-in expects it.
  pexa_register_test_port "$prefix" "$work/test_port_server.dll" ||
    fail "the test port component cannot be registered"
  in_wine "$work/test_printers.exe" "${printers[@]}" >>"$work/wine.log" 2>&1 ||
    fail "the Quillora printers cannot be added"
  dll=gsdll$bits.dll
  gs_root=$PEXA_BUILD_ROOT/gs-win$bits
  win_root=$(pexa_windows_path "$gs_root")
  if [ -f "$gs_root/$dll" ]; then
    in_wine reg add 'HKLM\SOFTWARE\GPL Ghostscript\10.00.0' /v GS_DLL /d "$win_root\\$dll" /f \
      >>"$work/wine.log" 2>&1
    in_wine reg add 'HKLM\SOFTWARE\GPL Ghostscript\10.00.0' /v GS_LIB \
      /d "$win_root\\bin;$win_root\\lib;$win_root\\fonts" /f >>"$work/wine.log" 2>&1
  else
    fail "no $bits-bit Windows Ghostscript at $gs_root (bash scripts/build.sh gs-win$bits)"
  fi

  msi install /i "$(pexa_windows_path "$work/package.msi")"
  check "install: the program is in Program Files" [ -f "$exe_dir/PexaPluginPdfToImage.exe" ]
  check "install: README.txt and LICENSE.txt beside it" \
    test -f "$exe_dir/README.txt" -a -f "$exe_dir/LICENSE.txt"
  check "install: the log names the Ghostscript found" \
    grep -q "PexaPluginPdfToImage: found GPL Ghostscript 10.00.0 for $bits-bit programs" \
    "$work/install.txt"
  for printer in "${printers[@]}"; do
    check "install: the installer's log has the program's line for $printer" \
      grep -q "PexaPluginPdfToImage: .* install printer=\"$printer\": registered" "$work/install.txt"
    check "install: $printer's descriptor names the installed program" \
      grep -qxF "Path=$exe_windows"$'\r' "$(descriptor_of "$printer")"
    check "install: $printer's registration value" \
      bash -c "$(declare -f in_wine); prefix='$prefix' wine='$wine' in_wine reg query '$settings_key\\$printer' /v 'Pdf To Image' >/dev/null 2>&1"
  done

  # The host starts the descriptor's program with the job.
  local job=$work/job rc=0
  rm -rf "$job"
  mkdir -p "$job"
  cp "$work/sample.pdf" "$job/"
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    timeout 300 "$wine" "$exe_windows" "/PRINTER=${printers[0]}" \
    "/FOLDER=$(pexa_windows_path "$job")" /FILES=sample.pdf </dev/null >>"$work/wine.log" 2>&1 ||
    rc=$?
  check "convert: the installed program ends ($rc)" [ "$rc" -eq 0 ]
  # The emulated machine has no libtiff tools: there the TIFF's header and
  # the program's own log line stand for tiffinfo's word.
  if command -v tiffinfo >/dev/null; then
    check "convert: a G4 TIFF from the real Ghostscript" \
      bash -c "tiffinfo '$job/sample.tif' 2>/dev/null | grep -q 'CCITT Group 4'"
  else
    check "convert: a TIFF from the real Ghostscript" \
      bash -c "head -c 4 '$job/sample.tif' 2>/dev/null | od -An -tx1 | grep -q '49 49 2a 00'"
  fi
  check "convert: the user's log says converted" \
    bash -c "find '$prefix/drive_c/users' -name PexaPluginPdfToImage.log -exec cat {} + |
      grep -q 'entry=\"sample.pdf\": converted to'"

  # A printer's other folder, chosen in the dialog, then a newer package.
  in_wine reg add "$settings_key\\${printers[1]}" /v use-other-folder /t REG_DWORD /d 1 /f \
    >>"$work/wine.log" 2>&1
  in_wine reg add "$settings_key\\${printers[1]}" /v other-folder /d 'C:\TIFF' /f \
    >>"$work/wine.log" 2>&1
  local newer
  newer=$(find "$work/newer" -name '*.msi' -print -quit)
  msi upgrade /i "$(pexa_windows_path "$newer")"
  local old_code
  old_code=$(sed -n 's/^Property(S): ProductCode = //p' "$work/install.txt" | tr -d '\r' | head -n 1)
  # The server writes its registry out some 30 s after a change: the file
  # may still hold what msiexec has just removed.
  check "upgrade: the older product ($old_code) is removed" \
    bash -c "for _ in \$(seq 45); do grep -qi '${old_code//[\{\}]/}' '$prefix/system.reg' || exit 0; sleep 1; done; exit 1"
  for printer in "${printers[@]}"; do
    check "upgrade: $printer keeps its descriptor" test -f "$(descriptor_of "$printer")"
  done
  check "upgrade: ${printers[1]} keeps its other folder" \
    bash -c "$(declare -f in_wine); prefix='$prefix' wine='$wine' in_wine reg query '$settings_key\\${printers[1]}' /v other-folder 2>/dev/null | grep -q 'C:\\\\TIFF'"

  msi remove /x "$(pexa_windows_path "$newer")"
  check "remove: the program is gone" [ ! -e "$exe_dir/PexaPluginPdfToImage.exe" ]
  for printer in "${printers[@]}"; do
    check "remove: $printer's descriptor is gone" [ ! -e "$(descriptor_of "$printer")" ]
  done
  check "remove: ${printers[1]}'s settings stay" \
    bash -c "$(declare -f in_wine); prefix='$prefix' wine='$wine' in_wine reg query '$settings_key\\${printers[1]}' /v use-other-folder >/dev/null 2>&1"
  WINEPREFIX=$prefix "$PEXA_WINESERVER" -k >/dev/null 2>&1 || true
}

case ${1:-} in
  --prepare)
    [ $# -eq 4 ] || usage
    work=$(realpath -m "$4")
    prepare "$(realpath "$2")" "$(realpath "$3")"
    ;;
  --run)
    if [ $# -ne 3 ] || [ ! -f "$2/bits" ]; then usage; fi
    work=$(realpath "$2")
    run_installs "$3"
    ;;
  *)
    [ $# -eq 3 ] || usage
    work=$(dirname "$(realpath -m "$3")")/msi
    build=$(realpath "$1")
    prepare "$build" "$(realpath "$2")"
    arch=win64
    [ "$(cat "$work/bits")" = 32 ] && arch=win32
    rm -rf "$3"
    if "$PEXA_ROOT/scripts/wine_prefix" "$3" "$arch" >>"$work/wine.log" 2>&1; then
      run_installs "$3"
    else
      fail "no Wine prefix at $3"
    fi
    ;;
esac
echo "check_msi: $passed passed, $failed failed (logs in ${work#"$PEXA_ROOT"/})"
[ "$failed" -eq 0 ]
