#!/usr/bin/env bash
# The built UpdateTalmo from the outside, as a person uses it: on a virtual X server
# (the run's, tests/support/x_session.sh) and a throwaway installation of Talmo System
# and Talmo Manager (made by tools/make-demo-install, databases served by the test
# ODBC driver), press Start with its key (Alt+S),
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

source "$repo/tests/support/x_session.sh"
source "$repo/tests/e2e/update_checks.sh"
x_session_start || exit 1

work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# Each step says when it began, so that a failing run shows where its time went.
step() { echo "     +${SECONDS}s $*"; }

# The toolkit's accessibility bridge asks the D-Bus session bus whether a screen
# reader runs. The test's program must not reach the session of whoever runs the
# tests, nor start one of its own (libdbus would launch a bus for the X display).
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"

# The System database takes its time over the column alteration, as a big table does:
# the console must go on answering meanwhile.
install=(--driver "$driver" --system-key "Delay1 = ALTER COLUMN"
         --system-key "Delay1.Milliseconds = 5000")
[[ -z $record ]] || install+=(--freetds "$record")
eval "$("$repo/tools/make-demo-install" "${install[@]}" "$work/install")"
talmo="$WINEPREFIX/drive_c/Program Files/VORNTALMO"
cp -a "$talmo" "$work/before"

step "the console started"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$program" >"$work/program.log" 2>&1 &
pid=$!
if ! x_window '^Update Talmo' "$pid"; then
  echo "FAIL the console did not appear"; cat "$work/program.log"; exit 1
fi
title=$(xdotool getwindowname "$window")
[[ $title == "Update Talmo [SYSTEM and MANAGER]" ]] || fail "title '$title'"
x_focus "$window" || { echo "FAIL the console never got the focus"; exit 1; }

# Alt+S presses "&Start"; the focus stays in the window, in the log box, whose whole
# text copy_log copies and reads back from the clipboard.
step "Start pressed"
xdotool key alt+s
copy_log() { x_copy ctrl+a ctrl+c; }
# A copy that finds the focus elsewhere (the keys came before Start took effect) is
# tried again soon: the statement does not wait for a long one.
copy_log_soon() { X_COPY_TENTHS=5 copy_log; }

# While the slow statement runs, the window answers: the log copied out of it holds
# the lines up to the statement and nothing after it.
if ! x_await_text copy_log_soon 20 "$pid" "the log box to show the line before the slow statement" \
  '*Connecting to Database*'; then
  fail "the log could not be copied while the slow statement ran"; run_state "$work" "$record"
elif [[ $text == *"Updating Stored Procedures"* ]]; then
  fail "the slow statement had ended when the log was copied:"; printf '%s\n' "$text" | tail -n 5
fi

step "the slow statement seen in the log box"
# The run ends within seconds (the slow statement takes 5); a run that has not ended
# after 90 is a fault of its own, said as such.
x_await_text copy_log 90 "$pid" "the completion banner or a failure in the log box" \
  '*UPDATE PROCESS COMPLETED SUCCESSFULLY*' '*FAILED TO UPDATE*' || run_state "$work" "$record"
log=$text
printf '%s\n' "$log" >"$work/log.txt"
step "the run's end seen in the log box"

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
x_ended "$pid"
if [[ -z $status ]]; then
  fail "the program is still running after Esc"
elif [[ $status != 0 ]]; then
  fail "exit status $status"; cat "$work/program.log"
fi
pid=""

if [[ $failures -gt 0 ]]; then
  echo "--- log ---"; cat "$work/log.txt"
  run_state "$work" "$record"
  exit 1
fi
echo "ok   update run on the throwaway installation: files, backups, procedure texts, statements"
