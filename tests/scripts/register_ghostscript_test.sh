#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# register_ghostscript.sh in a store of its own, through what the package's
# maintainer scripts make of it: a first registration, one over an earlier
# run (an upgrade, the system's Ghostscript perhaps newer), and taking it
# back. A value somebody changed since the script wrote it is theirs.
# Usage: register_ghostscript_test.sh PEXAREG
set -uo pipefail
pexareg=${1:?usage: register_ghostscript_test.sh PEXAREG}
script=$(dirname "${BASH_SOURCE[0]}")/../../packaging/register_ghostscript.sh
PEXA_REGISTRY_DIR=$(mktemp -d)
export PEXA_REGISTRY_DIR
trap 'rm -rf "$PEXA_REGISTRY_DIR"' EXIT
failures=0

# expect DESCRIPTION COMMAND...: one line, ok or FAIL.
expect() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
# has KEY NAME DATA: value NAME of KEY holds DATA. KEY NAME "": no such value.
has() {
  local data
  data=$("$pexareg" query "$1" /v "$2" 2>/dev/null | sed -n "s/^    $2    REG_SZ    //p")
  [ "$data" = "$3" ]
}
set_value() { "$pexareg" add "$1" /v "$2" /d "$3" /f >/dev/null; }
line_of() { sed -n "s/^$1=//p" "$PEXA_REGISTRY_DIR/$2"; }
register() { bash "$script" "$pexareg" "$@"; }
# The machine's hive holds no key: its query shows only its own name.
hive_is_empty() { [ "$("$pexareg" query HKLM | grep -c .)" = 1 ]; }

register >"$PEXA_REGISTRY_DIR/first" || exit 1
key=$(line_of key first)
expect "a first run writes GS_DLL" \
  has "$key" GS_DLL "$(line_of GS_DLL first)"
expect "and GS_LIB" has "$key" GS_LIB "$(line_of GS_LIB first)"

# An earlier run registered another version; somebody changed its GS_LIB.
old='HKLM\SOFTWARE\GPL Ghostscript\9.99'
printf '%s\n' "key=$old" GS_DLL=/old/libgs.so GS_LIB=/old/lib >"$PEXA_REGISTRY_DIR/old"
set_value "$old" GS_DLL /old/libgs.so
set_value "$old" GS_LIB /srv/changed
register "$PEXA_REGISTRY_DIR/old" >/dev/null
expect "over an earlier version: its unchanged GS_DLL goes" has "$old" GS_DLL ""
expect "its changed GS_LIB stays" has "$old" GS_LIB /srv/changed

# Somebody changes this version's GS_LIB; a run over the first keeps it.
set_value "$key" GS_LIB /srv/mine
register "$PEXA_REGISTRY_DIR/first" >/dev/null
expect "over the same version: a changed GS_LIB stays" has "$key" GS_LIB /srv/mine
expect "and GS_DLL is written" has "$key" GS_DLL "$(line_of GS_DLL first)"

set_value 'HKLM\SOFTWARE\Other' name data
bash "$script" --remove "$pexareg" "$PEXA_REGISTRY_DIR/first"
expect "--remove deletes GS_DLL" has "$key" GS_DLL ""
expect "keeps the changed GS_LIB" has "$key" GS_LIB /srv/mine
expect "and other keys" has 'HKLM\SOFTWARE\Other' name data

# What somebody wrote gone too, nothing is left of the script's keys.
"$pexareg" delete "$key" /v GS_LIB /f >/dev/null
"$pexareg" delete "$old" /f >/dev/null
"$pexareg" delete 'HKLM\SOFTWARE\Other' /f >/dev/null
bash "$script" --remove "$pexareg" "$PEXA_REGISTRY_DIR/first"
expect "emptied keys are removed up to the hive" hive_is_empty

[ "$failures" -eq 0 ]
