#!/usr/bin/env bash
# Builds the benchmark build (Release, in build-bench) and runs every benchmark, printing the figures
# that bench/README.md records.
#
#   bench/run.sh                 everything below, in this order (about 20 minutes)
#   bench/run.sh inprocess       only the Google Benchmark programs
#   bench/run.sh latency         only the latencies to the log line and the banner, with the floor
#   bench/run.sh idle            only the idle monitor
#   bench/run.sh startup         only the start to the main window shown
#   bench/run.sh soak            only the resident memory over 10,000 calls
#   bench/run.sh service         only ringvaned beside the desktop program: start to listening, RSS, PSS
#   bench/run.sh import          only ringvane-import of 100,000 cards: wall time and peak memory
#
# Environment: RINGVANE_BENCH_CALLS (calls for the latency, default 250),
# RINGVANE_BENCH_IDLE_SECONDS (length of the idle measurement, default 60),
# RINGVANE_BENCH_SOAK_CALLS (calls of the soak, default 10000), RINGVANE_BENCH_IMPORT_CARDS (cards of
# the import, default 100000).
# Benchmarks print figures; none of them passes or fails on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=$top/build-bench
what=${1:-all}
case $what in all | inprocess | latency | idle | startup | soak | service | import) ;;
*) echo "usage: bench/run.sh [all|inprocess|latency|idle|startup|soak|service|import]" >&2; exit 2 ;;
esac

RINGVANE_EXTRA_PACKAGES="libbenchmark-dev" ./scripts/install-deps.sh
cmake -S "$top" -B "$build" -DRINGVANE_BUILD_UI=ON -DRINGVANE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "$what" = import ]; then
  cmake --build "$build" -j2 --target import_bench
else
  cmake --build "$build" -j2 --target ringvane ringvane-probed config_bench directory_bench modem_input_bench speech_bench \
    e2e_latency idle_usage startup_time soak ringvaned service_figures import_bench
fi

echo
echo "== $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "== kernel $(uname -r); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Repetitions give a median and a spread: the machine is shared and single runs wander.
gbench=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
if [ "$what" = all ] || [ "$what" = inprocess ]; then
  for b in config_bench directory_bench modem_input_bench speech_bench; do
    echo
    echo "== $b"
    "$build/bench/$b" "${gbench[@]}"
  done
fi
if [ "$what" = all ] || [ "$what" = latency ]; then
  echo
  echo "== latency: last caller-ID byte written to the log line and to the banner painted, next to the floor"
  "$build/bench/e2e_latency" --ringvane "$build/bench/ringvane-probed" --calls "${RINGVANE_BENCH_CALLS:-250}"
fi
if [ "$what" = all ] || [ "$what" = idle ]; then
  echo
  echo "== idle monitor"
  "$build/bench/idle_usage" --ringvane "$build/ringvane" --seconds "${RINGVANE_BENCH_IDLE_SECONDS:-60}"
fi
if [ "$what" = all ] || [ "$what" = startup ]; then
  echo
  echo "== start-up: from the spawn to the main window shown"
  "$build/bench/startup_time" --ringvane "$build/bench/ringvane-probed" --runs 10
fi
if [ "$what" = all ] || [ "$what" = soak ]; then
  echo
  echo "== soak: resident memory over whole calls, each logged exactly once"
  "$build/bench/soak" --ringvane "$build/bench/ringvane-probed" --calls "${RINGVANE_BENCH_SOAK_CALLS:-10000}"
fi
if [ "$what" = all ] || [ "$what" = service ]; then
  echo
  echo "== the monitor without a window beside the desktop program"
  "$build/bench/service_figures" --ringvane "$build/ringvane" --runs 10
fi
if [ "$what" = all ] || [ "$what" = import ]; then
  echo
  echo "== the contacts import: ringvane-import of generated cards, wall time and peak memory"
  "$build/bench/import_bench" --cards "${RINGVANE_BENCH_IMPORT_CARDS:-100000}"
fi
echo
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
