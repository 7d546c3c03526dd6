#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every libFuzzer target of a fuzz build for a bounded time, each from
# a copy of its seed corpus in fuzz/corpus/: scripts/fuzz.sh BUILD_DIR [SECONDS]
# A target that crashes, leaks, trips a sanitizer or breaks one of its own
# checks fails; the input that did it is kept in BUILD_DIR/findings/.
# The last line is "fuzz: N passed, N failed".
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-40}
passed=0 failed=0
mkdir -p "$build/findings"
for seeds in "$PEXA_ROOT"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target=$build/fuzz/${name}_fuzzer
  if [ ! -x "$target" ]; then
    echo "FAIL: $name: no target $target"
    failed=$((failed + 1))
    continue
  fi
  corpus=$build/corpus/$name
  rm -rf "$corpus" && mkdir -p "$corpus" && cp "$seeds"* "$corpus"/
  log=$build/$name.log
  # -timeout: an input that takes this long counts as a hang; the memory
  # limit as a finding too.
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
      "$corpus" >"$log" 2>&1; then
    echo "ok: $name ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
    passed=$((passed + 1))
  else
    echo "FAIL: $name (log: $log)"
    tail -n 30 "$log" | sed 's/^/  /'
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
