#!/usr/bin/env bash
# Configures and builds named builds under build/: scripts/build.sh [NAME...]
# NAME is native (the default), asan, win64, win32, release, package, or
# all (the builds among test.sh's stages). win32 also makes the Windows
# archive, package the Debian package (build/NAME/packages). gs-win32 is
# the Windows Ghostscript (scripts/build_gs_win32.sh), never part of all.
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
  # Not a build of this tree: the Windows Ghostscript that the i686 check runs.
  if [ "$name" = gs-win32 ]; then
    bash "$PEXA_ROOT/scripts/build_gs_win32.sh"
    continue
  fi
  pexa_build "$name"
  case $name in
    win32) pexa_cpack win32 ZIP; echo "archive: $PEXA_PACKAGE_FILE" ;;
    package) pexa_cpack package DEB; echo "package: $PEXA_PACKAGE_FILE" ;;
  esac
done
