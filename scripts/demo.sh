#!/bin/sh
# The camera session under Wine; runs inside scripts/wine-session.sh.
set -eu
build=$(cd "$1" && pwd)
"$QV_WINE" "$build/bin/camsim.exe"
# The HDR still of the backlit window and the low-light still of the 5 lux scene.
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still hdr
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still ull
