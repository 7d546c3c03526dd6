#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Draws the configuration dialog as a user sees it, in its two states, into
# docs/: the Qt dialog by Qt's own grab (offscreen), and the Win32 dialog
# under Wine on a virtual X server, photographed with ImageMagick's import.
# Needs the native and win64 builds (scripts/build.sh native win64) and the
# packages xvfb, xdotool and imagemagick.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

docs=$PEXA_ROOT/docs
QT_QPA_PLATFORM=offscreen "$PEXA_BUILD_ROOT/native/tests/configure/dialog_pictures" "$docs"
echo "drew docs/dialog_posix_cleared.png and docs/dialog_posix_checked.png"

exe=$PEXA_BUILD_ROOT/win64/tests/configure/dialog_pictures.exe
[ -f "$exe" ] || { echo "no $exe: build win64 for the Windows pictures" >&2; exit 1; }
# A prefix of its own that draws on X, unlike the tests' headless one.
prefix=$PEXA_BUILD_ROOT/win64/picture-prefix
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; WINEPREFIX=$prefix "$PEXA_WINESERVER" -k 2>/dev/null || true' EXIT
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
[ -f "$prefix/system.reg" ] || "$PEXA_WINE64" wineboot -i >/dev/null 2>&1
for state in cleared checked; do
  "$PEXA_WINE64" "$exe" --show "$state" &
  dialog=$!
  shown=
  for _ in $(seq 100); do
    shown=$(xdotool search --name 'PexaPlugin PdfToImage - Office' 2>/dev/null | head -n 1 || true)
    [ -n "$shown" ] && break
    sleep 0.2
  done
  [ -n "$shown" ] || { echo "the Win32 dialog did not show" >&2; exit 1; }
  sleep 2  # Wine draws the controls after the window maps
  import -window "$shown" "$docs/dialog_win32_$state.png"
  # Escape closes it, as a person would, and saves nothing.
  xdotool windowfocus --sync "$shown" key Escape
  # Its status says nothing here: the run ends with Escape.
  wait "$dialog" || true
  echo "drew docs/dialog_win32_$state.png"
done
