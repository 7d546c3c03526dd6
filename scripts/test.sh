#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds and tests everything, one stage after another:
#   lint    clang-format over the tracked C++ files, shellcheck over the scripts
#   native  Debug build, warnings as errors, the suite with ctest -j2
#   asan    the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   win64   x86_64 cross build, the suite under 64-bit Wine (ctest -j1: one
#           registry), the code-page run, real conversions by its program
#           with the 64-bit Ghostscript built from Debian's source
#           (check_win32_conversion.sh, with the crash and hang jobs), and
#           its x64 installer package installed, used, upgraded and removed
#           under 64-bit Wine (check_msi.sh)
#   win32   i686 build, the product (Release): the ZIP archive checked by
#           check_product.sh, the suite under 32-bit Wine, the code-page
#           run, real conversions by the archive's program with the
#           32-bit Ghostscript, and the x86 installer package's checks.
#           Where this machine runs no 32-bit code, or PEXA_WIN32_ROAD=vm,
#           the suite (each test program once), the code-page run, the
#           conversions and the package's installs run in the emulated
#           machine of scripts/win32_vm (PEXA_WIN32_ROAD=wine: under Wine
#           here, or the stage fails)
#   package the Debian package, installed, used, reinstalled and purged on this
#           machine by check_package.sh (root), and checked by lintian
#   fuzz    the libFuzzer targets (clang, ASan, UBSan), PEXA_FUZZ_SECONDS (40) each,
#           PEXA_JOBS of them at once
# scripts/test.sh [STAGE...] runs only the stages named. A failing stage does
# not stop the others; the exit status is non-zero if any failed. The last
# line is "N passed, N failed" over all the ctest runs, where a stage that
# failed outside ctest (lint, build, checks) counts as one failure. A test
# program that Wine failed to start (scripts/wine_run) and that passed on
# its second run is "restarted: N" in its stage's line, and what Wine said
# is in build/<stage>/wine_restarts.log.
# shellcheck disable=SC2317  # the stage_ functions are called by name
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${PEXA_STAGES[@]}")

summary=()
total_passed=0 total_failed=0 total_skipped=0 any_failed=0
wine_prefix_dir=

stop_wineserver() {
  if [ -n "$wine_prefix_dir" ]; then
    WINEPREFIX=$wine_prefix_dir "$PEXA_WINESERVER" -k >/dev/null 2>&1 || true
    wine_prefix_dir=
  fi
}
trap stop_wineserver EXIT

# The C++ files to format: git's list, so that a file nobody committed is
# not held against the tree; a copy that is no checkout has only find's.
lint_sources() {
  local top
  top=$(git -C "$PEXA_ROOT" rev-parse --show-toplevel 2>/dev/null) || top=
  if [ "$top" = "$(cd "$PEXA_ROOT" && pwd -P)" ]; then
    git -C "$PEXA_ROOT" ls-files -z -- '*.cpp' '*.h'
  else
    (cd "$PEXA_ROOT" && find . \( -path ./build -o -path ./.git \) -prune -o \
      -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
  fi
}

stage_lint() {
  local log=$PEXA_BUILD_ROOT/lint/lint.log tool listed=() sources=() path failed=()
  mkdir -p "${log%/*}"
  : >"$log"
  for tool in clang-format shellcheck; do
    command -v "$tool" >/dev/null || { note="$tool is not installed"; return 1; }
  done
  mapfile -d '' -t listed < <(lint_sources)
  # A file deleted but not yet committed is still in git's list.
  for path in "${listed[@]}"; do
    [ -f "$PEXA_ROOT/$path" ] && sources+=("$path")
  done
  if [ ${#sources[@]} -eq 0 ]; then
    note="no C++ files found under $PEXA_ROOT"
    return 1
  fi
  pexa_log "clang-format: ${#sources[@]} files" | tee -a "$log"
  (cd "$PEXA_ROOT" && clang-format --dry-run --Werror -- "${sources[@]}") 2>&1 | tee -a "$log" ||
    failed+=(clang-format)
  pexa_log "shellcheck" | tee -a "$log"
  # -x: a script is checked together with the lib.sh it sources.
  (cd "$PEXA_ROOT" &&
    shellcheck -x scripts/*.sh scripts/wine_prefix scripts/wine_run scripts/win32_vm .ci/run \
      bench/*.sh \
      tests/scripts/*.sh packaging/register_ghostscript.sh \
      packaging/debian/postinst packaging/debian/prerm packaging/debian/postrm) 2>&1 |
    tee -a "$log" || failed+=(shellcheck)
  if [ ${#failed[@]} -gt 0 ]; then
    note="findings: ${failed[*]}"
    return 1
  fi
  note="clean"
}

stage_native() {
  pexa_build native || { note="build failed"; return 1; }
  pexa_ctest "$PEXA_BUILD_ROOT/native" "$PEXA_JOBS"
}

stage_asan() {
  pexa_build asan || { note="build failed"; return 1; }
  # A leak fails its test too; an undefined-behaviour report stops the test
  # and says where it happened.
  pexa_ctest "$PEXA_BUILD_ROOT/asan" "$PEXA_JOBS" \
    ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "LSAN_OPTIONS=suppressions=$PEXA_ROOT/tests/lsan_suppressions.txt"
}

stage_win64() {
  pexa_build win64 || { note="build failed"; return 1; }
  # The Windows files against the links of the Windows build: the native
  # suite checks the same rule against its own.
  python3 "$PEXA_ROOT/scripts/check_includes.py" "$PEXA_BUILD_ROOT/win64/target_graph.tsv" \
    "$PEXA_ROOT" || { note="include rule broken by a Windows file"; return 1; }
  local prefix=$PEXA_BUILD_ROOT/win64/wineprefix rc=0
  pexa_log "Wine prefix $prefix"
  "$PEXA_ROOT/scripts/wine_prefix" "$prefix" || { note="no Wine prefix"; return 1; }
  wine_prefix_dir=$prefix
  pexa_register_test_port "$prefix" "$PEXA_BUILD_ROOT/win64/tests/host/test_port_server.dll" ||
    { note="test port server not registered"; return 1; }
  pexa_ctest "$PEXA_BUILD_ROOT/win64" 1 || rc=$?
  # Paths in the ANSI code pages that break byte-wise path code: 932
  # (double-byte characters ending in the byte of "\") and 1252 ("€").
  pexa_log "file-system tests in code pages 932 and 1252"
  local locales=$PEXA_BUILD_ROOT/win64/wine_locale_test.log
  if ! bash "$PEXA_ROOT/scripts/wine_locale_test.sh" "$PEXA_BUILD_ROOT/win64" "$prefix" 2>&1 |
    tee "$locales"; then
    note="code-page tests failed, see ${locales#"$PEXA_ROOT"/}"
    PEXA_FAILED=$((PEXA_FAILED + 1))
    rc=1
  fi
  # The Windows conversion with a real Ghostscript: the 64-bit library,
  # built from Debian's source (cached after the first build), under the
  # same Wine, with the crash and hang jobs. (Its 32-bit twin runs in stage
  # win32.)
  pexa_log "conversions by the x86_64 program with a real Ghostscript under Wine"
  local checks=$PEXA_BUILD_ROOT/win64/check_win32_conversion.log
  wait_for_gs || true  # its failure is the conversions' first line
  if ! PEXA_FAKE_GSAPI=$PEXA_BUILD_ROOT/win64/tests/convert/fake_gsapi.dll \
    bash "$PEXA_ROOT/scripts/check_win32_conversion.sh" "$prefix" \
    "$PEXA_BUILD_ROOT/win64/app/PexaPluginPdfToImage.exe" 2>&1 | tee "$checks"; then
    note="conversion checks failed, see ${checks#"$PEXA_ROOT"/}"
    PEXA_FAILED=$((PEXA_FAILED + 1))
    rc=1
  fi
  stop_wineserver
  # The x64 installer package, in a prefix of its own: its first install
  # meets a machine without the port component.
  pexa_log "x64 installer package under 64-bit Wine"
  local msi_log=$PEXA_BUILD_ROOT/win64/check_msi.log package
  if ! pexa_cpack win64 ZIP ||
    ! package=$(bash "$PEXA_ROOT/scripts/make_msi.sh" "$PEXA_BUILD_ROOT/win64" "$PEXA_PACKAGE_FILE") ||
    ! bash "$PEXA_ROOT/scripts/check_msi.sh" "$PEXA_BUILD_ROOT/win64" "$package" \
      "$PEXA_BUILD_ROOT/win64/msi-prefix" 2>&1 | tee "$msi_log"; then
    note="${note:+$note; }installer package checks failed, see ${msi_log#"$PEXA_ROOT"/}"
    PEXA_FAILED=$((PEXA_FAILED + 1))
    rc=1
  fi
  return "$rc"
}

# run_checks LOG NOTE COMMAND...: runs a check script, its output shown and
# kept in LOG; on success the stage's note is NOTE.
run_checks() {
  local log=$1 ok_note=$2
  shift 2
  if "$@" 2>&1 | tee "$log"; then
    note=$ok_note
    return 0
  fi
  note="checks failed, see ${log#"$PEXA_ROOT"/}"
  return 1
}

# The i686 build is the product: Release, warnings as errors, and its own
# suite run under a 32-bit Wine prefix, next to the checks on the program
# that the archive ships.
stage_win32() {
  local dir=$PEXA_BUILD_ROOT/win32 archive exe rc=0 failed=()
  local prefix=$PEXA_BUILD_ROOT/win32/wineprefix
  # The logs that both roads write: none of them may be the other road's.
  rm -f "$dir/ctest.log" "$dir/wine_locale_test.log" "$dir/check_win32_conversion.log" \
    "$dir/check_msi.log"
  if [ "$win32_road" = wine ] && [ "$runs_32_bit" -eq 0 ]; then
    note="PEXA_WIN32_ROAD=wine, but this machine runs no 32-bit code"
    return 1
  fi
  pexa_build win32 || { note="build failed"; return 1; }
  pexa_log "Windows archive"
  rm -rf "$dir/unpacked"
  pexa_cpack win32 ZIP || { note="no archive"; return 1; }
  archive=$PEXA_PACKAGE_FILE
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.extractall(sys.argv[2]);
print("\n".join(sorted(z.namelist())))' "$archive" "$dir/unpacked" ||
    { note="archive unreadable"; return 1; }
  exe=$(find "$dir/unpacked" -name PexaPluginPdfToImage.exe -print -quit)
  if [ -z "$exe" ] || [ -z "$(find "$dir/unpacked" -name README.txt -print -quit)" ] ||
    [ -z "$(find "$dir/unpacked" -name LICENSE.txt -print -quit)" ]; then
    note="archive lacks the program, its README.txt or its LICENSE.txt"
    return 1
  fi

  pexa_log "x86 installer package"
  local package
  package=$(bash "$PEXA_ROOT/scripts/make_msi.sh" "$dir" "$archive") ||
    { note="no installer package"; return 1; }
  echo "$package"

  pexa_log "product checks (the archive's program)"
  run_checks "$dir/check_product.log" "ok" \
    bash "$PEXA_ROOT/scripts/check_product.sh" "$dir" "$exe" || { rc=1; failed+=("product checks"); }

  # A machine whose kernel runs no 32-bit program (IA32 emulation off, as
  # under some hypervisors) runs them in an emulated one.
  if [ "$win32_road" = vm ]; then
    win32_in_vm "$dir" "$exe" "$package" || { rc=1; failed+=("${vm_failed[@]}"); }
    if [ "$rc" -eq 0 ]; then
      note="in the emulated machine: suite, code pages, conversions and installer package passed on ${archive##*/}"
    else
      note="failed: ${failed[*]} (logs in ${dir#"$PEXA_ROOT"/})"
    fi
    return "$rc"
  fi

  pexa_log "32-bit Wine prefix $prefix"
  if ! "$PEXA_ROOT/scripts/wine_prefix" "$prefix" win32; then
    failed+=("no 32-bit Wine prefix")
    note="failed: ${failed[*]}"
    return 1
  fi
  wine_prefix_dir=$prefix
  if pexa_register_test_port "$prefix" "$dir/tests/host/test_port_server.dll"; then
    pexa_ctest "$dir" 1 || { rc=1; failed+=("the suite"); }
  else
    rc=1
    failed+=("test port server not registered")
  fi
  # The product's own names and text from Windows in the code pages whose
  # characters it must not replace (932 to 1252), as on the emulated road.
  pexa_log "the i686 code-page tests under 32-bit Wine"
  run_checks "$dir/wine_locale_test.log" "ok" \
    bash "$PEXA_ROOT/scripts/wine_locale_test.sh" "$dir" "$prefix" ||
    { rc=1; failed+=("code-page tests"); }
  pexa_log "conversions by the archive's program under 32-bit Wine"
  wait_for_gs || true  # its failure is the conversions' first line
  run_checks "$dir/check_win32_conversion.log" "ok" \
    env PEXA_FAKE_GSAPI="$dir/tests/convert/fake_gsapi.dll" \
    bash "$PEXA_ROOT/scripts/check_win32_conversion.sh" "$prefix" "$exe" ||
    { rc=1; failed+=("conversion checks"); }
  stop_wineserver
  pexa_log "x86 installer package under 32-bit Wine"
  run_checks "$dir/check_msi.log" "ok" \
    bash "$PEXA_ROOT/scripts/check_msi.sh" "$dir" "$package" "$dir/msi-prefix" ||
    { rc=1; failed+=("installer package checks"); }
  if [ "$rc" -eq 0 ]; then
    note="suite under 32-bit Wine and checks passed on ${archive##*/} and ${package##*/}"
  else
    note="failed: ${failed[*]} (logs in ${dir#"$PEXA_ROOT"/})"
  fi
  return "$rc"
}

# win32_in_vm DIR EXE PACKAGE: the i686 suite (each test program once,
# results in DIR/ctest.xml), the code-page run, the conversions by EXE and
# the installs of PACKAGE, in the emulated machine; the Windows
# Ghostscript, gs's references, the package's tables and the comparisons
# here. Sets vm_failed to what failed.
win32_in_vm() {
  local dir=$1 exe=$2 package=$3 vm=$1/vm status=0 counts
  vm_failed=()
  rm -rf "$vm"
  mkdir -p "$vm"
  find "$dir/tests" -name '*_test.exe' | sort >"$vm/executables"
  pexa_log "the 32-bit Ghostscript, the PDFs and gs's references"
  wait_for_gs || true  # its failure is the preparation's
  if ! bash "$PEXA_ROOT/scripts/check_win32_conversion.sh" --prepare "$vm/conversion" 32 2>&1 |
    tee "$vm/prepare.log"; then
    vm_failed=("conversions: no 32-bit Ghostscript or references (${vm#"$PEXA_ROOT"/}/prepare.log)")
    return 1
  fi
  if ! bash "$PEXA_ROOT/scripts/check_msi.sh" --prepare "$dir" "$package" "$vm/msi" 2>&1 |
    tee "$vm/msi-prepare.log"; then
    vm_failed=("installer package: its tables or the newer package (${vm#"$PEXA_ROOT"/}/msi-prepare.log)")
    return 1
  fi
  wait_for_image || { vm_failed=("no emulated machine (${image_log#"$PEXA_ROOT"/})"); return 1; }
  pexa_log "in the emulated machine: the i686 suite, the code pages, the conversions"
  "$PEXA_ROOT/scripts/win32_vm" run "$vm" "$PEXA_ROOT/scripts/win32_guest.sh" "$dir" "$vm" "$exe" ||
    status=$?
  # Counted and shown with the Wine road's.
  if [ -d "$vm/wine_restarts" ]; then
    mkdir -p "$PEXA_WINE_RESTARTS"
    mv "$vm/wine_restarts"/* "$PEXA_WINE_RESTARTS"/ 2>/dev/null || true
  fi
  # What the machine said of its steps, and each test program's end.
  cat "$vm/steps" "$vm/gtest/status" 2>/dev/null
  if [ "$status" -ge 124 ] || [ ! -s "$vm/gtest/status" ]; then
    vm_failed=("the emulated machine (status $status, ${vm#"$PEXA_ROOT"/}/console.log)")
    tail -n 30 "$vm/console.log"
  fi
  python3 "$PEXA_ROOT/scripts/gtest_junit.py" "$vm/executables" "$vm/gtest" "$dir/ctest.xml" &&
    counts=$(python3 "$PEXA_ROOT/scripts/junit_counts.py" "$dir/ctest.xml") || counts="0 1 0"
  read -r PEXA_PASSED PEXA_FAILED PEXA_SKIPPED <<<"$counts"
  echo "i686 suite: $PEXA_PASSED passed, $PEXA_FAILED failed, $PEXA_SKIPPED skipped"
  [ "$PEXA_FAILED" -eq 0 ] && [ "$PEXA_PASSED" -gt 0 ] || vm_failed+=("the suite")
  # Under the names that the Wine road gives them.
  cp "$vm/locale.log" "$dir/wine_locale_test.log" 2>/dev/null && cat "$dir/wine_locale_test.log"
  grep -qx 'code-pages 0' "$vm/steps" 2>/dev/null || vm_failed+=("code-page run")
  # The conversions: the machine's checks, then the TIFFs against gs's.
  {
    cat "$vm/conversion/run.log" 2>/dev/null || echo "FAIL: the conversions did not run"
    bash "$PEXA_ROOT/scripts/check_win32_conversion.sh" --compare "$vm/conversion"
  } 2>&1 | tee "$dir/check_win32_conversion.log"
  if grep -q '^FAIL' "$dir/check_win32_conversion.log" ||
    ! grep -qx 'conversions 0' "$vm/steps" 2>/dev/null; then
    vm_failed+=("conversions (${dir#"$PEXA_ROOT"/}/check_win32_conversion.log)")
  fi
  { cat "$vm/msi/run.log" 2>/dev/null || echo "FAIL: the installer package's checks did not run"; } |
    tee "$dir/check_msi.log"
  if ! grep -qx 'msi 0' "$vm/steps" 2>/dev/null; then
    vm_failed+=("installer package (${dir#"$PEXA_ROOT"/}/check_msi.log)")
  fi
  [ ${#vm_failed[@]} -eq 0 ]
}

stage_package() {
  local dir=$PEXA_BUILD_ROOT/package deb
  pexa_build package || { note="build failed"; return 1; }
  pexa_log "Debian package"
  pexa_cpack package DEB || { note="no package"; return 1; }
  deb=$PEXA_PACKAGE_FILE
  dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
  run_checks "$dir/check_package.log" "${deb##*/} installed, used, reinstalled, purged" \
    bash "$PEXA_ROOT/scripts/check_package.sh" "$deb" "$dir/tools/pexareg"
}

stage_fuzz() {
  pexa_build fuzz || { note="build failed"; return 1; }
  pexa_log "fuzz targets, ${PEXA_FUZZ_SECONDS:-40} s each"
  local rc=0 line
  bash "$PEXA_ROOT/scripts/fuzz.sh" "$PEXA_BUILD_ROOT/fuzz" "${PEXA_FUZZ_SECONDS:-40}" |
    tee "$PEXA_BUILD_ROOT/fuzz/fuzz.log" || rc=1
  line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed$' "$PEXA_BUILD_ROOT/fuzz/fuzz.log" || true)
  PEXA_PASSED=$(sed -E 's/^fuzz: ([0-9]+) passed.*/\1/' <<<"${line:-fuzz: 0 passed}")
  PEXA_FAILED=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"${line:-x 0 failed}")
  [ "$rc" -eq 0 ] && note="no finding" || note="findings in build/fuzz/findings"
  return "$rc"
}

for stage in "${stages[@]}"; do
  if ! pexa_in "$stage" "${PEXA_STAGES[@]}"; then
    echo "unknown stage '$stage' (known: ${PEXA_STAGES[*]})" >&2
    exit 2
  fi
done

# The road of the i686 suite: under this machine's 32-bit Wine, or in the
# emulated machine, which is the only one where this machine runs no 32-bit
# code. PEXA_WIN32_ROAD=vm takes it anywhere: on a machine that could take
# the other, it would never be taken, nor seen to break.
runs_32_bit=0
"$PEXA_WINE32" --version >/dev/null 2>&1 && runs_32_bit=1
win32_road=${PEXA_WIN32_ROAD:-}
case $win32_road in
  vm | wine) ;;
  '') if [ "$runs_32_bit" -eq 1 ]; then win32_road=wine; else win32_road=vm; fi ;;
  *)
    echo "PEXA_WIN32_ROAD is '$win32_road'; it is vm, wine or unset (what this machine can do)" >&2
    exit 2
    ;;
esac

# The emulated machine's image is mostly downloads and unpacking: it is made
# in the background, beside the first stages' compiling.
image_pid='' image_log=$PEXA_BUILD_ROOT/win32_vm_image.log
if pexa_in win32 "${stages[@]}" && [ "$win32_road" = vm ]; then
  mkdir -p "$PEXA_BUILD_ROOT"
  pexa_log "making the emulated machine's image in the background (${image_log#"$PEXA_ROOT"/})"
  "$PEXA_ROOT/scripts/win32_vm" image >"$image_log" 2>&1 </dev/null &
  image_pid=$!
fi
wait_for_image() {
  local rc=0
  [ -n "$image_pid" ] || return 0
  pexa_log "waiting for the emulated machine's image"
  wait "$image_pid" || rc=$?
  image_pid=
  cat "$image_log"
  return "$rc"
}

# The Windows Ghostscript, both widths (about 5 minutes of compiling each
# where no cache has them), is built in the background too. The conversions
# of either Windows stage wait for both (wait_for_gs): each width's checks
# load the other's library once, to see it refused.
gs_pid='' gs_log=$PEXA_BUILD_ROOT/gs_win_background.log
if pexa_in win64 "${stages[@]}" || pexa_in win32 "${stages[@]}"; then
  mkdir -p "$PEXA_BUILD_ROOT"
  pexa_log "building the Windows Ghostscript in the background (${gs_log#"$PEXA_ROOT"/})"
  (
    rc=0
    for arch in x86_64 i686; do
      nice -n 10 bash "$PEXA_ROOT/scripts/build_gs_win32.sh" "$arch" || rc=1
    done
    exit "$rc"
  ) >"$gs_log" 2>&1 </dev/null &
  gs_pid=$!
fi
wait_for_gs() {
  local rc=0
  [ -n "$gs_pid" ] || return 0
  pexa_log "waiting for the Windows Ghostscript"
  wait "$gs_pid" || rc=$?
  gs_pid=
  cat "$gs_log"
  return "$rc"
}

for stage in "${stages[@]}"; do
  pexa_log "stage $stage"
  PEXA_PASSED=0 PEXA_FAILED=0 PEXA_SKIPPED=0 PEXA_BUILD_SECONDS=0 note=
  start=$SECONDS
  restarts=$PEXA_BUILD_ROOT/$stage/wine_restarts
  rm -rf "$restarts" "$restarts.log"
  # Exported for scripts/wine_run, which every Wine test program runs by.
  if PEXA_WINE_RESTARTS=$restarts "stage_$stage"; then result=ok; else result=FAILED; any_failed=1; fi
  elapsed=$((SECONDS - start))
  restarted=$(find "$restarts" -type f 2>/dev/null | wc -l)
  if [ "$restarted" -gt 0 ]; then
    pexa_log "restarted: $restarted (test programs that Wine failed to start the first time)" |
      tee "$restarts.log"
    find "$restarts" -type f -exec cat {} + | tee -a "$restarts.log"
    note="${note:+$note; }restarted: $restarted (${restarts#"$PEXA_ROOT"/}.log)"
  fi
  if [ $result = FAILED ] && [ "$PEXA_FAILED" -eq 0 ]; then
    # Failed before or beside ctest: count it, so the total cannot read clean.
    PEXA_FAILED=1
    [ -n "$note" ] || note="ctest failed"
  fi
  total_passed=$((total_passed + PEXA_PASSED))
  total_failed=$((total_failed + PEXA_FAILED))
  total_skipped=$((total_skipped + PEXA_SKIPPED))
  summary+=("$(printf '%-7s %-6s %2dm%02ds (build %2dm%02ds)  %4d passed %4d failed %4d skipped  %s' \
    "$stage" "$result" $((elapsed / 60)) $((elapsed % 60)) \
    $((PEXA_BUILD_SECONDS / 60)) $((PEXA_BUILD_SECONDS % 60)) \
    "$PEXA_PASSED" "$PEXA_FAILED" "$PEXA_SKIPPED" "$note")")
done

pexa_log "summary (logs: build/<stage>/*.log, test results: build/<stage>/ctest.xml)"
printf '%s\n' "${summary[@]}"
echo "total time $((SECONDS / 60))m$((SECONDS % 60))s"
if [ "$total_skipped" -gt 0 ]; then
  echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
else
  echo "$total_passed passed, $total_failed failed"
fi
exit $any_failed
