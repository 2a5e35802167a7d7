#!/usr/bin/env bash
# Times what a new user waits for: ./run.sh in a fresh clone (no build/, no demo/) from its start to
# the demo's first call on screen, under a virtual X server. Prints when the build and the demo were
# ready and when the first caller's line reached demo/log.txt (the banner shows the caller before
# that: it is repainted before the caller's sound, the line written after it), and keeps a
# screenshot of that moment, whose path it prints. Debian
# packages that are missing are installed by ./run.sh as usual and count in the time.
#
#   scripts/time-first-call.sh            clones this repository's HEAD into a temporary folder
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
RINGVANE_EXTRA_PACKAGES="xvfb imagemagick" "$root/scripts/install-deps.sh"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work/clone" "$work/home" "$work/run"
}
trap cleanup EXIT

git clone -q "$root" "$work/clone"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"

display=80
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x400x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/run"

cd "$work/clone"
start=$(date +%s.%N)
setsid ./run.sh >"$work/run.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 18000); do  # 30 minutes at most
  if [ -z "$ready" ] && grep -q "Ringvane runs in" "$work/run.log" 2>/dev/null; then ready=$(date +%s.%N); fi
  grep -q "Alice Smith" demo/log.txt 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "Alice Smith" demo/log.txt 2>/dev/null; then
  echo "time-first-call: no call reached the screen within 30 minutes; see $work/run.log" >&2
  trap - EXIT
  exit 1
fi
first=$(date +%s.%N)
sleep 0.5
import -window root "$work/first-call.png"
since() { awk -v end="$1" -v begin="$start" 'BEGIN { printf "%.1f", end - begin }'; }
echo "build and demo ready after $(since "$ready") s"
echo "first call on screen after $(since "$first") s"
echo "screenshot: $work/first-call.png"
