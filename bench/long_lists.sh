#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# How the cost of a job grows with the length of its list when one name
# stands in it again and again: the first entry of a name converts and
# every later one is refused as taken, each against the job's inputs and
# outputs. Uses the stand-in interpreter of the tests. Builds nothing:
# build the native tree first (bash scripts/build.sh native).
#
# Usage: bench/long_lists.sh [BUILD] [SIZES...]
#   BUILD   a native build tree (default build/native)
#   SIZES   the lists' lengths (default 65000 130000 260000)
# Prints, per length, the job's wall time and the time per entry; linear
# growth shows as a steady time per entry.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build/native}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(65000 130000 260000)
program=$build/app/PexaPluginPdfToImage
fake=$build/tests/convert/fake_gsapi.so
for needed in "$program" "$fake" "$build/tools/pexareg"; do
  [ -f "$needed" ] || { echo "missing: $needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PEXA_REGISTRY_DIR=$work/registry XDG_STATE_HOME=$work/state
mkdir -p "$PEXA_REGISTRY_DIR" "$work/job"
"$build/tools/pexareg" add 'HKCU\Software\Corvane\Quillora' /v GS_DLL /d "$fake" /f >/dev/null
"$build/tools/pexareg" add 'HKCU\Software\Corvane\Quillora' /v GS_LIB /d /nowhere /f >/dev/null
printf '%%PDF-1.4\n%%%%EOF\n' >"$work/job/a.pdf"

printf '%8s %10s %12s\n' entries seconds us/entry
for size in "${sizes[@]}"; do
  # One "/FILES=" of 10,000 names at a time: an argument of its own stays
  # under the system's limit for one string.
  args=()
  for ((done = 0; done < size; done += 10000)); do
    count=$((size - done < 10000 ? size - done : 10000))
    args+=("/FILES=$(awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "%sa.pdf", i ? "|" : "" }')")
  done
  rm -f "$work/job/a.tif" "$XDG_STATE_HOME/pexa/"*
  start=$(date +%s.%N)
  "$program" /PRINTER=Bench "/FOLDER=$work/job" "${args[@]}" </dev/null
  end=$(date +%s.%N)
  awk -v n="$size" -v s="$start" -v e="$end" 'BEGIN { printf "%8d %10.2f %12.2f\n", n, e - s, (e - s) * 1e6 / n }'
done
