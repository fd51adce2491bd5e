#!/bin/sh
# The camera session under Wine; runs inside scripts/wine-session.sh. After the session camsim
# takes an ordinary still and a flash still of a dark room.
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scene=$(winepath -w "$root/sim/scenes/dark_portrait.json" 2>/dev/null || echo "$root/sim/scenes/dark_portrait.json")
exec "$QV_WINE" "$build/bin/camsim.exe" --scene "$scene" --still plain,flash
