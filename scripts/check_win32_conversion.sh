#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Converts real PDFs with the Windows program under Wine, through a real
# Windows Ghostscript built from Debian's source (build_gs_win32.sh), and
# compares its TIFFs with those of Debian's own gs command line:
#   scripts/check_win32_conversion.sh PREFIX EXE
# PREFIX is a prefix made by `scripts/wine_prefix PREFIX [win32]`, EXE the
# PexaPluginPdfToImage.exe of the same width: the i686 product and the
# 32-bit library in a 32-bit prefix, the x86_64 build and the 64-bit
# library in a 64-bit one. The library is registered in the
# prefix as the Windows installer does it. The documents are the sample job
# (samples/*.ps) and tests/data/win32_conversion/*.ps, turned into PDFs here
# by Debian's gs. A third job runs in code page 932 (Wine takes it from the
# Unix locale ja_JP.UTF-8): one of those PDFs under a Japanese name, in a
# Japanese-named folder, both with characters whose second byte is that of
# "\" (ソ is 83 5C, 表 is 95 5C), the names the program hands the library
# in that code page. Work files and logs go to PREFIX's parent folder, in
# conversion/ (wine.log: Wine's output; gs.log: the reference runs).
#
# Where Wine runs elsewhere (the i686 product in scripts/win32_vm), the
# three steps run apart, on one WORK folder that both sides see at the same
# path:
#   check_win32_conversion.sh --prepare WORK 32|64   the library, the PDFs
#                                                    and gs's references
#   check_win32_conversion.sh --run WORK PREFIX EXE  the program's jobs
#   check_win32_conversion.sh --compare WORK         the TIFFs against them
# With PEXA_FAKE_GSAPI naming the build's stand-in interpreter library
# (tests/convert/fake_gsapi.dll, of the same width), the program also meets
# an interpreter that crashes and one that never ends a page: each job must
# end by itself, show nothing, and log that file and every entry after it.
# Prints one ok/FAIL line a check; exits 0 when all pass, 1 otherwise, 2 on
# bad usage.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"

usage() {
  echo "usage: check_win32_conversion.sh PREFIX EXE (PREFIX made by scripts/wine_prefix)" >&2
  echo "       check_win32_conversion.sh --prepare WORK 32|64 | --run WORK PREFIX EXE | --compare WORK" >&2
  exit 2
}
# Two builds' font rasterisers may round a glyph's edge differently; more
# than this fraction of a page's pixels is a different picture.
max_diff=0.001
# A run that shows a window waits for a click forever: it is cut here.
run_timeout=${PEXA_CONVERSION_TIMEOUT:-600}
failed=0 passed=0
# The code-page job's folder (under jobs/, its PDFs under pdf/) and its file.
cp932_job=ルートソ表
cp932_file=表ソ

ok() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() {  # check TEXT COMMAND...: ok when the command succeeds
  local text=$1
  shift
  if "$@"; then ok "$text"; else fail "$text"; fi
}
finish() {
  echo "logs: ${wine_log#"$PEXA_ROOT"/}, ${gs_log#"$PEXA_ROOT"/}"
  [ "$failed" -eq 0 ]
  exit $?
}
in_wine() { env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= "$wine" "$@"; }

# set_work DIR: the folder of one check and its logs.
set_work() {
  work=$1
  wine_log=$work/wine.log
  gs_log=$work/gs.log
}

# prepare BITS: the library, the PDFs made by Debian's gs from the
# documents, and gs's own TIFF of each, all in $work.
prepare() {
  local bits=$1 arch ps name
  case $bits in 32) arch=i686 ;; 64) arch=x86_64 ;; *) usage ;; esac
  rm -rf "$work"
  mkdir -p "$work/pdf/sample" "$work/pdf/own" "$work/reference"
  : >"$gs_log"
  echo "$bits" >"$work/bits"
  if bash "$PEXA_ROOT/scripts/build_gs_win32.sh" "$arch" </dev/null; then
    ok "$bits-bit Windows Ghostscript built from Debian's source"
  else
    fail "$bits-bit Windows Ghostscript could not be built (build/gs-win$bits/build.log)"
    return 1
  fi
  for ps in "$PEXA_ROOT"/samples/*.ps "$PEXA_ROOT"/tests/data/win32_conversion/*.ps; do
    name=$(basename "$ps" .ps)
    local job=own
    [[ $ps == "$PEXA_ROOT"/samples/* ]] && job=sample
    if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/pdf/$job/$name.pdf" "$ps" \
      </dev/null >>"$gs_log" 2>&1; then
      fail "gs cannot make a PDF of $ps"
      return 1
    fi
    if ! gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r300 \
      "-sOutputFile=$work/reference/$name.tif" -f "$work/pdf/$job/$name.pdf" \
      </dev/null >>"$gs_log" 2>&1; then
      fail "Debian's gs cannot convert $name.pdf (see $gs_log)"
      return 1
    fi
  done
  # Two pages, so that a library that stops after the first shows.
  mkdir -p "$work/pdf/$cp932_job"
  cp "$work/pdf/own/fonts.pdf" "$work/pdf/$cp932_job/$cp932_file.pdf"
  cp "$work/reference/fonts.tif" "$work/reference/$cp932_file.tif"
}

# visible_windows TRACE: the lines of a +win trace where a window is made
# with WS_VISIBLE (0x10000000) or shown (a command other than SW_HIDE).
visible_windows() {
  local line
  while IFS= read -r line; do
    if [[ $line =~ style=([0-9a-fA-F]{8}) ]]; then
      if (((16#${BASH_REMATCH[1]} & 0x10000000) != 0)); then echo "$line"; fi
    elif [[ $line =~ cmd=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ne 0 ]; then
      echo "$line"
    fi
  done < <(grep -E 'trace:win:.*(style=|cmd=)' "$1")
}

# run_job NAME [VAR=VALUE...]: one print job of the program on copies of the
# PDFs of $work/pdf/NAME, in a folder of its own, where its TIFFs land too;
# the variables given are added to Wine's environment.
run_job() {
  local name=$1 job=$work/jobs/$1 pdfs=() rc=0 list before after pdf
  shift
  mkdir -p "$job"
  for pdf in "$work/pdf/$name"/*.pdf; do
    cp "$pdf" "$job/"
    pdfs+=("$(basename "$pdf")")
  done
  before=$(cd "$job" && sha256sum -- "${pdfs[@]}")
  list=$(IFS='|'; echo "${pdfs[*]}")
  echo "==== job $name: $(basename "$exe") /PRINTER=Sample /FOLDER=$(pexa_windows_path "$job") /FILES=$list" \
    >>"$wine_log"
  # +win traces each window made and shown; err+all keeps Wine's failures.
  env WINEPREFIX="$prefix" WINEDEBUG=-all,err+all,trace+win WINEDLLOVERRIDES=mscoree,mshtml= "$@" \
    timeout "$run_timeout" "$wine" "$exe" /PRINTER=Sample "/FOLDER=$(pexa_windows_path "$job")" \
    "/FILES=$list" </dev/null >"$work/$name.wine.log" 2>&1 || rc=$?
  # The trace is large; the log keeps Wine's errors and the windows' lines.
  grep -v '^trace:win:' "$work/$name.wine.log" >>"$wine_log" || true
  if [ "$rc" -eq 0 ]; then
    ok "job $name: the program exits 0"
  elif [ "$rc" -eq 124 ]; then
    fail "job $name: the program did not end within $run_timeout s (a window waiting?)"
  else
    fail "job $name: the program exits $rc"
  fi
  local shown
  shown=$(visible_windows "$work/$name.wine.log")
  grep -E 'trace:win:.*(style=|cmd=)' "$work/$name.wine.log" >>"$wine_log" || true
  rm -f "$work/$name.wine.log"
  if [ -z "$shown" ]; then
    ok "job $name: no window shown"
  else
    fail "job $name: a window was shown: $(head -n 1 <<<"$shown")"
  fi
  after=$(cd "$job" && sha256sum -- "${pdfs[@]}")
  check "job $name: the input PDFs are unchanged" [ "$before" = "$after" ]

  # Only the inputs and one TIFF each: no staged or temporary file left.
  local expected actual
  expected=$(for pdf in "${pdfs[@]}"; do echo "$pdf"; echo "${pdf%.pdf}.tif"; done | sort)
  actual=$(cd "$job" && find . -mindepth 1 -printf '%P\n' | sort)
  check "job $name: only the inputs and their TIFFs in the folder" [ "$expected" = "$actual" ]
  if [ "$expected" != "$actual" ]; then
    echo "  expected: $(echo "$expected" | tr '\n' ' ')"
    echo "  found:    $(echo "$actual" | tr '\n' ' ')"
  fi
}

# run_jobs PREFIX EXE: the library registered in the prefix, then the jobs.
run_jobs() {
  prefix=$(realpath "$1")
  exe=$(realpath "$2")
  wine=$(pexa_wine_loader "$prefix")
  local bits dll gs_root win_root
  bits=$(cat "$work/bits")
  dll=gsdll$bits.dll
  gs_root=$PEXA_BUILD_ROOT/gs-win$bits
  win_root=$(pexa_windows_path "$gs_root")
  rm -rf "$work/jobs"
  : >"$wine_log"
  # Registered as the Windows installer does it. GS_LIB names the installer's
  # folders, which need not exist: the init files then come from inside the
  # library. (The source tree's Resource\Init instead loses every glyph under
  # -dSAFER, without an error.)
  local gs_key='HKLM\SOFTWARE\GPL Ghostscript\10.00.0'
  if in_wine reg add "$gs_key" /v GS_DLL /d "$win_root\\$dll" /f >>"$wine_log" 2>&1 &&
    in_wine reg add "$gs_key" /v GS_LIB /d "$win_root\\bin;$win_root\\lib;$win_root\\fonts" /f \
      >>"$wine_log" 2>&1; then
    ok "$dll registered under $gs_key"
  else
    fail "$dll could not be registered under $gs_key (see $wine_log)"
    return 1
  fi
  # Nothing may show: the prefix draws nowhere, and a window that opens
  # anyway is caught by the window trace.
  if in_wine reg query 'HKCU\Software\Wine\Drivers' /v Graphics 2>/dev/null | grep -qi 'null'; then
    ok "the prefix uses the null graphics driver"
  else
    fail "the prefix has a display driver (make it with scripts/wine_prefix)"
  fi
  run_job sample
  run_job own
  run_cp932_job
  if [ -n "${PEXA_FAKE_GSAPI:-}" ]; then hostile_jobs "$(realpath "$PEXA_FAKE_GSAPI")"; fi
  diagnosis_jobs "$bits" "$gs_key"
}

# run_cp932_job: the code-page job under the locale ja_JP.UTF-8: the
# system's where it has one (the emulated machine's image does), else one
# made here. Then nothing may stand beside the jobs' folders: a name cut at
# a trail byte, or read in another code page, lands in a twin of the folder.
run_cp932_job() {
  local locale_env=(LC_ALL=ja_JP.UTF-8) folders expected
  if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    locale_env=("LOCPATH=$work/locales" LC_ALL=ja_JP.UTF-8)
    mkdir -p "$work/locales"
    localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" >>"$wine_log" 2>&1
  fi
  # Without it Wine keeps its default code page, in which the names do not
  # exist: the job would fail for want of a locale, not for the library.
  if [ "$(env "${locale_env[@]}" locale charmap 2>/dev/null)" != UTF-8 ]; then
    fail "job $cp932_job: no ja_JP.UTF-8 locale here (locale -a, localedef), so no code page 932"
    return
  fi
  run_job "$cp932_job" "${locale_env[@]}"
  expected=$(printf '%s\n' sample own "$cp932_job" | sort)
  folders=$(cd "$work/jobs" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | sort)
  check "job $cp932_job: nothing beside the jobs' folders" [ "$expected" = "$folders" ]
  if [ "$expected" != "$folders" ]; then echo "  found: $(echo "$folders" | tr '\n' ' ')"; fi
}

# hostile_job NAME BEHAVIOUR LINE [VAR=VALUE...]: a job of three copies of
# a sample PDF whose second file makes the stand-in interpreter misbehave
# (PEXA_FAKE_GS_CRASH), with the variables given. b.pdf must be logged as
# LINE, and the job must end there: Windows cannot go on in a new image.
hostile_job() {
  local name=$1 behaviour=$2 line=$3 job=$work/hostile/$1 rc=0 log shown start left
  shift 3
  mkdir -p "$job"
  for pdf in a.pdf b.pdf c.pdf; do cp "$(find "$work/pdf/sample" -name '*.pdf' -print -quit)" "$job/$pdf"; done
  find "$prefix/drive_c/users" -name PexaPluginPdfToImage.log -delete 2>/dev/null
  start=$SECONDS
  env WINEPREFIX="$prefix" WINEDEBUG=-all,err+all,trace+win WINEDLLOVERRIDES=mscoree,mshtml= \
    PEXA_FAKE_GS_CRASH="$behaviour" PEXA_FAKE_GS_ONLY_FOR=b.pdf WINEPATH="$fake_dlls" "$@" \
    timeout 120 "$wine" "$exe" /PRINTER=Sample "/FOLDER=$(pexa_windows_path "$job")" \
    "/FILES=a.pdf|b.pdf|c.pdf" </dev/null >"$work/$name.wine.log" 2>&1 || rc=$?
  check "job $name: the run ends by itself ($rc)" [ "$rc" -ne 124 ]
  check "job $name: within seconds of its cause ($((SECONDS - start)) s)" [ $((SECONDS - start)) -lt 30 ]
  shown=$(visible_windows "$work/$name.wine.log")
  check "job $name: no window shown${shown:+: $shown}" [ -z "$shown" ]
  check "job $name: no debugger started" \
    bash -c "! grep -qi 'winedbg\|Unhandled exception' '$work/$name.wine.log'"
  rm -f "$work/$name.wine.log"
  log=$(find "$prefix/drive_c/users" -name PexaPluginPdfToImage.log -exec cat {} + 2>/dev/null)
  check "job $name: a.pdf converted" [ -f "$job/a.tif" ]
  check "job $name: b.pdf logged as $line" grep -q "entry=\"b.pdf\": $line" <<<"$log"
  check "job $name: c.pdf logged as not reached" \
    grep -q 'entry="c.pdf": not converted: the job ended' <<<"$log"
  check "job $name: no TIFF of b.pdf or c.pdf" test ! -e "$job/b.tif" -a ! -e "$job/c.tif"
  # What a writer cut off had written goes too: nothing but the inputs and
  # a.tif holds a byte.
  left=$(find "$job" -type f -size +0 ! -name '?.pdf' ! -name a.tif -printf '%P ')
  check "job $name: nothing of b.pdf kept on disk${left:+: $left}" [ -z "$left" ]
}

# forged_job: a resume value that a caller set means nothing here: every
# entry is converted, and the interpreter never sees it.
forged_job() {
  local job=$work/hostile/forged rc=0
  mkdir -p "$job"
  for pdf in a.pdf b.pdf c.pdf; do cp "$(find "$work/pdf/sample" -name '*.pdf' -print -quit)" "$job/$pdf"; done
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    PEXA_RESUME_JOB='1 c 0 0' PEXA_FAKE_GS_PROBE=1 PEXA_FAKE_GS_LOG="$work/forged.fake.log" \
    WINEPATH="$fake_dlls" timeout 120 "$wine" "$exe" /PRINTER=Sample \
    "/FOLDER=$(pexa_windows_path "$job")" "/FILES=a.pdf|b.pdf|c.pdf" </dev/null >/dev/null 2>&1 ||
    rc=$?
  check "job forged: the run ends normally ($rc)" [ "$rc" -eq 0 ]
  check "job forged: every entry converted" test -f "$job/a.tif" -a -f "$job/b.tif" -a -f "$job/c.tif"
  check "job forged: the interpreter never saw the value" \
    bash -c "! grep -q 'resume=set' '$work/forged.fake.log'"
}

# hostile_jobs LIBRARY: the stand-in registered for this user (which wins
# over the machine's Ghostscript), then taken away again.
hostile_jobs() {
  local library=$1 key='HKCU\Software\Corvane\Quillora'
  # The stand-in's own runtime DLLs lie beside it: found through the PATH.
  fake_dlls=$(pexa_windows_path "$(dirname "$library")")
  local bounds='HKCU\Software\Corvane\Quillora\PdfToImagePlugin'
  {
    in_wine reg add "$key" /v GS_DLL /d "$(pexa_windows_path "$library")" /f
    in_wine reg add "$key" /v GS_LIB /d 'C:\nowhere' /f
  } >>"$wine_log" 2>&1
  hostile_job crash segv "failed: the interpreter crashed"
  hostile_job abort abort "failed: the interpreter crashed"
  hostile_job overflow overflow "failed: the interpreter crashed"
  hostile_job exit exit "failed: the interpreter tried to end the program"
  forged_job
  in_wine reg add "$bounds" /v max-seconds-per-file /t REG_DWORD /d 1 /f >>"$wine_log" 2>&1
  hostile_job hang hang "stopped: past the time allowed for one file, max-seconds-per-file = 1 ("
  hostile_job heap-hang heap-hang "stopped: past the time allowed for one file, max-seconds-per-file = 1 ("
  hostile_job write-on write-on "stopped: past the time allowed for one file, max-seconds-per-file = 1 ("
  {
    in_wine reg delete "$bounds" /v max-seconds-per-file /f
    in_wine reg delete "$key" /v GS_DLL /f
    in_wine reg delete "$key" /v GS_LIB /f
  } >>"$wine_log" 2>&1
}

# diagnosis_job NAME TEXT: a job of one sample PDF that no Ghostscript can
# convert; its log line must give TEXT as the reason, and no TIFF is made.
diagnosis_job() {
  local name=$1 text=$2 job=$work/diagnosis/$1 rc=0 log
  mkdir -p "$job"
  cp "$(find "$work/pdf/sample" -name '*.pdf' -print -quit)" "$job/a.pdf"
  find "$prefix/drive_c/users" -name PexaPluginPdfToImage.log -delete 2>/dev/null
  env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 120 "$wine" \
    "$exe" /PRINTER=Sample "/FOLDER=$(pexa_windows_path "$job")" /FILES=a.pdf </dev/null \
    >>"$wine_log" 2>&1 || rc=$?
  log=$(find "$prefix/drive_c/users" -name PexaPluginPdfToImage.log -exec cat {} + 2>/dev/null)
  check "diagnosis $name: the run ends ($rc), no TIFF" test "$rc" -ne 124 -a ! -e "$job/a.tif"
  # The file's own line, or the job's (entry=""), when no library was found.
  if grep -qF ": not converted: $text" <<<"$log"; then
    ok "diagnosis $name: the log says why"
  else
    fail "diagnosis $name: the log does not say \"$text\": $(grep -F 'not converted' <<<"$log")"
  fi
}

# diagnosis_jobs BITS KEY: the reasons the log gives when no Ghostscript can
# run, each with the library of the machine (under KEY) out of the way or
# one of this user's standing in: a text file, the other width's real
# library, and (where the system has both widths) a Ghostscript that only
# the other width's programs can load.
diagnosis_jobs() {
  local bits=$1 gs_key=$2 other user_key='HKCU\Software\Corvane\Quillora' text_dll library
  other=$((96 - bits))
  text_dll=$work/diagnosis/gsdll$bits.dll
  mkdir -p "$work/diagnosis"
  printf 'GS_DLL names this text file, which is no library.\r\n%.0s' {1..4} >"$text_dll"
  in_wine reg add "$user_key" /v GS_LIB /d 'C:\nowhere' /f >>"$wine_log" 2>&1
  in_wine reg add "$user_key" /v GS_DLL /d "$(pexa_windows_path "$text_dll")" /f >>"$wine_log" 2>&1
  diagnosis_job text "the Ghostscript library \"$(pexa_windows_path "$text_dll")\" cannot be loaded: not a library"
  library=$PEXA_BUILD_ROOT/gs-win$other/gsdll$other.dll
  if [ -f "$library" ]; then
    in_wine reg add "$user_key" /v GS_DLL /d "$(pexa_windows_path "$library")" /f >>"$wine_log" 2>&1
    diagnosis_job other-width "the Ghostscript library \"$(pexa_windows_path "$library")\" cannot be loaded: a $other-bit library, which this $bits-bit program cannot load"
  else
    echo "not run: diagnosis other-width: no $other-bit Ghostscript built here (bash scripts/build.sh gs-win$other)"
  fi
  {
    in_wine reg delete "$user_key" /v GS_DLL /f
    in_wine reg delete "$user_key" /v GS_LIB /f
  } >>"$wine_log" 2>&1
  # A 32-bit prefix has one registry view; a 64-bit one has both.
  if [ "$bits" = 64 ]; then
    local dll_value lib_value
    dll_value=$(in_wine reg query "$gs_key" /v GS_DLL 2>/dev/null | sed -n 's/.*REG_SZ *//p' | tr -d '\r')
    lib_value=$(in_wine reg query "$gs_key" /v GS_LIB 2>/dev/null | sed -n 's/.*REG_SZ *//p' | tr -d '\r')
    {
      in_wine reg delete "$gs_key" /f
      in_wine reg add "$gs_key" /v GS_DLL /d 'C:\gs\gsdll32.dll' /f /reg:32
    } >>"$wine_log" 2>&1
    diagnosis_job other-side "no Ghostscript library found: Ghostscript ${gs_key##*\\} is installed for 32-bit programs only; this plug-in needs the 64-bit GPL Ghostscript, or the 32-bit plug-in"
    {
      in_wine reg delete "$gs_key" /f /reg:32
      in_wine reg add "$gs_key" /v GS_DLL /d "$dll_value" /f
      in_wine reg add "$gs_key" /v GS_LIB /d "$lib_value" /f
    } >>"$wine_log" 2>&1
  fi
}

# compare: each job's TIFFs against gs's.
compare() {
  local job tif name out rc oks fails
  for job in sample own "$cp932_job"; do
    for tif in "$work/pdf/$job"/*.pdf; do
      name=$(basename "$tif" .pdf)
      if [ ! -f "$work/jobs/$job/$name.tif" ]; then
        fail "job $job: no $name.tif written"
        continue
      fi
      rc=0
      out=$(python3 "$PEXA_ROOT/scripts/compare_tiffs.py" --max-diff "$max_diff" \
        --label "job $job: $name.tif" "$work/reference/$name.tif" "$work/jobs/$job/$name.tif" 2>&1) ||
        rc=$?
      echo "$out"
      oks=$(grep -c '^ok:' <<<"$out" || true)
      fails=$(grep -c '^FAIL:' <<<"$out" || true)
      passed=$((passed + oks))
      # A comparison that failed without saying so still counts once.
      if [ "$rc" -ne 0 ] && [ "$fails" -eq 0 ]; then fails=1; fi
      failed=$((failed + fails))
    done
  done
}

case ${1:-} in
  --prepare)
    [ $# -eq 3 ] || usage
    set_work "$(realpath -m "$2")"
    prepare "$3"
    ;;
  --run)
    if [ $# -ne 4 ] || [ ! -f "$3/system.reg" ] || [ ! -f "$4" ] || [ ! -f "$2/bits" ]; then usage; fi
    set_work "$(realpath "$2")"
    run_jobs "$3" "$4"
    ;;
  --compare)
    if [ $# -ne 2 ] || [ ! -d "$2/jobs" ]; then usage; fi
    set_work "$(realpath "$2")"
    compare
    ;;
  *)
    if [ $# -ne 2 ] || [ ! -f "$1/system.reg" ] || [ ! -f "$2" ]; then usage; fi
    set_work "$(dirname "$(realpath "$1")")/conversion"
    bits=64
    [ -f "$1/.pexa-win32" ] && bits=32
    prepare "$bits" && run_jobs "$1" "$2" && compare
    ;;
esac
finish
