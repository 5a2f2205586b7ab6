#!/usr/bin/env bash
# Runs the benchmarks of an existing build on one pinned core and prints their
# figures; it judges nothing.
#
#   bash scripts/bench.sh [generators|engine|all]
#
# generators: each round runs generators_bench.exe --round under Wine, then,
# when sox is installed, sox making the same signals at the same rate and
# width into /dev/null. Both sides are CPU time, so that other programs
# sharing the core (builds running beside the benchmark) do not count:
#  - Parvex: the CPU time of the thread that fills 512-frame buffers, 2^21
#    samples per signal (generators_bench.cpp says how it reads that clock
#    under Wine);
#  - sox: the user plus system time of the sox process as its parent sees it
#    in getrusage(RUSAGE_CHILDREN) before and after the run, to the
#    microsecond; once for a long run (PARVEX_BENCH_SOX_SECONDS seconds of
#    signal at 768000 Hz, default 10: 7680000 samples, and as many samples,
#    160 s, at 48000 Hz) and once for a very short one (7680 samples: 0.01 s
#    at 768000 Hz). The difference over the difference of the lengths is
#    sox's cost per sample, net of its start-up and of its end. The same
#    number of samples at either rate: 10 s at 48000 Hz cost sox only some
#    20 ms, too little against the noise of its start-up on a busy machine.
# The table gives, for each signal and format, the median of the rounds of
# each side, the spread of the rounds (largest minus smallest, as a
# percentage of the median), and Parvex's cost as a fraction of sox's. A
# Windows program cannot time sox itself: Wine starts Unix programs, but hands
# back no process to wait for, so this Linux-side script drives both.
# Then the planning of a 10 s tone at 768000 Hz, in thread CPU time and wall
# clock.
# engine: engine_bench.exe, the buffer switch on the simulated device.
#
# Wine's server and services start first, unpinned: a service started by a
# pinned Wine process inherits its core and competes with the measurement.
# PARVEX_BENCH_CORE chooses the core (default: the last), PARVEX_BENCH_ROUNDS
# the number of rounds (default 9).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PARVEX_BUILD="${PARVEX_BUILD:-$root/build}"
bench="$PARVEX_BUILD/tests/bench"
core="${PARVEX_BENCH_CORE:-$(($(nproc) - 1))}"
rounds="${PARVEX_BENCH_ROUNDS:-9}"
sox_long=$((768000 * ${PARVEX_BENCH_SOX_SECONDS:-10}))
sox_short=7680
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

# CPU seconds (user + system) that a command used, to the microsecond: the
# totals of the terminated children in getrusage(RUSAGE_CHILDREN) before and
# after it runs (perl's syscall; 98 is getrusage on x86-64, -1 RUSAGE_CHILDREN,
# and the first four words of struct rusage are the two timevals).
cpu_seconds() {
  perl -e '
    sub children {
      my $usage = "\0" x 144;
      syscall(98, -1, $usage) == 0 or die "getrusage: $!\n";
      my ($us, $uu, $ss, $su) = unpack("q4", $usage);
      return $us + $ss + ($uu + $su) / 1e6;
    }
    my $before = children();
    system(@ARGV) == 0 or die "failed: @ARGV\n";
    printf "%.6f", children() - $before;' -- "$@"
}

# CPU seconds of one sox run, on the pinned core: <rate> <bits> <samples> <signal>.
sox_cpu() {
  # shellcheck disable=SC2046  # the synth arguments are meant to split
  cpu_seconds taskset -c "$core" sox -V1 -D -r "$1" -c 1 -n -b "$2" -e signed-integer \
    -t raw /dev/null synth "$3s" $(sox_synth "$4")
}

run_generators() {
  # The raw rounds stay in the build folder for a closer look.
  local results=$PARVEX_BUILD/bench-generators.txt have_sox=0 clock=
  command -v sox >/dev/null && have_sox=1
  : >"$results"
  for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    windows "$bench/generators_bench.exe" --round >"$results.round"
    clock=$(sed -n 's/^clock //p' "$results.round")
    grep -v '^clock ' "$results.round" |
      while read -r rate bits signal _ ns; do
        local sox=-
        if [ $have_sox = 1 ]; then
          local full tiny
          full=$(sox_cpu "$rate" "$bits" "$sox_long" "$signal")
          tiny=$(sox_cpu "$rate" "$bits" "$sox_short" "$signal")
          sox=$(awk -v full="$full" -v tiny="$tiny" -v n="$((sox_long - sox_short))" \
            'BEGIN { printf "%.3f", (full - tiny) * 1e9 / n }')
        fi
        echo "$signal $rate $bits $ns $sox"
      done >>"$results"
  done
  rm -f "$results.round"
  echo "ns per sample of CPU time, median of $rounds interleaved rounds on core $core"
  echo "(Parvex: $clock of 2^21 samples in 512-frame buffers; sox: rusage of"
  echo " $sox_long samples net of $sox_short; spread: largest - smallest round, % of median)"
  [ $have_sox = 1 ] || echo "(sox is not installed: Parvex only)"
  printf '  %-13s %-17s %8s %7s %8s %7s %10s\n' signal format Parvex spread sox spread Parvex/sox
  awk '
    function sorted(list, v,   n, i, j, x) {
      n = split(list, v, " ")
      for (i = 2; i <= n; ++i) {
        x = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > x; --j) v[j + 1] = v[j]
        v[j + 1] = x
      }
      return n
    }
    function median(list,   v, n) {
      n = sorted(list, v)
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function spread(list,   v, n) {
      n = sorted(list, v)
      return sprintf("%.0f%%", (v[n] - v[1]) * 100 / median(list))
    }
    { key = $1 " " $2 " " $3; if (!(key in parvex)) order[++count] = key
      parvex[key] = parvex[key] " " $4; sox[key] = sox[key] " " $5 }
    END {
      for (i = 1; i <= count; ++i) {
        split(order[i], part, " ")
        p = median(parvex[order[i]])
        format = part[2] " Hz " part[3] "-bit"
        if (sox[order[i]] ~ / -( |$)/) {
          printf "  %-13s %-17s %8.2f %7s %8s %7s %10s\n", part[1], format, p,
            spread(parvex[order[i]]), "-", "-", "-"
        } else {
          s = median(sox[order[i]])
          printf "  %-13s %-17s %8.2f %7s %8.2f %7s %10.2f\n", part[1], format, p,
            spread(parvex[order[i]]), s, spread(sox[order[i]]), p / s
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
