#!/usr/bin/env bash
# The run command: installs what is missing, builds, registers two simulated
# ASIO devices in a Wine prefix of their own and starts Parvex on the display.
# Parvex's working folder (Dbg.Log, ASIOConfig.txt) and the devices'
# recordings are under build/run/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PARVEX_BUILD="${PARVEX_BUILD:-$root/build}"

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<MSG
No display: Parvex is a desktop program and needs one.
Run it on a virtual display with:
    xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run.sh
(scripts/deps.sh installs Xvfb), or set DISPLAY to your X server.
MSG
  exit 1
fi

bash "$root/scripts/deps.sh"
if [ ! -f "$PARVEX_BUILD/build.ninja" ]; then
  cmake -S "$root" -B "$PARVEX_BUILD" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$PARVEX_BUILD" --target Parvex ParvexSimAsio simreg

export WINEPREFIX="$PARVEX_BUILD/run-prefix"
. "$root/scripts/wine-up.sh"

run="$PARVEX_BUILD/run"
mkdir -p "$run/recordings"
stereo_wav=$(winepath -w "$run/recordings/stereo.wav" 2>/dev/null)
eight_wav=$(winepath -w "$run/recordings/eight.wav" 2>/dev/null)
simreg="$PARVEX_BUILD/simdriver/simreg.exe"
wine "$simreg" preset stereo "RecordPath=$stereo_wav" RecordChannels=0,1 </dev/null >/dev/null
wine "$simreg" preset eight "RecordPath=$eight_wav" RecordChannels=0,1,2,3,4,5,6,7 </dev/null >/dev/null

cat <<MSG
Simulated devices registered: "Parvex Simulated Stereo" and "Parvex Simulated 8-Channel".
Parvex's working folder (Dbg.Log, ASIOConfig.txt): $run
What the devices play is recorded to WAV files (a new file each time the
buffers are rebuilt, e.g. after a sample-rate change):
    $run/recordings/stereo*.wav
    $run/recordings/eight*.wav
Starting Parvex...
MSG
cd "$run"
wine "$PARVEX_BUILD/app/Parvex.exe" </dev/null
