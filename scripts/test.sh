#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# under Wine (windows on an Xvfb display). Exits non-zero on any failure.
# A second run without changes installs and rebuilds nothing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PARVEX_BUILD="${PARVEX_BUILD:-$root/build}"

bash "$root/scripts/deps.sh"

if [ ! -f "$PARVEX_BUILD/build.ninja" ]; then
  cmake -S "$root" -B "$PARVEX_BUILD" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$PARVEX_BUILD"

PARVEX_XVFB=1
. "$root/scripts/wine-up.sh"
# No window manager runs on the test display: Wine must not wait for one.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
cd "$PARVEX_BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
