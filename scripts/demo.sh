#!/bin/sh
# The camera session under Wine; runs inside scripts/wine-session.sh. After the session camsim
# takes an ordinary still and a flash still of a dark room.
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scene=$(winepath -w "$root/sim/scenes/dark_portrait.json" 2>/dev/null || echo "$root/sim/scenes/dark_portrait.json")
"$QV_WINE" "$build/bin/camsim.exe" --scene "$scene" --still plain,flash
# The HDR still of the backlit window and the low-light still of the 5 lux scene.
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still hdr
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still ull
# The application controls on the running camera: EV +1, the exposure lock, a white-balance
# preset, manual focus and the makernote, each with what it changed.
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --control
