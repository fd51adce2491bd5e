#!/bin/bash
# Runs a command inside one Wine session for the Windows build: an Xvfb display on a free
# number (Direct3D 11 needs it before the first Wine process), one persistent wineserver,
# and the project-local prefix under the build folder. Everything is stopped afterwards.
# Usage: scripts/wine-session.sh <windows-build-dir> <command> [args...]
set -u
build=$(cd "$1" && pwd); shift

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export QV_WINE="$WINE"

# Two sessions on one prefix would stop each other's processes at their clean-up: the second
# waits for the first.
mkdir -p "$build"
exec 8>"$build/wine-session.lock"
if ! flock -n 8; then
  echo "wine-session: waiting for the other session on $WINEPREFIX" >&2
  flock 8
fi

xvfb_pid=""
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# Xvfb writes the display number it chose to fd 3.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 8>&- &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
if [ ! -s "$displayfile" ]; then
  echo "wine-session: Xvfb did not start" >&2; exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"
rm -f "$displayfile"

mkdir -p "$WINEPREFIX"
"$WINESERVER" -p 8>&-
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Boot's services inherit the standard output of whoever starts them: keep it off the tests.
  "$WINE" wineboot --init >"$build/wineboot.log" 2>&1 </dev/null 8>&-
fi
# With the default debugger a crashing test may exit with 0; no dialogs either.
"$WINE" reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1 </dev/null 8>&-
"$WINE" reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null 8>&-
# The platform keeps its ISP-configuration library in the system folder, where every process
# that loads the camera server (regsvr32 among them) finds it: the stand-in goes there too.
if [ -f "$build/bin/TRN_WEX64.dll" ]; then
  cp -f "$build/bin/TRN_WEX64.dll" "$WINEPREFIX/drive_c/windows/system32/"
fi

# The session, not its processes, holds the lock: a process left running cannot keep it.
"$@" 8>&-
