#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The first command to run: installs what is missing, builds the program,
# its dialog module and pexareg (build/release), registers this machine's
# Ghostscript in a registry of the repository's own (build/registry), then
# prints a sample job of three PDFs to TIFF as the virtual printer would,
# and lists the TIFF files and the job's log, kept beside the registry
# (build/state/pexa/), apart from the user's own.
# Exits non-zero when any step fails or when no TIFF file comes out.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

fail() {
  echo
  echo "setup_and_run: $*" >&2
  exit 1
}

pexa_log "1/5 packages"
bash "$PEXA_ROOT/scripts/install_deps.sh" </dev/null

pexa_log "2/5 build (build/release)"
# The dialog module too: /CONFIG from this build loads it.
pexa_build release PexaPluginPdfToImage pexa_qt_ui pexareg ||
  fail "the program does not build yet (see the errors above)"
app=$PEXA_BUILD_ROOT/release/app/PexaPluginPdfToImage
pexareg=$PEXA_BUILD_ROOT/release/tools/pexareg

pexa_log "3/5 register Ghostscript"
# Our registry lives in the build folder: no system folder, no root needed.
export PEXA_REGISTRY_DIR=$PEXA_BUILD_ROOT/registry
mkdir -p "$PEXA_REGISTRY_DIR"
# And so does the program's log: the sample's lines, and only those.
export XDG_STATE_HOME=$PEXA_BUILD_ROOT/state
sample_log=$XDG_STATE_HOME/pexa/PexaPluginPdfToImage.log
rm -f "$sample_log" "$sample_log.1"
registered=$(bash "$PEXA_ROOT/packaging/register_ghostscript.sh" "$pexareg") ||
  fail "could not register Ghostscript"
gs_key=$(sed -n 's/^key=//p' <<<"$registered")
echo "registry:  $PEXA_REGISTRY_DIR"
# shellcheck disable=SC2001  # indents every line, which an expansion cannot
sed 's/^/  /' <<<"$registered"
readback=$("$pexareg" query "$gs_key" 2>&1) || fail "pexareg cannot read $gs_key back: $readback"
grep -q GS_DLL <<<"$readback" || fail "GS_DLL is not in $gs_key after registering it: $readback"

pexa_log "4/5 sample print job"
pdfs=$PEXA_BUILD_ROOT/sample-pdfs
job=$PEXA_BUILD_ROOT/sample-job
mkdir -p "$pdfs"
rm -rf "$job"
mkdir -p "$job"
files=()
for ps in "$PEXA_ROOT"/samples/*.ps; do
  name=$(basename "$ps" .ps).pdf
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$pdfs/$name" "$ps" </dev/null ||
    fail "gs could not make $name from $ps"
  cp "$pdfs/$name" "$job/"
  files+=("$name")
done
file_list=$(IFS='|'; echo "${files[*]}")
echo "job folder: $job"
echo "files:      $file_list"

pexa_log "5/5 convert"
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT
args=(/PRINTER=Sample "/FOLDER=$job" "/FILES=$file_list")
echo "running: ${app#"$PEXA_ROOT"/} /PRINTER=Sample \"/FOLDER=$job\" \"/FILES=$file_list\""
app_rc=0
# The interpreter may ask for standard input; give it none. A run that hangs
# is cut rather than left waiting.
timeout 600 "$app" "${args[@]}" </dev/null || app_rc=$?
echo "exit status: $app_rc"

mapfile -t tiffs < <(find "$job" -type f \( -iname '*.tif' -o -iname '*.tiff' \) -newer "$marker" | sort)
if [ ${#tiffs[@]} -eq 0 ]; then
  # Maybe the settings send them elsewhere: look where a person would.
  mapfile -t elsewhere < <(find "$PEXA_BUILD_ROOT" "${HOME:-/root}" -xdev -maxdepth 4 -type f \
    \( -iname '*.tif' -o -iname '*.tiff' \) -newer "$marker" 2>/dev/null | sort)
  tiffs=("${elsewhere[@]}")
fi

echo
if [ ${#tiffs[@]} -eq 0 ]; then
  echo "No TIFF file was written for ${#files[@]} PDF files in $job."
  echo "The program built and ran (exit status $app_rc) but converted nothing:"
  echo "the conversion step is missing or failed. Its log says why: $sample_log"
  [ -f "$sample_log" ] && cat "$sample_log"
  fail "no TIFF output"
fi
echo "TIFF files (${#tiffs[@]}), registry $PEXA_REGISTRY_DIR:"
for t in "${tiffs[@]}"; do
  pages=$(tiffinfo "$t" 2>/dev/null | grep -c '^TIFF Directory' || true)
  [ "$pages" = 1 ] && unit=page || unit=pages
  echo "  $t  ($pages $unit, $(stat -c %s "$t") bytes)"
  tiffinfo "$t" 2>/dev/null | grep -E 'Compression Scheme|Resolution' | sort -u | sed 's/^ */      /'
done
echo
echo "The job's log (one line for each file, and why one was not converted):"
echo "  $sample_log"
# shellcheck disable=SC2001  # indents every line, which an expansion cannot
[ -f "$sample_log" ] && sed 's/^/    /' "$sample_log"
[ "$app_rc" -eq 0 ] || fail "the program exited with status $app_rc"
