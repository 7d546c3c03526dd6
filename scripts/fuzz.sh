#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every libFuzzer target of a fuzz build for a bounded time, each from
# a copy of its seed corpus in fuzz/corpus/: scripts/fuzz.sh BUILD_DIR [SECONDS]
# PEXA_JOBS targets run at once (each is one process, one core), so the
# whole run takes SECONDS for every PEXA_JOBS targets.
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

# fuzz_one NAME: runs one target; its verdict, the lines to print with the
# first one "ok" or "FAIL", goes to BUILD_DIR/NAME.result.
fuzz_one() {
  local name=$1 target=$build/fuzz/${1}_fuzzer corpus=$build/corpus/$1 log=$build/$1.log
  if [ ! -x "$target" ]; then
    echo "FAIL: $name: no target $target"
    return
  fi
  rm -rf "$corpus" && mkdir -p "$corpus" && cp "$PEXA_ROOT/fuzz/corpus/$name/"* "$corpus"/
  # -timeout: an input that takes this long counts as a hang; the memory
  # limit as a finding too.
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name-" -print_final_stats=1 \
      "$corpus" </dev/null >"$log" 2>&1; then
    echo "ok: $name ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "FAIL: $name (log: $log)"
    tail -n 30 "$log" | sed 's/^/  /'
  fi
}

names=()
for seeds in "$PEXA_ROOT"/fuzz/corpus/*/; do
  names+=("$(basename "$seeds")")
done
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$PEXA_JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
  rm -f "$build/$name.result"
  fuzz_one "$name" >"$build/$name.result.tmp" && mv "$build/$name.result.tmp" "$build/$name.result" &
  running=$((running + 1))
done
wait
# In the corpus's order, whichever ended first.
for name in "${names[@]}"; do
  if [ -f "$build/$name.result" ]; then
    cat "$build/$name.result"
    if head -n 1 "$build/$name.result" | grep -q '^ok:'; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  else
    echo "FAIL: $name: the run left no verdict"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
