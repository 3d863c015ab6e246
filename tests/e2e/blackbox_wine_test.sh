#!/usr/bin/env bash
# The built Windows UpdateTalmo.exe from the outside, under Wine, as a person uses it:
# on the run's virtual X server and a throwaway installation of Talmo System and Talmo
# Manager (made by tools/make-demo-install) in drive C: of the build's Wine prefix,
# the databases played by the Linux build's test ODBC driver, which Wine's odbc32
# reaches through the host's driver manager. Start is pressed with its key (Alt+S);
# while a slow statement runs the log is copied out of the window and Esc and Enter
# do nothing; once the banner is there, everything the run left behind is checked as
# for the Linux program (tests/e2e/update_checks.sh). Last, Esc ends the program.
#
# Usage: blackbox_wine_test.sh <UpdateTalmo.exe> <test ODBC driver (.so)>
#                              <uninstall.exe it carries> <payload folder> <prefix>
#        blackbox_wine_test.sh <UpdateTalmo.exe> <FreeTDS driver (.so)>
#                              <uninstall.exe> <payload folder> <prefix> <record>
# With the record of a running TDS test server (tests/tds_server) the databases are
# that server's, reached through the host's FreeTDS driver, as users reach SQL Server.
# The driver is a host library of the program's width: Wine's odbc32 of a 32-bit
# program loads the i386 unixODBC, which loads i386 drivers only.
# Exit status 77 (skipped), with the reason, where the machine cannot run the program
# or lacks a host library of the program's width.
set -euo pipefail
if [[ $# -ne 5 && $# -ne 6 ]]; then
  echo "usage: blackbox_wine_test.sh <UpdateTalmo.exe> <driver> <uninstall.exe>" \
    "<payload folder> <prefix> [<TDS server record>]" >&2
  exit 2
fi
program=$1 driver=$2 uninstaller=$3 payload=$4 prefix=$5 record=${6:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
sql=$repo/resources/updatetalmo/sql

source "$repo/tests/support/host_libraries.sh"
skip_unless_program_runs "$program" "$driver"

source "$repo/tests/support/wine_session.sh"
source "$repo/tests/e2e/update_checks.sh"
source "$repo/tests/support/prefix_fixture.sh"

work=$(mktemp -d)
talmo="$prefix/drive_c/Program Files/VORNTALMO"
pid="" made=0
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  wine_session_stop
  wait 2>/dev/null || true
  [[ $made == 1 ]] && rm -rf "$talmo"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

wine_session_start "$work" "$prefix"

# The installation goes where the program looks for it, drive C: of the prefix. A
# folder there that is not a test fixture (the same mark as the C++ fixtures use) is
# somebody's installation: it is left as it is and the test fails.
# The System database takes its time over the column alteration, as a big table does:
# the console must go on answering meanwhile.
install=(--driver "$driver" --width "$(pe_width "$program")" --system-key "Delay1 = ALTER COLUMN"
         --system-key "Delay1.Milliseconds = 5000")
[[ -z $record ]] || install+=(--freetds "$record")
eval "$("$repo/tools/make-demo-install" "${install[@]}" "$work/install")"
export WINEPREFIX=$prefix
refuse_unmarked_installation "$talmo"
made=1
place_fixture "$work/install/wine/drive_c/Program Files/VORNTALMO" "$talmo"
cp -a "$talmo" "$work/before"

wine_session_start_program "$work/program.log" "$program"
pid=$started
x_window '^Update Talmo' "$pid" || {
  code=$?
  [[ $code == 77 ]] && { cat "$work/program.log"; pid=""; exit 77; }
  echo "FAIL the console did not appear"; cat "$work/program.log"; exit 1
}
title=$(xdotool getwindowname "$window")
[[ $title == "Update Talmo [SYSTEM and MANAGER]" ]] || fail "title '$title'"
x_focus "$window" || { echo "FAIL the console never got the focus"; exit 1; }

# Alt+S presses "&Start"; disabling the buttons leaves the focus in the log box.
# copy_log selects the box's whole text (Wine's edit box has no Ctrl+A), copies it
# and reads the clipboard, where Wine turns each CR LF into LF.
xdotool key alt+s
copy_log() { x_copy ctrl+Home ctrl+shift+End ctrl+c; }

# While the slow statement runs, the window answers: the log copied out of it holds
# the lines up to the statement and nothing after it. Esc and Enter (OK, in the log
# box) given meanwhile do nothing, then or after the run.
# A copy that finds the focus elsewhere (the keys came before Start took effect) is
# tried again soon: the statement does not wait for a long one.
copy_log_soon() { X_COPY_TENTHS=5 copy_log; }
if ! x_await_text copy_log_soon 20 "$pid" "the log box to show the line before the slow statement" \
  '*Connecting to Database*'; then
  fail "the log could not be copied while the slow statement ran"; run_state "$work" "$record"
elif [[ $text == *"Updating Stored Procedures"* ]]; then
  fail "the slow statement had ended when the log was copied:"; printf '%s\n' "$text" | tail -n 5
fi
xdotool key Escape Return

# The run ends within seconds (the slow statement takes 5); a run that has not ended
# after 90 is a fault of its own, said as such.
x_await_text copy_log 90 "$pid" "the completion banner or a failure in the log box" \
  '*UPDATE PROCESS COMPLETED SUCCESSFULLY*' '*FAILED TO UPDATE*' || run_state "$work" "$record"
log=$text
kill -0 "$pid" 2>/dev/null || fail "the program ended during the run (Esc or Enter taken)"
printf '%s\n' "$log" >"$work/log.txt"

check_log "$log"
# The record of Manager's drop of the procedure it lacks, as the driver words it.
driver_mark="[TalmoTest][SQL Server]"
[[ -z $record ]] || driver_mark="[FreeTDS][SQL Server]"
missing="SQL [Failed]:S0002:3701:${driver_mark}Cannot drop the procedure 'get_system_sensitivity', \
because it does not exist or you do not have permission."
[[ $log == *"$missing"* ]] || fail "the log lacks the record: $missing"
check_installation "$talmo" "$work/before" "$payload" "$uninstaller" "$sql" "$work"
check_journals "$work/install" "$sql" "$work"

# Esc ends the program, with status 0.
xdotool key Escape
x_ended "$pid" 20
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
echo "ok   update run under Wine on the throwaway installation: files, backups, procedure texts, statements"
