#!/usr/bin/env bash
# The built UpdateTalmo from the outside, as a person uses it: on a virtual X server
# (Xvfb) and a throwaway installation of Talmo System and Talmo Manager (made by
# tools/make-demo-install, databases served by the test ODBC driver), click Start,
# wait for the banner in the log box, then check what the run left behind: every
# installed file against the payload it came from, the ".bak" copies, the procedure
# texts in each "sql" folder, that nothing else was touched, and the statements each
# database received. Last, Esc must end the program.
#
# Usage: blackbox_test.sh <UpdateTalmo> <test ODBC driver> <uninstall> <payload folder>
#        blackbox_test.sh <UpdateTalmo> <FreeTDS driver> <uninstall> <payload folder> <record>
# With the record of a running TDS test server (tests/tds_server) the databases are
# that server's, reached through the FreeTDS driver, as users reach SQL Server.
set -euo pipefail
if [[ $# -ne 4 && $# -ne 5 ]]; then
  echo "usage: blackbox_test.sh <UpdateTalmo> <driver> <uninstall> <payload folder>" \
    "[<TDS server record>]" >&2
  exit 2
fi
program=$1 driver=$2 uninstaller=$3 payload=$4 record=${5:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
sql=$repo/resources/updatetalmo/sql

for tool in Xvfb xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup installs it)" >&2; exit 1; }
done

source "$repo/tools/virtual-display.sh"
source "$repo/tests/e2e/update_checks.sh"

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  virtual_display_stop
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# In the sanitizer build: the project's allowances for third-party libraries, whose
# stacks are unwound in full so that the allowances can name them; and the keyboard
# library's bounded strndup() of a counted name, which the strict string check takes
# for a read past the end.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$repo/tests/lsan.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:fast_unwind_on_malloc=0"
# The toolkit's accessibility bridge asks the D-Bus session bus whether a screen
# reader runs. The test's program must not reach the session of whoever runs the
# tests, nor start one of its own (libdbus would launch a bus for the X display).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

# The System database takes its time over the column alteration, as a big table does:
# the console must go on answering meanwhile.
install=(--driver "$driver" --system-key "Delay1 = ALTER COLUMN"
         --system-key "Delay1.Milliseconds = 3000")
[[ -z $record ]] || install+=(--freetds "$record")
eval "$("$repo/tools/make-demo-install" "${install[@]}" "$work/install")"
talmo="$WINEPREFIX/drive_c/Program Files/VORNTALMO"
cp -a "$talmo" "$work/before"

virtual_display_start "$work" || exit 1

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$program" >"$work/program.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Update Talmo' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "FAIL the console did not appear"; cat "$work/program.log"; exit 1
fi
title=$(xdotool getwindowname "$window")
[[ $title == "Update Talmo [SYSTEM and MANAGER]" ]] || fail "title '$title'"
sleep 0.3
timeout 20 xdotool windowfocus --sync "$window"

# Click Start (19 + 103/2 by 115 + 8 of the 361 x 138 dialog units), then click into
# the log box. copy_log copies the box's whole text and reads the clipboard.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 70 / 361)) $((HEIGHT * 123 / 138)) click 1
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 3)) click 1
copy_log() {
  xdotool key ctrl+a ctrl+c
  timeout 5 xclip -o -selection clipboard 2>/dev/null || true
}

# While the slow statement runs, the window answers: the log copied out of it holds
# the lines up to the statement and nothing after it.
log=""
for _ in $(seq 100); do
  log=$(copy_log)
  [[ $log == *"Connecting to Database"* ]] && break
  sleep 0.1
done
if [[ $log != *"Connecting to Database"* || $log == *"Updating Stored Procedures"* ]]; then
  fail "the log could not be copied while the slow statement ran:"; printf '%s\n' "$log" | tail -n 5
fi

for _ in $(seq 600); do
  log=$(copy_log)
  [[ $log == *"UPDATE PROCESS COMPLETED SUCCESSFULLY"* || $log == *"FAILED TO UPDATE"* ]] && break
  sleep 0.1
done
printf '%s\n' "$log" >"$work/log.txt"

check_log "$log"
# The record of Manager's drop of the procedure it lacks, as the driver words it.
mark="[TalmoTest][SQL Server]"
[[ -z $record ]] || mark="[FreeTDS][SQL Server]"
missing="SQL [Failed]:S0002:3701:${mark}Cannot drop the procedure 'get_system_sensitivity', \
because it does not exist or you do not have permission."
[[ $log == *"$missing"* ]] || fail "the log lacks the record: $missing"
check_installation "$talmo" "$work/before" "$payload" "$uninstaller" "$sql" "$work"
check_journals "$work/install" "$sql" "$work"

# Esc ends the program, with status 0.
xdotool key Escape
status=""
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid" && status=0 || status=$?; break; fi
  sleep 0.1
done
if [[ -z $status ]]; then
  fail "the program is still running after Esc"
elif [[ $status != 0 ]]; then
  fail "exit status $status"; cat "$work/program.log"
fi
pid=""

if [[ $failures -gt 0 ]]; then
  echo "--- log ---"; cat "$work/log.txt"
  exit 1
fi
echo "ok   update run on the throwaway installation: files, backups, procedure texts, statements"
