#!/usr/bin/env bash
# Registers this machine's Ghostscript the way its installer does on Windows:
# HKLM\SOFTWARE\GPL Ghostscript\<version> with GS_DLL (the library's full
# path) and GS_LIB (its resource search path), in the registry store that
# PEXA_REGISTRY_DIR names.
#
# Usage: register_ghostscript.sh PEXAREG
# Prints the lines "key=...", "GS_DLL=..." and "GS_LIB=...".
set -euo pipefail
pexareg=${1:?usage: register_ghostscript.sh PEXAREG}

die() {
  echo "register_ghostscript: $*" >&2
  exit 1
}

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
"$pexareg" add "$key" /v GS_DLL /d "$gs_dll" /f >/dev/null || die "pexareg could not write GS_DLL"
"$pexareg" add "$key" /v GS_LIB /d "$gs_lib" /f >/dev/null || die "pexareg could not write GS_LIB"
echo "key=$key"
echo "GS_DLL=$gs_dll"
echo "GS_LIB=$gs_lib"
