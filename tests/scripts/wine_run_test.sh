#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# scripts/wine_run against programs that fail in each of the ways it tells
# apart: only one that fails having printed nothing is run again, its
# second status is the result, and what Wine said then is kept.
# Usage: wine_run_test.sh PREFIX (made by scripts/wine_prefix)
set -uo pipefail
prefix=${1:?usage: wine_run_test.sh PREFIX}
wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine_run
# Wine's default words, as the suite runs with them.
unset WINEDEBUG
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect DESCRIPTION COMMAND...: one line, ok or FAIL.
expect() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# Each case: its name, cmd's command line, the status wine_run must end
# with, and how many runs it must have kept a record of. "once" fails
# silently on its first run only: the mark it leaves lets the second pass.
cases=(
  "passes|exit 0|0|0"
  "once|if exist mark (echo second & exit 0) else (type nul >mark & exit 3)|0|1"
  "always|exit 3|3|1"
  "speaks|echo something went wrong & exit 4|4|0"
  "complains|echo something went wrong >&2 & exit 5|5|0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name line want_status want_records <<<"$entry"
  mkdir -p "$work/$name"
  status=0
  (cd "$work/$name" && PEXA_WINE_RESTARTS=$work/$name/records \
    "$wine_run" "$prefix" cmd /c "$line") >"$work/$name/out" 2>"$work/$name/err" || status=$?
  records=$(find "$work/$name/records" -type f 2>/dev/null | wc -l)
  expect "$name: status $status, expected $want_status" [ "$status" -eq "$want_status" ]
  expect "$name: $records records of a restart, expected $want_records" \
    [ "$records" -eq "$want_records" ]
  if [ "$want_records" -gt 0 ] && [ "$records" -gt 0 ]; then
    record=$(find "$work/$name/records" -type f -print -quit)
    expect "$name: the record has the first status and the second" \
      grep -q "status 3 .*printed nothing.*ended with status $want_status" "$record"
    expect "$name: the record has what Wine said on the second run" \
      grep -q ':trace:module:' "$record"
  fi
done
# The output of the run that counts reaches the caller.
expect "once: the second run's output is passed on" grep -q '^second' "$work/once/out"

echo "wine_run_test: $failures failed"
[ "$failures" -eq 0 ]
