#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# How the cost of a job whose every file crashes the interpreter grows with
# the job: each crash costs a restart of the program in its own process,
# which should cost about one file's start, whatever the job's size. Uses
# the stand-in interpreter of the tests. Builds nothing: build the native
# tree first (bash scripts/build.sh native).
#
# Usage: bench/crash_restarts.sh [BUILD] [SIZES...]
#   BUILD   a native build tree (default build/native)
#   SIZES   the jobs' sizes (default 500 1000 2000 4000)
# Prints, per size, the job's wall time and the time per file; linear
# growth shows as a steady time per file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build/native}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500 1000 2000 4000)
program=$build/app/PexaPluginPdfToImage
fake=$build/tests/convert/fake_gsapi.so
for needed in "$program" "$fake" "$build/tools/pexareg"; do
  [ -x "$needed" ] || [ -f "$needed" ] || { echo "missing: $needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PEXA_REGISTRY_DIR=$work/registry XDG_STATE_HOME=$work/state
mkdir -p "$PEXA_REGISTRY_DIR"
"$build/tools/pexareg" add 'HKCU\Software\Corvane\Quillora' /v GS_DLL /d "$fake" /f >/dev/null
"$build/tools/pexareg" add 'HKCU\Software\Corvane\Quillora' /v GS_LIB /d /nowhere /f >/dev/null

printf '%8s %10s %12s\n' files seconds ms/file
for size in "${sizes[@]}"; do
  job=$work/job-$size
  mkdir -p "$job"
  list=
  for ((i = 0; i < size; i++)); do
    printf '%%PDF-1.4\n%%%%EOF\n' >"$job/f$i.pdf"
    list+="${list:+|}f$i.pdf"
  done
  start=$(date +%s.%N)
  PEXA_FAKE_GS_CRASH=segv "$program" /PRINTER=Bench "/FOLDER=$job" "/FILES=$list" </dev/null
  end=$(date +%s.%N)
  crashed=$(grep -c 'the interpreter crashed' "$XDG_STATE_HOME/pexa/PexaPluginPdfToImage.log" || true)
  rm -f "$XDG_STATE_HOME/pexa/PexaPluginPdfToImage.log"
  [ "$crashed" -eq "$size" ] || { echo "only $crashed of $size files logged as crashed" >&2; exit 1; }
  awk -v n="$size" -v s="$start" -v e="$end" 'BEGIN { printf "%8d %10.2f %12.2f\n", n, e - s, (e - s) * 1000 / n }'
done
