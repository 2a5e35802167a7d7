#!/usr/bin/env bash
# Takes the README's screenshots under a virtual X server, each of a real desktop session, and
# writes them to docs/:
#   docs/screenshot.png    the main window with a caller on the banner
#   docs/notification.png  the whole screen: the window, the call's desktop notification (dunst) and
#                          the tray icon (trayer)
#   docs/tray-menu.png     the tray icon's menu, opened with a right click, its "Last calls" shown
#   docs/preferences.png   File > Preferences..., its Modem page, after Test modem
#   docs/callers.png       File > Callers...: NAME.INI as a table
#   docs/calls.png         File > Call log...: log.txt as a table, and docs/calls-per-day.png its chart
#
# The simulated modem places a call; Ringvane runs in a fresh working directory whose SETUP.INI
# points at the simulator, places the window at the top left and mutes the sounds, whose NAME.INI
# knows the caller with a picture, and whose log.txt holds a few earlier calls. Xvfb, a session bus
# of its own, dunst and trayer stand in for a desktop; everything started here ends with the script.
#
#   scripts/screenshot.sh            (BUILD_DIR=build-foo scripts/screenshot.sh for another build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
docs="$root/docs"
width=1120 height=380
# The screen is taller than the pictures of the desktop, which are cut from its top: the windows of
# the File menu need the room.
screen_height=760

RINGVANE_EXTRA_PACKAGES="x11-apps x11-xserver-utils imagemagick trayer xdotool" "$root/scripts/install-deps.sh"

if [ ! -x "$build/ringvane" ] || [ ! -x "$build/ringvane-modemsim" ] || [ ! -x "$build/ringvane-demoassets" ]; then
  cmake -S "$root" -B "$build" -DRINGVANE_BUILD_UI=ON >/dev/null
  cmake --build "$build" -j2 --target ringvane ringvane-modemsim ringvane-demoassets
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
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"

cat >"$work/call.txt" <<'CALL'
@ring 1 0
@pause 500
DATE = 1216
TIME = 0930
NMBR = 5550142
NAME = SMITH ALICE
@pause 4000
@ring 1 0
CALL

{
  printf 'MainWinPosition\t= 0 0 720 300 Open\n'
  printf 'Port\t\t\t= "%s"\nBaud\t\t\t= 9600\nParity\t\t\t= None\nDataBits\t\t= 8\nStopBits\t\t= 1\n' "$work/modem"
  printf 'ModemInitString\t= "AT"\n'
  printf 'MuteSounds\t\t= Enabled\n'
} >"$work/cwd/SETUP.INI"
{
  printf '; Family and friends\n\n'
  printf '[Alice Smith]\nPhoneNumber\t\t= "5550142"\nBmpFile\t\t= "alice.bmp"\n\n'
  printf '[Bob Miller]\nMatchName\t\t= "MILLER"\nBmpFile\t\t= "bob.bmp"\nWaveFile\t\t= "bob.wav"\n\n'
  printf '[Carol Jones]\nPhoneNumber\t\t= "5550123"\nPrgRun\t\t\t= "date >> carol-calls.txt"\n\n'
  printf '; Numbers nobody wants to hear from\n\n'
  printf '[Telemarketer]\nPhoneNumber\t\t= "800???????"\nBlockCall\t\t= Enabled\n'
} >"$work/cwd/NAME.INI"
# Earlier calls, as log.txt keeps them: time, name column, number column, the name received; a few
# a day over the last weeks, for the chart, and the page notes of a schedule.
{
  for ago in 26 24 23 21 19 18 16 15 14 12 11 9 8 7 5 4 3 2 1; do
    day=$(date -d "-$ago days" +%m/%d)
    printf '%s %-18.18s %-11s%s\n\n' "$day 08:1$((ago % 6))" "" "555$((1000 + ago * 37))" "CALLER NUMBER$ago"
    [ $((ago % 3)) -eq 0 ] && printf '%s %-18.18s %-11s%s\n\n' "$day 12:4$((ago % 7))" "Bob Miller" "5550177" "MILLER BOB"
    [ $((ago % 4)) -eq 0 ] && printf '%s %-18.18s %-11s%s\n\n' "$day 19:0$((ago % 9))" "Telemarketer" "8005551234" "ACME SALES(Call Blocked)"
    [ $((ago % 5)) -eq 0 ] && printf '%s Paging pager-1 with %s\n' "$day 19:30" "'$day 12:40  Bob Miller 5550177 MILLER BOB'"
  done
  printf '%s %-18.18s %-11s%s\n\n' "$(date -d yesterday +%m/%d) 17:42" "Carol Jones" "5550123" "JONES CAROL"
  printf '%s %-18.18s %-11s%s\n\n' "$(date -d yesterday +%m/%d) 18:05" "" "5550199" "WHITE DAVID"
  printf '%s %-18.18s %-11s%s\n\n' "$(date -d yesterday +%m/%d) 19:12" "" "P" ""
} >"$work/cwd/log.txt"
"$build/ringvane-demoassets" "$work/cwd" >/dev/null

# A display number that is free.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
# -noreset: the server keeps the desktop's colour when its last client (xsetroot) leaves.
Xvfb ":$display" -screen 0 "${width}x${screen_height}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
xsetroot -solid '#3b4252'

# A session bus of its own, for the notification server and Ringvane.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus-address" 4>"$work/bus-pid"
pids+=("$(cat "$work/bus-pid")")
DBUS_SESSION_BUS_ADDRESS="$(cat "$work/bus-address")"
export DBUS_SESSION_BUS_ADDRESS

cat >"$work/dunstrc" <<'DUNSTRC'
[global]
    font = DejaVu Sans 11
    width = 360
    origin = top-right
    offset = 12x44
    padding = 12
    horizontal_padding = 12
    frame_width = 2
    frame_color = "#88c0d0"
    max_icon_size = 64
    icon_position = left
    format = "<b>%s</b>\n%b"
    show_indicators = no
[urgency_normal]
    background = "#2e3440"
    foreground = "#eceff4"
    timeout = 0
DUNSTRC
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 32 --transparent false --tint 0x2e3440 \
  --SetDockType false --SetPartialStrut false --expand false >"$work/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done

# Calls every 6 s, the first 6 s after the start: time enough for the modem's initialisation.
"$build/ringvane-modemsim" --link "$work/modem" --accepts vcid --maker USRobotics --model 5637 --every 6 \
  --record "$work/sim-record.txt" "$work/call.txt" </dev/null >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/modem" ] && break; sleep 0.1; done

(cd "$work/cwd" && QT_QPA_PLATFORM=xcb exec "$build/ringvane") >"$work/ringvane.log" 2>&1 &
ringvane=$!
pids+=("$ringvane")

# The call is on the banner once its line is in the log.
for _ in $(seq 300); do
  grep -q 'Alice Smith' "$work/cwd/log.txt" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q 'Alice Smith' "$work/cwd/log.txt" 2>/dev/null; then
  echo "screenshot: no call reached the monitor; see the logs below" >&2
  cat "$work/ringvane.log" "$work/sim.log" "$work/dunst.log" >&2
  exit 1
fi
sleep 1.5

mkdir -p "$docs"
import -window root -crop 720x300+0+0 +repage "$docs/screenshot.png"
import -window root -crop ${width}x${height}+0+0 +repage "$docs/notification.png"

# The tray icon's menu: a right click on the icon (the rightmost in the tray), then its mnemonic L
# opens "Last calls".
dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
  org.dunstproject.cmd0.NotificationCloseAll >/dev/null
sleep 0.5
xdotool mousemove $((width - 16)) 16 click 3
sleep 0.8
xdotool key l
sleep 0.8
import -window root -crop 520x250+$((width - 520))+0 +repage "$docs/tray-menu.png"
xdotool key Escape Escape

# The windows of the File menu, each opened from the keyboard as a user would: the main window gets
# the focus, then Alt+F and the item's mnemonic.
window_named() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshot: no window named '$1'" >&2; cat "$work/ringvane.log" >&2; exit 1; }
  echo "$id"
}
from_file_menu() {
  xdotool windowfocus --sync "$(window_named 'Ringvane for Linux')"
  xdotool key alt+f
  sleep 0.4
  xdotool key "$1"
}

from_file_menu p
preferences=$(window_named 'Preferences - Ringvane')
xdotool windowfocus --sync "$preferences"
xdotool key alt+t   # Test modem: borrows the port from the monitor and gives it back
for _ in $(seq 150); do grep -q 'AT+GMM' "$work/sim-record.txt" 2>/dev/null && break; sleep 0.1; done
sleep 5
import -window "$preferences" "$docs/preferences.png"
xdotool key Escape

from_file_menu a
callers=$(window_named 'Callers - Ringvane')
xdotool windowfocus --sync "$callers"
xdotool key Down
sleep 1
import -window "$callers" "$docs/callers.png"
xdotool key Escape

from_file_menu l
calls=$(window_named 'Calls - Ringvane')
xdotool windowfocus --sync "$calls"
xdotool key Tab Down
sleep 1
import -window "$calls" "$docs/calls.png"
xdotool key alt+d
sleep 1
import -window "$calls" "$docs/calls-per-day.png"
xdotool key Escape

kill -TERM "$ringvane"
echo "wrote $docs/screenshot.png, notification.png, tray-menu.png, preferences.png, callers.png, calls.png" \
  "and calls-per-day.png"
