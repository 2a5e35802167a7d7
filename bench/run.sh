#!/usr/bin/env bash
# Builds the benchmark build (Release, in build-bench) and runs every benchmark, printing the figures
# that bench/README.md records.
#
#   bench/run.sh                 everything: in-process benchmarks, announce latency, idle cost
#   bench/run.sh inprocess       only the Google Benchmark programs
#   bench/run.sh latency         only the end-to-end announce latency
#   bench/run.sh idle            only the idle monitor
#
# Environment: RINGVANE_BENCH_CALLS (calls for the latency, default 250) and
# RINGVANE_BENCH_IDLE_SECONDS (length of the idle measurement, default 60).
# Benchmarks print figures; none of them passes or fails on a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=$top/build-bench
what=${1:-all}
case $what in all | inprocess | latency | idle) ;; *) echo "usage: bench/run.sh [all|inprocess|latency|idle]" >&2; exit 2 ;; esac

RINGVANE_EXTRA_PACKAGES="libbenchmark-dev" ./scripts/install-deps.sh
cmake -S "$top" -B "$build" -DRINGVANE_BUILD_UI=ON -DRINGVANE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target ringvane config_bench directory_bench modem_input_bench e2e_latency idle_usage

echo
echo "== $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "== kernel $(uname -r); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# Repetitions give a median and a spread: the machine is shared and single runs wander.
gbench=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
if [ "$what" = all ] || [ "$what" = inprocess ]; then
  for b in config_bench directory_bench modem_input_bench; do
    echo
    echo "== $b"
    "$build/bench/$b" "${gbench[@]}"
  done
fi
if [ "$what" = all ] || [ "$what" = latency ]; then
  echo
  echo "== announce latency: last caller-ID byte written to the caller's line in log.txt"
  "$build/bench/e2e_latency" --ringvane "$build/ringvane" --calls "${RINGVANE_BENCH_CALLS:-250}"
fi
if [ "$what" = all ] || [ "$what" = idle ]; then
  echo
  echo "== idle monitor"
  "$build/bench/idle_usage" --ringvane "$build/ringvane" --seconds "${RINGVANE_BENCH_IDLE_SECONDS:-60}"
fi
echo
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
