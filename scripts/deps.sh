#!/usr/bin/env bash
# Installs the build and test tools on Debian 12, only those that are missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed'; }
# g++, MPFR, GMP and zlib build the math kernels' native tests and their
# table generator (exactmath/host), which run beside the Windows build.
for pkg in cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
           g++ libmpfr-dev libgmp-dev zlib1g-dev \
           googletest wine wine64 xvfb xauth x11-utils imagemagick; do
  have "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi
