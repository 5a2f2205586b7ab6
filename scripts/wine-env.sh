# Sourced by the scripts that run Windows programs: one Wine prefix per build
# folder, quiet logs, and no offers to install Mono or Gecko into a new prefix.
: "${PARVEX_BUILD:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
export WINEPREFIX="${WINEPREFIX:-$PARVEX_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
