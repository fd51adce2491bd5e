#!/bin/sh
# A long camera session under Wine (inside scripts/wine-session.sh): camsim for the given
# seconds (default 1800) with its status lines kept in <build>/soak.log. Fails when camsim
# fails, when resident memory grew more than 2 MB from the start (a window from 60 s on) to
# the end (a window as long at the end), or when the handle count at the end never came down
# to the highest count of the start. Memory counts by each window's lowest sample: the frames
# in flight lift single samples by megabytes, a leak lifts the floor. The windows are 5
# minutes long; on runs shorter than 16 minutes a third of the time after the first minute.
# Usage: scripts/soak.sh <windows-build-dir> [seconds]
set -u
build=$(cd "$1" && pwd)
seconds=${2:-1800}
case "$seconds" in
  ''|*[!0-9]*) echo "soak: seconds must be a whole number, not \"$seconds\""; exit 2 ;;
esac
if [ "$seconds" -lt 180 ]; then
  echo "soak: needs at least 180 s (the first minute settles, then two minutes are compared)"; exit 2
fi
log="$build/soak.log"
mkdir -p "$build/soak"
"$QV_WINE" "$build/bin/camsim.exe" --seconds "$seconds" --out "$build/soak" >"$log" 2>&1
rc=$?
grep -v "^QV CPF" "$log" | grep -v " status " || true
# Status lines: "camsim: status <t> s: ...; resident <KB> KB, <n> handles"
awk -v limit_kb=2048 -v camsim_rc="$rc" -v seconds="$seconds" '
  function low(a, b) { return a < 0 || b < a ? b : a }
  BEGIN {
    w = int((seconds - 60) / 3 / 5) * 5
    if (w > 300) w = 300
    start_kb = end_kb = start_h = end_h = -1
  }
  # camsim writes text-mode lines: CR LF.
  { sub(/\r$/, "") }
  $2 == "status" && / resident / {
    t = $3 + 0
    for (i = 1; i <= NF; i++) {
      if ($i == "resident") kb = $(i + 1) + 0
      if ($i == "handles") h = $(i - 1) + 0
      if ($i == "in" && $(i - 1) == "preview") f = $(i + 1) + 0
    }
    n++
    m = int(t / 60)
    if (!(m in kbmin) || kb < kbmin[m]) kbmin[m] = kb
    if (!(m in kbmax) || kb > kbmax[m]) kbmax[m] = kb
    if (!(m in hmax) || h > hmax[m]) hmax[m] = h
    if (m > last) last = m
    if (t >= 60 && t < 60 + w) { start_kb = low(start_kb, kb); if (h > start_h) start_h = h; if (!ns) start_f = f; ns++ }
    if (t > seconds - w) { end_kb = low(end_kb, kb); end_h = low(end_h, h); end_f = f; ne++ }
  }
  END {
    if (camsim_rc != 0) { printf "soak: FAILED: camsim ended with %d\n", camsim_rc; exit 1 }
    if (ns == 0 || ne == 0) { print "soak: FAILED: too few status lines"; exit 1 }
    for (m = 0; m <= last; m++)
      if (m in kbmin)
        printf "soak: minute %2d: resident %d-%d KB, handles up to %d\n", m, kbmin[m], kbmax[m], hmax[m]
    growth = end_kb - start_kb
    printf "soak: %d status lines; lowest resident %d KB in %d-%d s, %d KB in the last %d s (%+d KB); handles up to %d, then down to %d\n",
           n, start_kb, 60, 60 + w, end_kb, w, growth, start_h, end_h
    if (end_f > start_f)
      printf "soak: %+.1f bytes a frame over the %d preview frames from 60 s to the end\n",
             growth * 1024.0 / (end_f - start_f), end_f - start_f
    bad = 0
    if (growth > limit_kb) { print "soak: FAILED: resident memory grew more than 2 MB"; bad = 1 }
    if (end_h > start_h) { print "soak: FAILED: the handle count grew"; bad = 1 }
    if (!bad) print "soak: passed"
    exit bad
  }' "$log"
