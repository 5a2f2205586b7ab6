#!/usr/bin/env bash
# Runs the benchmarks of an existing build on one pinned core and prints their
# figures; it judges nothing.
#
#   bash scripts/bench.sh [generators|engine|all]
#
# generators: each round runs generators_bench.exe --round under Wine, then,
# when sox is installed, sox making the same signals at the same rate, width
# and length into /dev/null, and sox once more for a single sample: the
# difference is sox's cost net of its start-up. The table gives the median of
# the rounds for each, and Parvex's cost as a fraction of sox's. A Windows
# program cannot time sox itself: Wine starts Unix programs, but hands back
# no process to wait for, so this Linux-side script drives both.
# engine: engine_bench.exe, the buffer switch on the simulated device.
#
# Wine's server and services start first, unpinned: a service started by a
# pinned Wine process inherits its core and competes with the measurement.
# PARVEX_BENCH_CORE chooses the core (default: the last), PARVEX_BENCH_ROUNDS
# the number of rounds (default 7).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PARVEX_BUILD="${PARVEX_BUILD:-$root/build}"
bench="$PARVEX_BUILD/tests/bench"
core="${PARVEX_BENCH_CORE:-$(($(nproc) - 1))}"
rounds="${PARVEX_BENCH_ROUNDS:-7}"
what="${1:-all}"

for exe in generators_bench engine_bench; do
  if [ ! -f "$bench/$exe.exe" ]; then
    echo "no $bench/$exe.exe: build first (bash scripts/test.sh)" >&2
    exit 1
  fi
done

. "$root/scripts/wine-up.sh"

pinned() { taskset -c "$core" "$@"; }
windows() { pinned wine "$@" </dev/null | tr -d '\r'; }

# The sox signal that matches each of Parvex's: the same tone, sweeps over the
# same range, and noise (sox's white noise is uniform, Parvex's Gaussian).
sox_synth() {
  case $1 in
    sine) echo "sine 1000" ;;
    linear-sweep) echo "sine 20-20000" ;;
    log-sweep) echo "sine 20:20000" ;;
    pink) echo "pinknoise" ;;
    white) echo "whitenoise" ;;
  esac
}

# Seconds that one sox run takes: <rate> <bits> <samples> <signal>.
sox_seconds() {
  local begin=$EPOCHREALTIME
  # shellcheck disable=SC2046  # the synth arguments are meant to split
  pinned sox -D -r "$1" -c 1 -n -b "$2" -e signed-integer -t raw /dev/null \
    synth "$3s" $(sox_synth "$4") 2>/dev/null
  awk -v begin="$begin" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.6f", end - begin }'
}

run_generators() {
  # The raw rounds stay in the build folder for a closer look.
  local results=$PARVEX_BUILD/bench-generators.txt have_sox=0
  command -v sox >/dev/null && have_sox=1
  : >"$results"
  for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    windows "$bench/generators_bench.exe" --round |
      while read -r rate bits signal samples ns; do
        local sox=-
        if [ $have_sox = 1 ]; then
          local full tiny
          full=$(sox_seconds "$rate" "$bits" "$samples" "$signal")
          tiny=$(sox_seconds "$rate" "$bits" 1 "$signal")
          sox=$(awk -v full="$full" -v tiny="$tiny" -v n="$samples" \
            'BEGIN { printf "%.3f", (full - tiny) * 1e9 / (n - 1) }')
        fi
        echo "$signal $rate $bits $ns $sox"
      done >>"$results"
  done
  echo "ns per sample, median of $rounds interleaved rounds on core $core:"
  [ $have_sox = 1 ] || echo "(sox is not installed: Parvex only)"
  printf '  %-13s %-17s %10s %10s %10s\n' signal format Parvex sox Parvex/sox
  awk '
    function median(list,   v, n, i, j, x) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i) {
        x = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > x; --j) v[j + 1] = v[j]
        v[j + 1] = x
      }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { key = $1 " " $2 " " $3; if (!(key in parvex)) order[++count] = key
      parvex[key] = parvex[key] " " $4; sox[key] = sox[key] " " $5 }
    END {
      for (i = 1; i <= count; ++i) {
        split(order[i], part, " ")
        p = median(parvex[order[i]])
        format = part[2] " Hz " part[3] "-bit"
        if (sox[order[i]] ~ /-/) {
          printf "  %-13s %-17s %10.2f %10s %10s\n", part[1], format, p, "-", "-"
        } else {
          s = median(sox[order[i]])
          printf "  %-13s %-17s %10.2f %10.2f %10.2f\n", part[1], format, p, s, p / s
        }
      }
    }' "$results"
  windows "$bench/generators_bench.exe" --planning
}

case $what in
  generators) run_generators ;;
  engine) windows "$bench/engine_bench.exe" ;;
  all) run_generators; echo; windows "$bench/engine_bench.exe" ;;
  *) echo "usage: bash scripts/bench.sh [generators|engine|all]" >&2; exit 2 ;;
esac
