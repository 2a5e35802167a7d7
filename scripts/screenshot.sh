#!/usr/bin/env bash
# Takes a screenshot of the main window with a caller on the banner, under a virtual X server, and
# writes it to docs/screenshot.png.
#
# The simulated modem places a call; Ringvane runs in a fresh working directory whose SETUP.INI
# points at the simulator and places the window at the top left of an 800x300 screen.
#
#   scripts/screenshot.sh            (BUILD_DIR=build-foo scripts/screenshot.sh for another build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out="$root/docs/screenshot.png"

RINGVANE_EXTRA_PACKAGES="xvfb x11-apps imagemagick" "$root/scripts/install-deps.sh"

if [ ! -x "$build/ringvane" ] || [ ! -x "$build/ringvane-modemsim" ]; then
  cmake -S "$root" -B "$build" -DRINGVANE_BUILD_UI=ON >/dev/null
  cmake --build "$build" -j2 --target ringvane ringvane-modemsim
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/run" "$work/cwd"
chmod 700 "$work/run"

cat >"$work/call.txt" <<'CALL'
@ring 1 0
@pause 500
DATE = 1215
TIME = 1403
NMBR = 5550142
NAME = DOE JOHN
@pause 4000
@ring 1 0
CALL

printf 'MainWinPosition\t= 0 0 800 300 Open\n' >"$work/cwd/SETUP.INI"
printf 'Port\t\t\t= "%s"\nBaud\t\t\t= 9600\nParity\t\t\t= None\nDataBits\t\t= 8\nStopBits\t\t= 1\n' \
  "$work/modem" >>"$work/cwd/SETUP.INI"
printf 'ModemInitString\t= "AT"\n' >>"$work/cwd/SETUP.INI"
printf '[John Doe]\nPhoneNumber\t\t= "5550142"\nMatchName\t\t= "DOE"\n\n' >"$work/cwd/NAME.INI"

# A display number that is free.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x300x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# Calls every 6 s, the first 6 s after the start: time enough for the modem's initialisation.
"$build/ringvane-modemsim" --link "$work/modem" --every 6 "$work/call.txt" </dev/null >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/modem" ] && break; sleep 0.1; done

(cd "$work/cwd" && DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
  exec "$build/ringvane") >"$work/ringvane.log" 2>&1 &
ringvane=$!
pids+=("$ringvane")

# The call is on the banner once its line is in the log.
for _ in $(seq 300); do
  grep -q 'John Doe' "$work/cwd/log.txt" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q 'John Doe' "$work/cwd/log.txt" 2>/dev/null; then
  echo "screenshot: no call reached the monitor; see the logs below" >&2
  cat "$work/ringvane.log" "$work/sim.log" >&2
  exit 1
fi
sleep 1

mkdir -p "$(dirname "$out")"
DISPLAY=":$display" import -window root "$out"
kill -TERM "$ringvane"
echo "wrote $out"
