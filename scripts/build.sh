#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Configures and builds named builds under build/: scripts/build.sh [NAME...]
# NAME is native (the default), asan, win64, win32, release, package, or
# all (the builds among test.sh's stages). win32 and win64 also make the
# Windows archive and the Windows Installer package (x86, the product;
# x64, for a 64-bit Ghostscript), package the Debian package
# (build/NAME/packages). gs-win32 and
# gs-win64 are the Windows Ghostscript for i686 and x86_64
# (scripts/build_gs_win32.sh), never part of all.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(native)
if [ "${names[*]}" = all ]; then
  names=()
  for stage in "${PEXA_STAGES[@]}"; do
    if pexa_in "$stage" "${PEXA_BUILDS[@]}"; then names+=("$stage"); fi
  done
fi
for name in "${names[@]}"; do
  pexa_log "build $name -> build/$name"
  # Not builds of this tree: the Windows Ghostscript that the checks run.
  case $name in
    gs-win32) bash "$PEXA_ROOT/scripts/build_gs_win32.sh" i686; continue ;;
    gs-win64) bash "$PEXA_ROOT/scripts/build_gs_win32.sh" x86_64; continue ;;
  esac
  pexa_build "$name"
  case $name in
    win32 | win64)
      pexa_cpack "$name" ZIP
      echo "archive: $PEXA_PACKAGE_FILE"
      echo "installer package: $(bash "$PEXA_ROOT/scripts/make_msi.sh" "$PEXA_BUILD_ROOT/$name" "$PEXA_PACKAGE_FILE")"
      ;;
    package) pexa_cpack package DEB; echo "package: $PEXA_PACKAGE_FILE" ;;
  esac
done
