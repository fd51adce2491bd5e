#!/bin/sh
# Builds the libFuzzer harnesses with clang-14 (build/fuzz) and runs each one for a while.
# Usage: scripts/fuzz.sh [seconds per harness, default 30] [harness ...]   (default: every harness)
# The seed corpus in tests/fuzz/corpus/<harness>/ is remade on every run; what the fuzzer finds
# goes to build/fuzz/corpus/<harness>/, crash inputs to build/fuzz/crashes/<harness>/. Keep a
# crash input as a regression case in tests/fuzz/regressions/<harness>/: the unit tests replay
# every file there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
src=${QV_SOURCE_DIR:-$root}
build=${QV_FUZZ_BUILD:-$root/build/fuzz}
seconds=${1:-30}
[ $# -gt 0 ] && shift
harnesses=${*:-}

CC=clang-14 CXX=clang++-14 cmake -S "$src" -B "$build" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qv_fuzz_all
# Seed writers are the fuzz_*seeds programs; every other fuzz_* program is a harness.
for seeds in "$build"/bin/fuzz_*seeds; do
  "$seeds" "$src/tests/fuzz/corpus"
done
if [ -z "$harnesses" ]; then
  for f in "$build"/bin/fuzz_*; do
    case $f in *seeds) ;; *) harnesses="$harnesses ${f##*/fuzz_}" ;; esac
  done
fi

status=0
for h in $harnesses; do
  work="$build/corpus/$h"
  crashes="$build/crashes/$h"
  mkdir -p "$work" "$crashes"
  log="$build/fuzz_$h.log"
  seeds="$src/tests/fuzz/corpus/$h"
  [ -d "$seeds" ] || seeds=""
  printf '== %s, %s s: ' "$h" "$seconds"
  if "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$crashes/" "$work" $seeds >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    echo "ok, $runs runs, $cov, corpus $(ls "$work" | wc -l) inputs"
  else
    echo "FAILED (log $log, inputs in $crashes)"
    status=1
  fi
done
exit $status
