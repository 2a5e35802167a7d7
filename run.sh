#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ringvane on a demo: a simulated modem places a call
# every 50 s or so (listed, found by name, blocked, unlisted, private, with a program, out of area,
# no caller ID), and a paging program prints the call summaries that the page schedule sends.
#
#   ./run.sh            the demo in ./demo (made on first run; delete it to start afresh)
#
# Without a display Ringvane runs offscreen and the terminal shows each line as it reaches log.txt.
# Ctrl-C (or closing the window) ends everything.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the demo runs: the tests and benchmarks are ./test.sh's business.
cmake --build build -j "$jobs" --target ringvane ringvane-modemsim ringvane-paged ringvane-demoassets

demo=$top/demo
if [ ! -d "$demo" ]; then
  echo "Preparing the demo in $demo"
  ./scripts/make-demo.sh "$demo" "$top/build"
fi
cd "$demo"

pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$top/build/ringvane-paged" &
pids+=($!)

calls=(calls/*.txt)
"$top/build/ringvane-modemsim" --link ./modem --play "${calls[0]}" --every 50 \
  "${calls[@]:1}" "${calls[0]}" </dev/null &
pids+=($!)
# The monitor opens the modem at start-up: give the simulator a moment to publish its device.
for _ in $(seq 50); do [ -e ./modem ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: Ringvane runs offscreen; calls appear below as they reach log.txt."
  export QT_QPA_PLATFORM=offscreen
  touch log.txt
  tail -n 0 -F log.txt &
  pids+=($!)
fi

echo "Ringvane runs in $demo (Ctrl-C ends the demo)."
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  # The offscreen platform complains about every raise(); keep that out of the call lines.
  "$top/build/ringvane" "$@" 2>>ringvane-stderr.log
else
  "$top/build/ringvane" "$@"
fi
