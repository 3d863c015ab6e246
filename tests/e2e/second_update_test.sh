#!/usr/bin/env bash
# Two UpdateTalmo on one installation, on the run's virtual X server and a throwaway
# installation (tools/make-demo-install): while the first shows its console, a
# second shows only its box (captioned "Update Talmo"), ends with 1 once it is
# answered, and leaves every file of the installation and its databases
# as it was. The first then closes normally, and the next program opens its console.
#
# Usage: second_update_test.sh <UpdateTalmo> <test ODBC driver>
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: second_update_test.sh <UpdateTalmo> <driver>" >&2
  exit 2
fi
program=$1 driver=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)

source "$repo/tests/support/x_session.sh"
x_session_start || exit 1

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

eval "$("$repo/tools/make-demo-install" --driver "$driver" "$work/install")"

export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
# The accessibility bridge's question to the D-Bus session bus stays inside the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

# start <name>: runs the program in the background, its output in <name>.log; the
# process id in $started.
start() {
  "$program" >"$work/$1.log" 2>&1 &
  started=$!
  pids+=("$started")
}

# window <name pattern> <pid>: the id of the first shown window so named, once there
# is one (a window is named before it is mapped, and an unmapped one takes no focus).
window() { x_window "$1" "$2" && echo "$window"; }

# press <window> <key>: gives the window the focus and presses the key; a window that
# never gets the focus is a failure, not a wait without end.
press() {
  x_focus "$1" || { fail "window $1 never got the focus"; return; }
  xdotool key "$2"
}

# ended <pid>: waits for the program to end; its exit status in $status (empty
# when it is still running after 10 s).
ended() { x_ended "$1"; }

# Every file and folder of the installation and its databases: type, mode, size,
# modification time and content.
snapshot() (
  cd "$work/install"
  find . -printf '%y %m %s %T@ %p\n' | sort
  find . -type f -exec sha256sum {} + | sort -k2
)

console='^Update Talmo \['
start first
first=$started
first_window=$(window "$console" "$first") ||
  { echo "FAIL the first console did not appear"; cat "$work/first.log"; exit 1; }
snapshot >"$work/before"

start second
second=$started
if ! box=$(window '^Update Talmo$' "$second"); then
  fail "the second program showed no box"; cat "$work/second.log"
else
  # Its text and icon are checked in-process (tests/updater): on X11 the toolkit's
  # box gives its text to no clipboard.
  consoles=$(xdotool search --onlyvisible --name "$console" 2>/dev/null | wc -l)
  [[ $consoles == 1 ]] || fail "$consoles consoles open while the box is shown"
  press "$box" Return
fi
ended "$second"
[[ $status == 1 ]] || { fail "the second program's exit status is '${status:-still running}'"; cat "$work/second.log"; }

snapshot >"$work/after"
diff -u "$work/before" "$work/after" || fail "the second program changed the installation"

# The first is still open; it closes as always, with status 0.
kill -0 "$first" 2>/dev/null || fail "the first program ended with the second"
press "$first_window" Escape
ended "$first"
[[ $status == 0 ]] || { fail "the first program's exit status is '${status:-still running}'"; cat "$work/first.log"; }

# With the first gone, the next program is the only update again: it opens its console.
start third
third=$started
if third_window=$(window "$console" "$third"); then
  press "$third_window" Escape
  ended "$third"
  [[ $status == 0 ]] || fail "the third program's exit status is '${status:-still running}'"
else
  fail "the third program opened no console"; cat "$work/third.log"
fi

[[ $failures -eq 0 ]] || exit 1
echo "ok   a second update on the installation says so, ends with 1 and touches nothing"
