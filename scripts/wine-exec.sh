#!/usr/bin/env bash
# CMake's cross-compiling emulator: runs one Windows program under Wine.
# WINEPREFIX normally comes from scripts/test.sh; a bare ctest run falls back
# to the prefix of the build folder this script is called from.
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] && PARVEX_BUILD=$dir
fi
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec wine "$@"
