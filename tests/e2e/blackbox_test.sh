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

work=$(mktemp -d)
xvfb="" pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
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

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$program" >"$work/program.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --name '^Update Talmo' 2>/dev/null | head -n1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "FAIL the console did not appear"; cat "$work/program.log"; exit 1
fi
title=$(xdotool getwindowname "$window")
[[ $title == "Update Talmo [SYSTEM and MANAGER]" ]] || fail "title '$title'"
sleep 0.3
xdotool windowfocus --sync "$window"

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

banner=$'\n*************************************\nUPDATE PROCESS COMPLETED SUCCESSFULLY\n*************************************'
if [[ $log != *"$banner" ]]; then
  fail "the log does not end with the completion banner:"; printf '%s\n' "$log" | tail -n 20
fi
[[ $log != *"FATAL"* && $log != *"Error Opening"* ]] || fail "the log reports a failure"
# The record of Manager's drop of the procedure it lacks, as the driver words it.
mark="[TalmoTest][SQL Server]"
[[ -z $record ]] || mark="[FreeTDS][SQL Server]"
missing="SQL [Failed]:S0002:3701:${mark}Cannot drop the procedure 'get_system_sensitivity', \
because it does not exist or you do not have permission."
[[ $log == *"$missing"* ]] || fail "the log lacks the record: $missing"

# installed <component folder> <relative Windows path>: the host path of a target.
installed() { realpath -m "$talmo/$1/${2//\\//}"; }
before() { realpath -m "$work/before/$1/${2//\\//}"; }

expected_files=()
# check_copy <target> <source> <name>: the target holds the source's bytes.
check_copy() {
  if ! cmp -s "$1" "$2"; then fail "$3 differs from $2"; fi
}
# check_backup <component> <relative path>: the ".bak" beside the target holds the
# file that was in place before the run; a ".bak" that was there already stays as it
# was; with no file in place there is none.
check_backup() {
  local now old
  now=$(installed "$1" "$2") old=$(before "$1" "$2")
  if [[ -e $old.bak ]]; then
    check_copy "$now.bak" "$old.bak" "$1\\$2.bak (kept from before)"
    expected_files+=("$now.bak")
  elif [[ -e $old ]]; then
    check_copy "$now.bak" "$old" "$1\\$2.bak"
    expected_files+=("$now.bak")
  elif [[ -e $now.bak ]]; then
    fail "$1\\$2.bak made with no file in place"
  fi
}

# The manifests: component|relative target|payload file.
rows=(
  "TALMO Manager|TALMOManager.bat|TALMOMANAGER.bat"
  "TALMO Manager|images\\SplashScreen.jpg|MSPLASH.jpg"
  "TALMO Manager|talmo_admin.jar|TALMOADMIN.jar"
  "TALMO Manager|..\\calendar.jar|CALENDAR.jar"
  "TALMO Manager|..\\jdom.jar|JDOM.jar"
  "TALMO Manager|..\\Compliance_Report_Template.xls|COMPLY.xls"
  "TALMO Manager|..\\Reports\\Effort_Report_Template.xlt|EFFORT.xlt"
  "TALMO Manager|..\\Reports\\Detail_Report_Template.xlt|DETAIL.xlt"
  "TALMO Manager|..\\Reports\\SystemSummary_Report_Template.xlt|SYS_SUM.xlt"
  "TALMO Manager|..\\Reports\\OpenItems_Report_Template.xlt|OPENQ.xlt"
  "TALMO Manager|..\\Reports\\SystemID(M)_Report_Template.xlt|SYS_ID.xlt"
  "TALMO System|TALMOSystem.bat|TALMOSYSTEM.bat"
  "TALMO System|images\\SplashScreen.jpg|SSPLASH.jpg"
  "TALMO System|talmo.jar|TALMO.jar"
  "TALMO System|..\\sfc.jar|SFC.jar"
  "TALMO System|..\\symbeans.jar|SYMBEANS.jar"
  "TALMO System|..\\xercesImpl.jar|XERCESIMPL.jar"
  "TALMO System|..\\xmlParserAPIs.jar|XMLAPI.jar"
  "TALMO System|..\\Reports\\SystemID(S)_Report_Template.xlt|SYS_IDS.xlt"
  "TALMO System|..\\license.txt|LICENSE.txt"
  "TALMO System|..\\UnInstall.exe|-"
  "TALMO System|..\\DbManager.exe|DBMANAGER.exe"
)
for row in "${rows[@]}"; do
  IFS='|' read -r component target source <<<"$row"
  file=$(installed "$component" "$target")
  [[ $source == - ]] && source=$uninstaller || source=$payload/$source
  check_copy "$file" "$source" "$component\\$target"
  expected_files+=("$file")
  check_backup "$component" "$target"
done

# The procedure texts: the embedded text with CR LF line ends. Talmo System keeps
# only the two procedures it uses.
crlf() { sed 's/$/\r/' "$1"; }
for component in "TALMO System" "TALMO Manager"; do
  names=(sp_SaveAnsweredQuestion.sql sp_SaveComponent.sql)
  [[ $component == "TALMO Manager" ]] &&
    names+=(sp_SearchSavedAssessments.sql sp_getSummarySystemSensitivity.sql)
  for name in "${names[@]}"; do
    crlf "$sql/$name" >"$work/expected.sql"
    file=$(installed "$component" "sql\\$name")
    check_copy "$file" "$work/expected.sql" "$component\\sql\\$name"
    expected_files+=("$file")
    check_backup "$component" "sql\\$name"
  done
done

# Nothing else was written: the installation holds what it held before, the files
# and backups above, and the Reports folder.
while IFS= read -r -d '' file; do
  expected_files+=("$talmo/${file#"$work/before/"}")
done < <(find "$work/before" -mindepth 1 -print0)
expected_files+=("$talmo/Reports")
printf '%s\n' "${expected_files[@]}" | sort -u >"$work/files.expected"
find "$talmo" -mindepth 1 | sort >"$work/files.found"
if ! diff -u "$work/files.expected" "$work/files.found" >"$work/files.diff"; then
  fail "the installation's files differ from what the run should leave:"
  cat "$work/files.diff"
fi

# What each database received, in order: the three schema statements, then for each
# procedure its drop and the whole text that creates it. A procedure the database has
# is dropped and created in one transaction; for a new one the drop fails, which ends
# the transaction, and the create runs on its own.
statement() { printf -- '-- statement %d\n' "$(wc -c <"$1")"; cat "$1"; printf '\n'; }
text_statement() { printf '%s' "$1" >"$work/statement"; statement "$work/statement"; }
event() { printf -- '-- %s\n' "$1"; }
swap() {  # swap <text file name> existing|new
  local procedure
  procedure=$(grep -o 'create procedure [A-Za-z_]*' "$sql/$1.sql" | cut -d' ' -f3)
  event "autocommit off"
  text_statement "drop procedure  $procedure"
  if [[ $2 == existing ]]; then
    statement "$sql/$1.sql"; event commit; event "autocommit on"
  else
    event rollback; event "autocommit on"; statement "$sql/$1.sql"
  fi
}
schema() {
  text_statement " alter table component_criticality drop constraint asID9"
  text_statement " alter table conn_components drop constraint asID14"
  text_statement " alter table components ALTER COLUMN assessment_obj TEXT"
}
{
  schema
  swap sp_SaveAnsweredQuestion existing
  swap sp_SaveComponent existing
} >"$work/system.journal"
{
  schema
  swap sp_SaveAnsweredQuestion existing
  swap sp_SaveComponent existing
  swap sp_SearchSavedAssessments existing
  swap sp_getSummarySystemSensitivity new
} >"$work/manager.journal"
for pair in "TALMO_DEMO system" "TALMO_ADMIN_DEMO manager"; do
  read -r dsn name <<<"$pair"
  cmp -s "$work/install/$dsn.journal" "$work/$name.journal" ||
    fail "the $name database received other statements than expected (journal $dsn)"
done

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
