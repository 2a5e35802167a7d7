#!/usr/bin/env bash
# Runs the notification test against a real notification server on a private D-Bus session:
# an X server of its own (Xvfb), a session bus of its own (dbus-run-session), dunst on both, and
# dbus-monitor recording every Notify call on that bus; then the test program, then everything
# ends. Before that, the program checks on a bus without any server that a missing one is no error. Nothing it starts outlives it, every wait has a limit, and a missing tool fails the test
# (scripts/install-deps.sh installs them all), so CI never passes it by skipping.
#
#   tests/ui/notification_server_test.sh PATH/TO/notification_server_test
set -euo pipefail

if [ "${1:-}" = "--inside-session" ]; then
  # On the private bus, with DISPLAY set: the server, the monitor, then the test.
  shift
  test_program=$1 work=$2
  inner=()
  stop_inner() {
    for pid in "${inner[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
  }
  trap stop_inner EXIT

  dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
  inner+=($!)
  owned=""
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
         string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'; then
      owned=yes
      break
    fi
    sleep 0.1
  done
  if [ -z "$owned" ]; then
    echo "notification server test: dunst did not take org.freedesktop.Notifications within 10 s" >&2
    cat "$work/dunst.log" >&2
    exit 1
  fi

  dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/monitor.log" 2>&1 &
  inner+=($!)
  # The monitor prints its own arrival on the bus first.
  for _ in $(seq 100); do [ -s "$work/monitor.log" ] && break; sleep 0.1; done
  [ -s "$work/monitor.log" ] || { echo "notification server test: dbus-monitor did not start" >&2; exit 1; }

  RINGVANE_NOTIFY_MONITOR_LOG="$work/monitor.log" QT_QPA_PLATFORM=offscreen timeout 60 "$test_program" \
    everyCallIsNotifiedOnceAndReplacedAsItChanges
  exit $?
fi

test_program=$1
for tool in Xvfb dbus-run-session dbus-daemon dbus-send dbus-monitor dunst timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "notification server test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
outer=()
cleanup() {
  for pid in "${outer[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# dunst's settings: the defaults, with nothing that needs a mouse or a sound.
cat >"$work/dunstrc" <<'DUNSTRC'
[global]
    history_length = 20
    idle_threshold = 0
DUNSTRC

# A display number nobody uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
outer+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
if [ ! -e "/tmp/.X11-unix/X$display" ]; then
  echo "notification server test: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
status=0

# First a session bus with no notification server: one that starts no services, so that dunst's
# service file cannot bring one.
cat >"$work/bare-bus.conf" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  timeout 60 dbus-run-session --config-file="$work/bare-bus.conf" -- "$test_program" \
  aBusWithoutANotificationServerIsNoError || status=$?
[ "$status" -eq 0 ] || exit "$status"

# Then a private session bus for the server, the monitor and the test; private HOME and runtime folder.
DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  timeout 100 dbus-run-session -- "$0" --inside-session "$test_program" "$work" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- dunst" >&2; cat "$work/dunst.log" >&2 || true
  echo "--- Notify calls seen on the bus" >&2; cat "$work/monitor.log" >&2 || true
fi
exit "$status"
