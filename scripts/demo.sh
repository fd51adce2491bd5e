#!/bin/sh
# The camera session under Wine; runs inside scripts/wine-session.sh. 3000 frames at 30 fps,
# over which camsim times the engine's statistics handler; after the session it takes an
# ordinary still and a flash still of a dark room, at 1920x1080 and at the sensor's 4208x3120,
# each timed from the request to the JPEG written.
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scene=$(winepath -w "$root/sim/scenes/dark_portrait.json" 2>/dev/null || echo "$root/sim/scenes/dark_portrait.json")
"$QV_WINE" "$build/bin/camsim.exe" --frames 3000 --scene "$scene" --still plain,flash --still-size 1920x1080,4208x3120
# The HDR still of the backlit window and the low-light still of the 5 lux scene.
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still hdr
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --still ull
# The application controls on the running camera: EV +1, the exposure lock, a white-balance
# preset, manual focus and the makernote, each with what it changed.
"$QV_WINE" "$build/bin/camsim.exe" --frames 30 --control
