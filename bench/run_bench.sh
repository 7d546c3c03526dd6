#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Times the built program against the gs command line on the same PDFs with
# the same interpreter arguments, side by side in one run (ours, gs, ours,
# gs, ...), then checks that loading the interpreter once per file leaves
# no memory behind. Builds nothing: build a Release tree first, e.g.
#   cmake --preset release && cmake --build --preset release
#
# Usage: bench/run_bench.sh [PROGRAM]
#   PROGRAM      the built PexaPluginPdfToImage
#                (default build/release/app/PexaPluginPdfToImage)
# Environment:
#   PEXAREG      the registry tool (default: tools/pexareg of PROGRAM's tree)
#   RELOAD_RSS   the reload check (default: bench/reload_rss of that tree)
#   PAIRS_SMALL  timed pairs for the 1- and 10-page documents (11)
#   PAIRS_LARGE  timed pairs for the 100-page document and the 50-file job (7)
#   BENCH_KEEP=1 keeps the work folder (printed at the end)
#
# Cases: one document of 1, 10 and 100 pages (our program converts a job of
# that one file; gs converts that file), and a job of 50 one-page files (our
# program runs once for the whole job; gs runs once per file). Per case it
# prints the median wall time of each side, the medians of the per-pair
# ratios ours/gs of wall and of CPU time, and the peak resident memory of
# each side, measured in one more pair under GNU time (for gs, the largest
# of its runs). Everything runs against a registry of its own
# (PEXA_REGISTRY_DIR); the user's is never touched.
set -euo pipefail

# The measured commands run in the caller's locale: the program sets its own
# from it at start, and that is part of its cost. Only our own arithmetic
# runs in the C locale, one command at a time.
calc() { LC_ALL=C awk "$@"; }

die() {
  echo "run_bench: $*" >&2
  exit 1
}
say() { echo "run_bench: $*" >&2; }

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-$root/build/release/app/PexaPluginPdfToImage}
[ -x "$program" ] || die "no program at $program (build it first, see the top of this script)"
program=$(realpath "$program")
tree=$(dirname "$(dirname "$program")")
pexareg=${PEXAREG:-$tree/tools/pexareg}
reload_rss=${RELOAD_RSS:-$tree/bench/reload_rss}
pairs_small=${PAIRS_SMALL:-11}
pairs_large=${PAIRS_LARGE:-7}
[ -x "$pexareg" ] || die "no registry tool at $pexareg (target pexareg)"
[ -x "$reload_rss" ] || die "no reload check at $reload_rss (target reload_rss)"
command -v gs >/dev/null || die "gs is not installed (package ghostscript)"
/usr/bin/time --version 2>&1 | grep -q GNU || die "GNU time is not installed (package time)"


work=$(mktemp -d "${TMPDIR:-/tmp}/pexa-bench.XXXXXX")
cleanup() {
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    say "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

export PEXA_REGISTRY_DIR=$work/registry
mkdir -p "$PEXA_REGISTRY_DIR"
unset GS_OPTIONS GS_LIB
registered=$(bash "$root/packaging/register_ghostscript.sh" "$pexareg") ||
  die "could not register Ghostscript"
gs_lib=$(sed -n 's/^GS_LIB=//p' <<<"$registered")
gs_dll=$(sed -n 's/^GS_DLL=//p' <<<"$registered")
gs_version=$(gs --version)

# A Letter page of office text: 48 lines of Helvetica, a frame and a small
# 1-bit image, so that fonts, vectors and images are all part of the work.
make_pdf() {  # make_pdf PAGES OUTPUT
  local ps=$work/doc$1.ps
  {
    printf '%%!PS\n<< /PageSize [612 792] >> setpagedevice\n'
    printf '/Helvetica findfont 10 scalefont setfont\n'
    printf '/img { gsave 420 650 translate 120 60 scale 16 8 1 [16 0 0 8 0 0]\n'
    printf '  {<F0F00F0FF0F00F0FF0F00F0FF0F00F0F>} image grestore } def\n'
    printf '/body { 72 720 moveto (Page ) show 3 string cvs show\n'
    printf '  0 1 47 { 13 mul 700 exch sub 72 exch moveto\n'
    printf '    (The quick brown fox jumps over the lazy dog; 0123456789.) show } for\n'
    printf '  4 setlinewidth 60 60 492 672 rectstroke img showpage } def\n'
    printf '1 1 %d { body } for\n' "$1"
  } >"$ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$2" "$ps" </dev/null >/dev/null ||
    die "gs could not make $2"
}

# Other work on the machine shows up in every wall time; the report says
# how busy it was.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
say "making the documents in $work"
make_pdf 1 "$work/doc1.pdf"
make_pdf 10 "$work/doc10.pdf"
make_pdf 100 "$work/doc100.pdf"

# One job folder per case, its files in job order.
declare -A case_files case_pairs case_label
cases=(p1 p10 p100 f50)
mkdir -p "$work"/{p1,p10,p100,f50}
cp "$work/doc1.pdf" "$work/p1/doc.pdf"
cp "$work/doc10.pdf" "$work/p10/doc.pdf"
cp "$work/doc100.pdf" "$work/p100/doc.pdf"
case_files[p1]=doc.pdf case_files[p10]=doc.pdf case_files[p100]=doc.pdf
f50=()
for i in $(seq -w 1 50); do
  cp "$work/doc1.pdf" "$work/f50/page$i.pdf"
  f50+=("page$i.pdf")
done
case_files[f50]="${f50[*]}"
case_label[p1]="1 page, 1 file"
case_label[p10]="10 pages, 1 file"
case_label[p100]="100 pages, 1 file"
case_label[f50]="50 files of 1 page, 1 job"
# The speed targets, as ratios of wall time ours/gs: a job of one small
# file costs no more than the gs command line, and within a job each
# further file is much cheaper than a gs run, since the interpreter's
# dependent libraries stay loaded.
declare -A case_target=([p1]=1.00 [p10]=1.00 [p100]=1.00 [f50]=0.60)
case_pairs[p1]=$pairs_small case_pairs[p10]=$pairs_small
case_pairs[p100]=$pairs_large case_pairs[f50]=$pairs_large

# The interpreter arguments our program passes, for the gs command line.
gs_args() {  # gs_args FOLDER FILE
  printf '%s\n' "-I$gs_lib" -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r300 \
    "-sOutputFile=$1/${2%.pdf}.tif" -f "$1/$2"
}

run_ours() {  # run_ours FOLDER FILE...
  local folder=$1 list
  shift
  list=$(IFS='|'; echo "$*")
  "$program" /PRINTER=bench "/FOLDER=$folder" "/FILES=$list" </dev/null >/dev/null 2>&1
}

run_gs() {  # run_gs FOLDER FILE...
  local folder=$1 f args
  shift
  for f in "$@"; do
    mapfile -t args < <(gs_args "$folder" "$f")
    gs "${args[@]}" </dev/null >/dev/null 2>&1 || return 1
  done
}

# Removes the case's TIFFs before a run, and after it insists on all of
# them: a side that converted nothing would be fast for the wrong reason.
clear_outputs() { rm -f "$1"/*.tif; }
check_outputs() {  # check_outputs SIDE FOLDER FILE...
  local side=$1 folder=$2 f
  shift 2
  for f in "$@"; do
    [ -s "$folder/${f%.pdf}.tif" ] || die "$side wrote no $folder/${f%.pdf}.tif"
  done
}

# "WALL CPU" in seconds for one run, CPU being user + system time of every
# process of the run. Bash's own time keyword: no process is started to read
# the clock. CPU time hardly depends on what else the machine is doing; wall
# time does.
# shellcheck disable=SC2016  # the $ fields are awk's, not the shell's
timed() {  # timed SIDE FOLDER FILE...
  local side=$1 TIMEFORMAT='%3R %3U %3S' t
  t=$({ time "run_$side" "${@:2}"; } 2>&1) || die "$side failed on ${*:2}"
  # A locale with a decimal comma makes bash print one.
  echo "${t//,/.}" | calc '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

# Peak resident KiB of one run under GNU time; for gs, the largest of its runs.
peak_kib() {  # peak_kib SIDE FOLDER FILE...
  local side=$1 folder=$2 f args max=0 kib
  shift 2
  if [ "$side" = ours ]; then
    local list
    list=$(IFS='|'; echo "$*")
    /usr/bin/time -f %M -o "$work/time.out" "$program" /PRINTER=bench "/FOLDER=$folder" \
      "/FILES=$list" </dev/null >/dev/null 2>&1 || die "ours failed under time"
    tail -n 1 "$work/time.out"
    return
  fi
  for f in "$@"; do
    mapfile -t args < <(gs_args "$folder" "$f")
    /usr/bin/time -f %M -o "$work/time.out" gs "${args[@]}" </dev/null >/dev/null 2>&1 ||
      die "gs failed under time"
    kib=$(tail -n 1 "$work/time.out")
    [ "$kib" -gt "$max" ] && max=$kib
  done
  echo "$max"
}

# shellcheck disable=SC2016  # the $ fields are awk's, not the shell's
median() { LC_ALL=C sort -g | calc '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A ours_med gs_med ratio_med cpu_ratio_med ours_kib gs_kib
for c in "${cases[@]}"; do
  folder=$work/$c
  read -r -a files <<<"${case_files[$c]}"
  pairs=${case_pairs[$c]}
  say "${case_label[$c]}: 1 warm-up pair, $pairs timed pairs, 1 pair under GNU time"
  # Warm-up: page cache, font cache, and a check that both sides convert.
  for side in ours gs; do
    clear_outputs "$folder"
    "run_$side" "$folder" "${files[@]}" || die "$side failed on ${case_label[$c]}"
    check_outputs "$side" "$folder" "${files[@]}"
  done
  ours_times=() gs_times=() ratios=() cpu_ratios=()
  for ((i = 0; i < pairs; i++)); do
    clear_outputs "$folder"
    a=$(timed ours "$folder" "${files[@]}")
    check_outputs ours "$folder" "${files[@]}"
    clear_outputs "$folder"
    b=$(timed gs "$folder" "${files[@]}")
    check_outputs gs "$folder" "${files[@]}"
    ours_times+=("${a% *}") gs_times+=("${b% *}")
    ratios+=("$(calc -v a="${a% *}" -v b="${b% *}" 'BEGIN { printf "%.6f", a / b }')")
    cpu_ratios+=("$(calc -v a="${a#* }" -v b="${b#* }" 'BEGIN { printf "%.6f", a / b }')")
  done
  ours_med[$c]=$(printf '%s\n' "${ours_times[@]}" | median)
  gs_med[$c]=$(printf '%s\n' "${gs_times[@]}" | median)
  ratio_med[$c]=$(printf '%s\n' "${ratios[@]}" | median)
  cpu_ratio_med[$c]=$(printf '%s\n' "${cpu_ratios[@]}" | median)
  clear_outputs "$folder"
  ours_kib[$c]=$(peak_kib ours "$folder" "${files[@]}")
  clear_outputs "$folder"
  gs_kib[$c]=$(peak_kib gs "$folder" "${files[@]}")
  clear_outputs "$folder"
done

say "reload check: 50 one-file jobs in one process"
cp "$work/doc1.pdf" "$work/reload.pdf"
reload_out=$("$reload_rss" "$work" reload.pdf 50) || die "reload_rss failed"
growth=$(sed -n 's/.*growth_kib=\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$reload_out")

# The report: one markdown table, then the targets.
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "Ghostscript $gs_version ($gs_dll), $(nproc) cores, ${cpu:-unknown CPU}; $(date -u +%Y-%m-%d)."
echo "Load average at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
echo "ours, gs: median wall time; ours/gs: median of the per-pair ratios of wall time,"
echo "and of CPU time (user + system); peak: max RSS (for gs, of its largest run)."
echo
echo "| case | pairs | ours | gs | ours/gs | CPU ours/gs | ours per file | ours peak | gs peak |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
speed_missed=() memory_missed=()
for c in "${cases[@]}"; do
  read -r -a files <<<"${case_files[$c]}"
  calc -v label="${case_label[$c]}" -v pairs="${case_pairs[$c]}" -v a="${ours_med[$c]}" \
    -v b="${gs_med[$c]}" -v r="${ratio_med[$c]}" -v cr="${cpu_ratio_med[$c]}" \
    -v n="${#files[@]}" -v ka="${ours_kib[$c]}" -v kb="${gs_kib[$c]}" 'BEGIN {
      printf "| %s | %d | %.3f s | %.3f s | %.3fx | %.3fx | %.3f s | %.1f MiB | %.1f MiB |\n",
        label, pairs, a, b, r, cr, a / n, ka / 1024, kb / 1024 }'
  calc -v r="${ratio_med[$c]}" -v t="${case_target[$c]}" 'BEGIN { exit !(r <= t) }' ||
    speed_missed+=("${case_label[$c]} (${ratio_med[$c]}x > ${case_target[$c]}x)")
  [ "${ours_kib[$c]}" -le $((gs_kib[$c] + 10 * 1024)) ] || memory_missed+=("${case_label[$c]}")
done
echo
echo "Reload check (reload_rss, 50 one-file jobs, VmRSS):"
# shellcheck disable=SC2001  # indents every line, which an expansion cannot
sed 's/^/    /' <<<"$reload_out"
echo
verdict() {  # verdict MISSED-CASE...
  [ $# -gt 0 ] || { echo met; return; }
  local out=$1 c
  shift
  for c in "$@"; do out+="; $c"; done
  echo "MISSED: $out"
}
echo "| target | result |"
echo "|---|---|"
echo "| ours/gs (median of pair ratios) <= 1.00x for one file of 1, 10 and 100 pages, <= 0.60x for 50 files in one job | $(verdict "${speed_missed[@]}") |"
echo "| peak memory, ours <= gs + 10 MiB, every case | $(verdict "${memory_missed[@]}") |"
leak=("reload")
[ -n "$growth" ] && [ "$growth" -le 2048 ] && leak=()
echo "| RSS after file 50 - after file 1 <= 2 MiB (${growth:-?} KiB) | $(verdict "${leak[@]}") |"
