#!/bin/sh
# Installs the Debian packages the builds and tests need, when they are missing.
# Usage: scripts/deps.sh [test|bench|demo]
set -u
kind=${1:-test}

pkgs="cmake ninja-build g++ make clang-14 libclang-rt-14-dev libgtest-dev libbenchmark-dev nlohmann-json3-dev
      g++-mingw-w64-x86-64 mingw-w64-tools libwine-dev wine64 xvfb xauth
      libgl1-mesa-dri mesa-vulkan-drivers
      libimage-exiftool-perl exiv2 libjpeg-turbo-progs"
if [ "$kind" = bench ]; then
  pkgs="$pkgs libopencv-dev libyuv-dev libturbojpeg0-dev"
fi

missing=""
for p in $pkgs; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "deps: installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; elif command -v sudo >/dev/null 2>&1; then sudo="sudo -n"; else sudo=none; fi
if [ "$sudo" = none ]; then
  echo "deps: cannot install (not root and no sudo); install these packages:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q $missing >/tmp/qv-deps.log 2>&1; }; then
  echo "deps: apt-get failed (see /tmp/qv-deps.log); still missing:" >&2
  for p in $missing; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "  $p" >&2
  done
  exit 1
fi
