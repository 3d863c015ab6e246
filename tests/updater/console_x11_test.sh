#!/usr/bin/env bash
# The real UpdateTalmo on the run's X server: the console opens with the title
# of the fixture installation, and each way of closing it ends the program with
# status 0. Usage: console_x11_test.sh <path to UpdateTalmo>
set -euo pipefail
program=$1

repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/support/x_session.sh"
x_session_start || exit 1

work=$(mktemp -d)
cleanup() {
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The accessibility bridge's question to the D-Bus session bus stays inside the test:
# no bus of the person running the tests, none launched for the X display.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

talmo="$work/prefix/drive_c/Program Files/VORNTALMO"
mkdir -p "$talmo/TALMO System" "$talmo/TALMO Manager"
printf 'qor.data.dsn=TALMO\r\n' >"$talmo/TALMO Manager/admin.conf"

failures=0
# close_with <name> <xdotool commands after the window has the focus...>
close_with() {
  local name=$1; shift
  WINEPREFIX="$work/prefix" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$program" >"$work/out.log" 2>&1 &
  local pid=$!
  if ! x_window '^Update Talmo' "$pid"; then
    echo "FAIL $name: the console did not appear"; cat "$work/out.log"; kill "$pid" 2>/dev/null || true; failures=$((failures + 1)); return
  fi
  local title
  title=$(xdotool getwindowname "$window")
  if [[ $title != "Update Talmo [SYSTEM and MANAGER]" ]]; then
    echo "FAIL $name: title '$title'"; failures=$((failures + 1))
  fi
  if ! x_focus "$window"; then
    echo "FAIL $name: the console never got the focus"; kill "$pid" 2>/dev/null || true; failures=$((failures + 1)); return
  fi
  "$@" "$window"
  x_ended "$pid"
  if [[ -z $status ]]; then
    echo "FAIL $name: the program is still running"; kill "$pid" 2>/dev/null || true; wait "$pid" || true; failures=$((failures + 1))
  elif [[ $status != 0 ]]; then
    echo "FAIL $name: exit status $status"; cat "$work/out.log"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

press() { xdotool key "$1"; }
esc() { press Escape "$1"; }
enter_at_start() { press Return "$1"; }
# Space presses only a focused button: this ends the program only if Close has the focus.
space_at_start() { press space "$1"; }
enter_in_log() { xdotool key Tab Return; }
click_close() {
  # Close is the right-hand button: 131 + 103/2 by 115 + 8 of 361 x 138 dialog units.
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * 182 / 361)) $((HEIGHT * 123 / 138)) click 1
}

close_with "Esc" esc
close_with "Space at start (Close has the focus)" space_at_start
close_with "Enter at start" enter_at_start
close_with "Enter in the log box (OK)" enter_in_log
# The mouse path, once: the click itself is what is tested.
close_with "click on Close" click_close

# Without a display that answers, the program says so on standard error and ends
# with 1 (Qt on its own would abort). The unserved display is a number that no X
# server listens on, by file or by abstract socket.
unserved=""
for n in $(seq 500 999); do
  if [[ ! -e /tmp/.X11-unix/X$n ]] && ! grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix; then
    unserved=:$n; break
  fi
done
# cannot_open <name> <env arguments...>
cannot_open() {
  local name=$1; shift
  local status=0
  env "$@" WINEPREFIX="$work/prefix" XDG_RUNTIME_DIR="$work" "$program" >"$work/out.log" 2>&1 ||
    status=$?
  if [[ $status != 1 ]]; then
    echo "FAIL $name: exit status $status"; cat "$work/out.log"; failures=$((failures + 1))
  elif ! grep -q "^$(basename "$program"): cannot open a display" "$work/out.log"; then
    echo "FAIL $name: nothing said on stderr"; cat "$work/out.log"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
cannot_open "no display set" -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
cannot_open "xcb without a display" -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
cannot_open "a display nobody serves ($unserved)" DISPLAY="$unserved" QT_QPA_PLATFORM=xcb

exit $((failures > 0))
