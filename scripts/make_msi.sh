#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the Windows Installer package of a Windows build from the files of
# its ZIP archive, with wixl (packaging/windows/PexaPluginPdfToImage.wxs):
#   scripts/make_msi.sh BUILD ARCHIVE [VERSION OUT]
# BUILD is build/win32 (x86, the product) or build/win64 (x64), ARCHIVE
# its ZIP. VERSION (four numbers) defaults to the project's; the tests give
# a higher one, and a folder OUT of their own, to make the "newer" package
# of an upgrade. Writes (OUT, by default BUILD/packages)
# PexaPluginPdfToImage-<version>-<arch>.msi (the version
# with three numbers, as the ZIP's name has it) and prints its path; wixl's
# output goes to OUT/wixl-<arch>.log, and any warning of it fails the build.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/lib.sh"

if [ $# -ne 2 ] && [ $# -ne 4 ]; then
  echo "usage: make_msi.sh BUILD ARCHIVE [VERSION OUT]" >&2
  exit 2
fi
build=$(realpath "$1") archive=$(realpath "$2")
version=${3:-$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9.]+) .*/\1/p' "$PEXA_ROOT/CMakeLists.txt")}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "make_msi.sh: '$version' is not a version of four numbers" >&2; exit 2; }
checks=$build/packaging/windows/pexa_msi_checks.dll
[ -f "$checks" ] || { echo "make_msi.sh: $checks is not built" >&2; exit 1; }
case $(objdump -f "$checks" | sed -n 's/.*file format //p') in
  pei-i386)
    arch=x86 program_files=ProgramFilesFolder win64=no
    program_guid=3F6B9C21-7E4D-4A58-8C13-5B2E9D0A6F71
    documents_guid=0D7A4E93-2C5B-4F61-A8E2-9B3C1D6F4A05
    ;;
  pei-x86-64)
    arch=x64 program_files=ProgramFiles64Folder win64=yes
    program_guid=A62E1D48-9B3F-4C07-B5D9-1E8F2A7C3B64
    documents_guid=5C9F3A72-1E6D-4B28-9D4A-7F0B2E8C6D13
    ;;
  *) echo "make_msi.sh: $checks is no Windows module of a known width" >&2; exit 1 ;;
esac
out_dir=$(realpath -m "${4:-$build/packages}")
stage=$out_dir/msi-stage-$arch
rm -rf "$stage"
mkdir -p "$stage" "$out_dir"
python3 -c 'import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.endswith("/"): continue
    with open(os.path.join(sys.argv[2], os.path.basename(n)), "wb") as f: f.write(z.read(n))' \
  "$archive" "$stage"
cp "$checks" "$stage/"
out=$out_dir/PexaPluginPdfToImage-${version%.*}-$arch.msi
log=$out_dir/wixl-$arch.log
# wixl takes the files' names relative to the folder it runs in.
if ! (cd "$stage" && wixl -a "$arch" -o "$out" -D "Version=$version" -D "Arch=$arch" \
  -D "ProgramFiles=$program_files" -D "Win64=$win64" -D "ProgramGuid=$program_guid" \
  -D "DocumentsGuid=$documents_guid" \
  "$PEXA_ROOT/packaging/windows/PexaPluginPdfToImage.wxs") >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if [ -s "$log" ]; then
  echo "make_msi.sh: wixl warned:" >&2
  cat "$log" >&2
  rm -f "$out"
  exit 1
fi
rm -rf "$stage"
echo "$out"
