# Sourced: starts an X display (unless one is given) and a persistent Wine
# server with its services for the prefix of wine-env.sh, and arranges for both
# to be stopped when the calling script exits, whatever its outcome.
# Everything is started with stdio detached, so that no Wine service holds the
# pipes of whoever runs us (ctest, CI) open after we are done.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

parvex_xvfb_pid=
parvex_wine_down() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$parvex_xvfb_pid" ]; then kill "$parvex_xvfb_pid" 2>/dev/null || true; fi
}
trap parvex_wine_down EXIT

if [ -z "${DISPLAY:-}" ] || [ "${PARVEX_XVFB:-}" = 1 ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  parvex_xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1 || true
