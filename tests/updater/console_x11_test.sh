#!/usr/bin/env bash
# The real UpdateTalmo on a real X server (Xvfb): the console opens with the title
# of the fixture installation, and each way of closing it ends the program with
# status 0. Usage: console_x11_test.sh <path to UpdateTalmo>
set -euo pipefail
program=$1

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# In the sanitizer build: the project's allowances for third-party libraries, whose
# stacks are unwound in full so that the allowances can name them.
repo=$(cd "$(dirname "$0")/../.." && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$repo/tests/lsan.supp"
# The keyboard library strndup()s a counted, unterminated name while Qt connects to
# the X server: a bounded read that the strict string check reports all the same.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:fast_unwind_on_malloc=0"
# The accessibility bridge's question to the D-Bus session bus stays inside the test:
# no bus of the person running the tests, none launched for the X display.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

talmo="$work/prefix/drive_c/Program Files/VORNTALMO"
mkdir -p "$talmo/TALMO System" "$talmo/TALMO Manager"
printf 'qor.data.dsn=TALMO\r\n' >"$talmo/TALMO Manager/admin.conf"

# The server picks a free display number itself and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

failures=0
# close_with <name> <xdotool commands after the window has the focus...>
close_with() {
  local name=$1; shift
  WINEPREFIX="$work/prefix" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$program" >"$work/out.log" 2>&1 &
  local pid=$! window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Update Talmo' 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    sleep 0.1
  done
  if [[ -z $window ]]; then
    echo "FAIL $name: the console did not appear"; cat "$work/out.log"; kill "$pid" 2>/dev/null || true; failures=$((failures + 1)); return
  fi
  local title
  title=$(xdotool getwindowname "$window")
  if [[ $title != "Update Talmo [SYSTEM and MANAGER]" ]]; then
    echo "FAIL $name: title '$title'"; failures=$((failures + 1))
  fi
  sleep 0.3
  timeout 20 xdotool windowactivate --sync "$window" 2>/dev/null || timeout 20 xdotool windowfocus --sync "$window"
  sleep 0.2
  "$@" "$window"
  local status=""
  for _ in $(seq 50); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid" && status=0 || status=$?; break; fi
    sleep 0.1
  done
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
enter_in_log() { xdotool key Tab; sleep 0.1; press Return "$1"; }
click_close() {
  # Close is the right-hand button: 131 + 103/2 by 115 + 8 of 361 x 138 dialog units.
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * 182 / 361)) $((HEIGHT * 123 / 138)) click 1
}

close_with "Esc" esc
close_with "Space at start (Close has the focus)" space_at_start
close_with "Enter at start" enter_at_start
close_with "Enter in the log box (OK)" enter_in_log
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
