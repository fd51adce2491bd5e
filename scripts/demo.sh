#!/bin/sh
# The camera session under Wine; runs inside scripts/wine-session.sh.
set -eu
build=$(cd "$1" && pwd)
exec "$QV_WINE" "$build/bin/camsim.exe"
