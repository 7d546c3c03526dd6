#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs the Debian package on this machine and uses it the way a user
# would, then purges it: scripts/check_package.sh DEB PEXAREG
# PEXAREG is a registry tool from the build (the package's own is gone
# after the purge) that reads the store the package leaves behind.
#
# Two rounds, each ending in a purge that must leave the system's files as
# they were before:
#   1. install; convert the sample job with the installed program and no
#      environment variable at all, as root and as an unprivileged user;
#      check the TIFF files and that the PDFs are unchanged.
#   2. install; a user writes a value of their own into the machine-wide
#      store and changes the registration's GS_LIB; reinstall (the upgrade
#      path): the store keeps its values; purge: the package's GS_DLL is
#      gone, the user's value and GS_LIB stay.
#   3. a fresh Debian 12 system made by debootstrap (from Debian's archive,
#      PEXA_DEBIAN_MIRROR): the package installed with only what it depends
#      on; the sample job converted, the dialog shown, inside it.
# Then lintian: no error allowed, the warnings printed.
# Needs root (apt-get, chroot) and debootstrap. Prints one ok/FAIL line a check, exits 1 if any
# failed, 2 on bad usage. The package is purged on every way out.
# shellcheck disable=SC2317  # functions called through check and trap
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: check_package.sh DEB PEXAREG" >&2
  exit 2
fi
deb=$(realpath "$1")
build_pexareg=$(realpath "$2")
build_dir=$(dirname "$(dirname "$build_pexareg")")
package=$(dpkg-deb -f "$deb" Package) || exit 2
docs=/usr/share/doc/$package
store=/var/lib/pexa/registry/hklm.db
gs_key='HKLM\SOFTWARE\GPL Ghostscript'
user_key='HKLM\Software\Pexa\PexaPort\Printers'

if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: installing a package needs root"
  exit 1
fi
# The check ends by removing the machine-wide store it made: it must not be
# somebody's.
if [ -e /var/lib/pexa ]; then
  echo "FAIL: /var/lib/pexa exists already; this check needs a machine without it"
  exit 1
fi

failures=0
ok() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: ok when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

work=$(mktemp -d /tmp/pexa-package.XXXXXX)
chmod 755 "$work"
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" </dev/null \
    >>"$work/apt.log" 2>&1
}
installed() {
  [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ]
}
fresh=$work/fresh
cleanup() {
  installed && apt_get purge "$package"
  # Never remove a folder with the system's /proc mounted in it.
  if mountpoint -q "$fresh/proc" && ! umount "$fresh/proc"; then
    echo "FAIL: $fresh/proc stays mounted; $work is left in place" >&2
    return
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The files a package could leave behind: all of /usr, /etc, /opt and
# /var/lib but the package manager's own records.
system_files() {
  find /usr /etc /opt /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune -o -print |
    LC_ALL=C sort
}

# tiff_ok TIFF PDF: a CCITT Group 4 TIFF at 300 dpi with a page for each of
# the PDF's pages (counted by Ghostscript's bbox device).
tiff_ok() {
  local info pages want
  info=$(tiffinfo "$1" 2>/dev/null) || return 1
  pages=$(grep -c '^TIFF Directory' <<<"$info")
  want=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$2" 2>&1 | grep -c '^%%HiResBoundingBox')
  grep -q 'Compression Scheme: CCITT Group 4' <<<"$info" &&
    grep -q 'Resolution: 300, 300 pixels/inch' <<<"$info" &&
    [ "$pages" -ge 1 ] && [ "$pages" = "$want" ]
}

# Where the installed program runs: this machine, or with a folder, the
# fresh system in it (through chroot). in_system sets `system` (the folder,
# empty for this machine) and `run` (the command prefix).
system='' run=()
in_system() {
  system=${1:-}
  run=()
  [ -z "$system" ] || run=(chroot "$system")
}

# convert_as USER: the sample job in a folder of USER's, converted by the
# installed program with an empty environment; every TIFF checked (by this
# machine's tools), every PDF unchanged.
convert_as() {
  local user=$1 where=${system:+ on the fresh system} job pdf files=() tiffs=0 sums list
  local inside=$work/job-$1
  [ -z "$system" ] || inside=/tmp/job-$1
  job=$system$inside
  mkdir -p "$job"
  cp "$system$docs"/examples/*.pdf "$job/"
  # By number: the same in both systems.
  chown -R "$(id -u "$user"):$(id -g "$user")" "$job"
  sums=$(cd "$job" && sha256sum -- *.pdf)
  for pdf in "$job"/*.pdf; do files+=("$(basename "$pdf")"); done
  list=$(IFS='|'; echo "${files[*]}")
  if ! timeout 300 "${run[@]}" setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" \
    --clear-groups env -i /usr/bin/PexaPluginPdfToImage /PRINTER=Sample "/FOLDER=$inside" \
    "/FILES=$list" </dev/null; then
    fail "conversion as $user$where exits with status 0"
    return
  fi
  for pdf in "${files[@]}"; do
    if tiff_ok "$job/${pdf%.pdf}.tif" "$job/$pdf"; then
      tiffs=$((tiffs + 1))
    else
      fail "conversion as $user$where: ${pdf%.pdf}.tif is a G4 TIFF at 300 dpi with every page"
    fi
  done
  [ "$tiffs" = ${#files[@]} ] && ok "conversion as $user$where: $tiffs TIFF files, G4, 300 dpi"
  check "conversion as $user$where: the PDFs are unchanged" \
    diff <(echo "$sums") <(cd "$job" && sha256sum -- *.pdf)
  check "conversion as $user$where: nothing but the TIFFs added" \
    [ "$(find "$job" -mindepth 1 | wc -l)" = $((2 * ${#files[@]})) ]
}

# /CONFIG of the installed program, offscreen, with nobody to close the
# dialog: sets config_status (124 when the time-out ended a dialog that
# stayed open) and config_errors (what it wrote to standard error).
run_config() {
  config_status=0
  config_errors=$(timeout 5 "${run[@]}" env -i QT_QPA_PLATFORM=offscreen \
    /usr/bin/PexaPluginPdfToImage /CONFIG /PRINTER=Sample 2>&1 >/dev/null </dev/null) ||
    config_status=$?
}

# The installed program finds the Qt module at its installed path: its
# dialog then stays open until the time-out ends it. Without the module it
# says at once that it cannot show it.
dialog_stays_open() {
  run_config
  [ "$config_status" = 124 ] && ! grep -q "cannot show its dialog" <<<"$config_errors"
}

# Without its Qt module, the installed program names the file it could not
# load (the module is put back at once).
missing_module_named() {
  local module
  module=$(find /usr/lib -path '*/pexa/pexa_qt_ui.so' -print -quit)
  [ -n "$module" ] && mv "$module" "$work/module.so" || return 1
  run_config
  mv "$work/module.so" "$module"
  grep -qF "cannot show its dialog: $module" <<<"$config_errors"
}

# The package installed in the fresh system, with what it depends on only.
fresh_install() {
  # shellcheck disable=SC2016  # $1 is the inner shell's
  "${run[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get -q update && apt-get -q -y --no-install-recommends install "/tmp/$1"' \
    sh "${deb##*/}" >>"$work/apt.log" 2>&1 </dev/null
}

# store_has KEY NAME DATA: the store (read by the build's tool, in an empty
# environment, so the machine-wide one) holds value NAME somewhere under
# KEY, its data starting with DATA.
store_has() {
  env -i "$build_pexareg" query "$1" /s 2>/dev/null | grep -q "^    $2    REG_SZ    $3"
}

if installed; then
  echo "note: $package was installed: purged first"
  apt_get purge "$package"
fi
before=$(system_files)

echo "round 1: install, convert, purge"
check "apt-get install $(basename "$deb")" apt_get install "$deb"
check "man PexaPluginPdfToImage" bash -c 'man PexaPluginPdfToImage 2>&1 | grep -q "/FILES="'
check "man pexareg" bash -c 'man pexareg 2>&1 | grep -q "query"'
check "the system's Ghostscript is registered in $store" \
  bash -c "env -i pexareg query '$gs_key' /s | grep -q '^    GS_DLL    REG_SZ    /'"
check "the reference port component is shipped" \
  bash -c "find /usr/lib -path '*/pexa/libpexaport.so' -type f | grep -q ."
check "and not registered" bash -c "! env -i pexareg query 'HKLM\\Software\\Classes' >/dev/null 2>&1"
convert_as root
convert_as nobody
check "no installed file names the build tree (a module path, a run path)" bash -c \
  "! grep -lF '$build_dir' /usr/bin/PexaPluginPdfToImage /usr/bin/pexareg /usr/lib/*/pexa/*.so"
check "/CONFIG shows its dialog through the installed Qt module" dialog_stays_open
check "without that module, /CONFIG names it" missing_module_named
check "apt-get purge" apt_get purge "$package"
check "purge leaves the system's files as they were" diff <(echo "$before") <(system_files)

echo "round 2: install, a user's value, reinstall, purge"
check "apt-get install" apt_get install "$deb"
registered_key=$(sed -n 's/^key=//p' /var/lib/pexa/ghostscript-registration)
check "a user writes a value into the machine-wide store" \
  env -i pexareg add "$user_key" /v Office /d /srv/office /f
check "and changes the registration's GS_LIB" \
  env -i pexareg add "$registered_key" /v GS_LIB /d /srv/gs-lib /f
check "apt-get install --reinstall (upgrade path)" apt_get install --reinstall "$deb"
check "the reinstall keeps the user's value" store_has "$user_key" Office "/srv/office"
check "the reinstall keeps the changed GS_LIB" store_has "$gs_key" GS_LIB "/srv/gs-lib"
check "the reinstall keeps GS_DLL" store_has "$gs_key" GS_DLL /
check "apt-get purge" apt_get purge "$package"
check "the purge keeps the user's value" store_has "$user_key" Office "/srv/office"
check "the purge keeps the changed GS_LIB" store_has "$gs_key" GS_LIB "/srv/gs-lib"
check "the purge takes GS_DLL back" bash -c \
  "! env -i '$build_pexareg' query '$gs_key' /s | grep -q GS_DLL"
# What the user wrote goes by the user's hand; then nothing may differ.
rm -rf /var/lib/pexa
check "and leaves nothing else behind" diff <(echo "$before") <(system_files)

echo "round 3: a fresh Debian 12 system, the package and only what it depends on"
# The machine above has every build dependency already; here nothing but
# the package's Depends is installed, from Debian's archive.
mirror=${PEXA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1 &&
  mount -t proc proc "$fresh/proc"; then
  ok "debootstrap bookworm ($mirror)"
  cp "$deb" "$fresh/tmp/"
  in_system "$fresh"
  check "apt-get install --no-install-recommends" fresh_install
  convert_as nobody
  check "/CONFIG shows its dialog on the fresh system" dialog_stays_open
  in_system ''
else
  fail "debootstrap bookworm ($mirror) and mount its /proc"
  sed 's/^/  /' "$work/debootstrap.log" | tail -20
fi

echo "lintian"
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  ok "lintian: no error ($(grep -c '^W:' "$work/lintian.log") warnings)"
else
  fail "lintian reports errors"
fi
sed 's/^/  /' "$work/lintian.log"

if [ "$failures" -gt 0 ]; then
  echo "apt-get's output:"
  sed 's/^/  /' "$work/apt.log"
  exit 1
fi
exit 0
