#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Registers this machine's Ghostscript the way its installer does on Windows:
# HKLM\SOFTWARE\GPL Ghostscript\<version> with GS_DLL (the library's full
# path) and GS_LIB (its resource search path), in the registry store that
# PEXA_REGISTRY_DIR names.
#
# Usage: register_ghostscript.sh PEXAREG [EARLIER]
#        register_ghostscript.sh --remove PEXAREG EARLIER
# Prints the lines "key=...", "GS_DLL=..." and "GS_LIB=...". EARLIER is a
# file of the lines an earlier run printed (none there: no earlier run): a value whose data differs from
# what that run wrote was changed by somebody since, and is kept; an earlier
# key of another Ghostscript version is taken back. With --remove the
# earlier run is taken back: each value that still holds what it wrote is
# deleted, then the key and its parents up to HKLM\SOFTWARE if nothing is
# left in them.
set -euo pipefail

die() {
  echo "register_ghostscript: $*" >&2
  exit 1
}

# The data of value $2 of key $1, or nothing.
value_data() {
  local out
  out=$("$pexareg" query "$1" /v "$2" 2>/dev/null) || return 0
  sed -n "s/^    $2    REG_SZ    //p" <<<"$out"
}

# Whether key $1 holds neither values nor subkeys: its query shows only
# its own name.
key_is_empty() {
  local out
  out=$("$pexareg" query "$1" 2>/dev/null) || return 1
  [ "$(grep -c . <<<"$out")" -eq 1 ]
}

# What an earlier run wrote, from the file $1: earlier[key], earlier[GS_DLL]
# and earlier[GS_LIB]; nothing when there is no such file.
declare -A earlier=()
read_earlier() {
  local line
  [ -n "${1:-}" ] && [ -f "$1" ] || return 0
  while IFS= read -r line; do
    case $line in
      key=* | GS_DLL=* | GS_LIB=*) earlier[${line%%=*}]=${line#*=} ;;
    esac
  done <"$1"
}

# Whether value $2 of key $1 holds something else than the earlier run
# wrote there: somebody changed it since.
changed_since() {
  local data
  [ "${earlier[key]:-}" = "$1" ] || return 1
  data=$(value_data "$1" "$2")
  [ -n "$data" ] && [ "$data" != "${earlier[$2]:-}" ]
}

unregister() {
  local key=${earlier[key]:-} name data
  [ -n "$key" ] || return 0
  for name in GS_DLL GS_LIB; do
    data=$(value_data "$key" "$name")
    if [ -n "$data" ] && [ "$data" = "${earlier[$name]:-}" ]; then
      "$pexareg" delete "$key" /v "$name" /f >/dev/null || die "pexareg could not delete $name"
    fi
  done
  while [[ $key == *\\* ]] && key_is_empty "$key"; do
    "$pexareg" delete "$key" /f >/dev/null || die "pexareg could not delete $key"
    key=${key%\\*}
  done
}

if [ "${1:-}" = --remove ]; then
  pexareg=${2:?usage: register_ghostscript.sh --remove PEXAREG EARLIER}
  read_earlier "${3:?usage: register_ghostscript.sh --remove PEXAREG EARLIER}"
  unregister
  exit 0
fi
pexareg=${1:?usage: register_ghostscript.sh PEXAREG [EARLIER]}
read_earlier "${2:-}"

gs_version=$(gs --version) || die "gs is not installed (package ghostscript)"
gs_dll=$(ldconfig -p | awk '!found && $1 == "libgs.so.10" { print $NF; found = 1 }')
if [ -z "$gs_dll" ]; then
  for f in /usr/lib/*/libgs.so.10; do [ -e "$f" ] && gs_dll=$f && break; done
fi
[ -n "$gs_dll" ] || die "libgs.so.10 not found (package libgs10)"

# gs -h lists its search path on the lines after "Search path:", each folder
# followed by " :". Debian's list names one folder twice: each is kept once.
# (The program's own limit on GS_LIB's length is the system's path limit
# here, far above this list.)
# awk reads to the end: leaving early would kill gs with SIGPIPE, which
# pipefail turns into a failure of the whole step.
gs_lib=$(gs -h | LC_ALL=C awk '
  /^Search path:/ && !done { on = 1; next }
  on && /^[ \t]/ { path = path ":" $0; next }
  on { on = 0; done = 1 }
  END {
    n = split(path, parts, ":")
    for (i = 1; i <= n; i++) {
      gsub(/^[ \t]+|[ \t]+$/, "", parts[i])
      if (parts[i] == "" || seen[parts[i]]++) continue
      out = out (out == "" ? "" : ":") parts[i]
    }
    print out
  }')
[ -n "$gs_lib" ] || die "could not read the search path from gs -h"

key="HKLM\\SOFTWARE\\GPL Ghostscript\\$gs_version"
if [ -n "${earlier[key]:-}" ] && [ "${earlier[key]^^}" != "${key^^}" ]; then
  unregister
fi
changed_since "$key" GS_DLL ||
  "$pexareg" add "$key" /v GS_DLL /d "$gs_dll" /f >/dev/null || die "pexareg could not write GS_DLL"
changed_since "$key" GS_LIB ||
  "$pexareg" add "$key" /v GS_LIB /d "$gs_lib" /f >/dev/null || die "pexareg could not write GS_LIB"
echo "key=$key"
echo "GS_DLL=$gs_dll"
echo "GS_LIB=$gs_lib"
