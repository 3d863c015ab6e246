#!/usr/bin/env bash
# The built Windows UpdateTalmo.exe run unattended under Wine, as schedulers and
# scripts start it, on a throwaway installation (tools/make-demo-install) in drive C:
# of the build's prefix, the databases played by the Linux build's test driver:
#   - a reader of its output that goes away (| head -n 1) stops nothing;
#   - started with standard input, output and error closed, the run is whole;
#   - a log file that is no plain file (a device, a FIFO) is refused, touching nothing;
#   - a log file that cannot be written whole (a limit on the size of the files the
#     program writes) is said once, and a completed run or a clean check ends with 4;
#   - a check given the log of the update running now leaves it alone;
#   - a settings file that is a link to /dev/zero is refused, not read for ever;
#   - the log file is flushed to the disk after each pass and its last line;
#   - a stop never cancels the create that follows a drop without a transaction;
#   - a database that answers neither a statement nor its cancel: the program ends.
# Each case checks the exit status, what was said, and what the run left behind
# (tests/e2e/update_checks.sh).
#
# Usage: unattended_wine_test.sh <UpdateTalmo.exe> <test ODBC driver (.so)>
#                                <uninstall.exe it carries> <payload folder> <prefix>
# Exit status 77 (skipped), with the reason, where the machine cannot run the program
# or lacks a host library of the program's width.
set -euo pipefail
if [[ $# -ne 5 ]]; then
  echo "usage: unattended_wine_test.sh <UpdateTalmo.exe> <driver> <uninstall.exe>" \
    "<payload folder> <prefix>" >&2
  exit 2
fi
program=$1 driver=$2 uninstaller=$3 payload=$4 prefix=$5
repo=$(cd "$(dirname "$0")/../.." && pwd)
sql=$repo/resources/updatetalmo/sql

source "$repo/tests/support/host_libraries.sh"
skip_unless_program_runs "$program" "$driver"
source "$repo/tests/e2e/update_checks.sh"
source "$repo/tests/support/prefix_fixture.sh"

work=$(mktemp -d)
talmo="$prefix/drive_c/Program Files/VORNTALMO"
made=0 update=""
cleanup() {
  [[ -n $update ]] && kill "$update" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ $made == 1 ]] && rm -rf "$talmo"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }
passed() { if [[ $failures == "$1" ]]; then echo "ok   $case_name"; fi; }

refuse_unmarked_installation "$talmo"

# install [--system-key 'Key = Value']...: a fresh installation in the prefix, with a
# copy of it as it was in $work/before.
install() {
  rm -rf "$work/install" "$work/before"
  eval "$("$repo/tools/make-demo-install" --driver "$driver" --width "$(pe_width "$program")" \
    "$@" "$work/install")"
  export WINEPREFIX=$prefix
  made=1
  place_fixture "$work/install/wine/drive_c/Program Files/VORNTALMO" "$talmo"
  cp -a "$talmo" "$work/before"
}
slow=(--system-key "Delay1 = ALTER COLUMN" --system-key "Delay1.Milliseconds = 1500")

run() { "$repo/tools/wine-run" "$program" "$@"; }
# The Windows name of a host path: drive Z: is the host's root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A log file's entry without its header line and CR LF line ends.
entry() { tr -d '\r' <"$1" | sed 1d; }
updated() {
  check_log "$(entry "$1")"
  check_installation "$talmo" "$work/before" "$payload" "$uninstaller" "$sql" "$work"
}
untouched() {
  diff -r "$work/before" "$talmo" >/dev/null || fail "the installation was changed"
}

# A reader that goes away after the first line: the program's writes there fail from
# then on, its log file goes on, the run completes.
case_name="reader of the output gone after one line"
before=$failures
install "${slow[@]}"
{ status=0; run /quiet /log "$(winpath "$work/head.log")" </dev/null 2>/dev/null || status=$?
  echo "$status" >"$work/status"; } | head -n 1 >/dev/null
[[ $(cat "$work/status") == 0 ]] || fail "exit status $(cat "$work/status")"
updated "$work/head.log"
passed "$before"

# Standard input, output and error closed: nothing of the run goes anywhere but the
# log file, once.
case_name="started with the standard streams closed"
before=$failures
install
status=0
(exec 0<&- 1>&- 2>&-; run /quiet /log "$(winpath "$work/closed.log")") || status=$?
[[ $status == 0 ]] || fail "exit status $status"
[[ $(grep -c 'UPDATE PROCESS COMPLETED' "$work/closed.log") == 1 ]] ||
  fail "the log file holds the run other than once"
updated "$work/closed.log"
passed "$before"

# Log files that are no plain file: refused at once, nothing touched.
case_name="log files that are no plain file"
before=$failures
install
mkfifo "$work/fifo"
for log in 'Z:\dev\full' "$(winpath "$work/fifo")" NUL; do
  status=0
  timeout 60 "$repo/tools/wine-run" "$program" /quiet /log "$log" </dev/null \
    >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 1 ]] || fail "$log: exit status $status"
  grep -qF "UpdateTalmo: cannot open the log file $log: not a plain file" "$work/err" ||
    fail "$log: exit status $status, said '$(cat "$work/err")', wrote '$(head -c 500 "$work/out")'"
  [[ ! -s $work/out ]] || fail "$log: a run started"
done
untouched
passed "$before"

# No file the program writes may grow past 1 MiB, and the log file is just short of
# it: a write that fails, said once; the run completes and ends with 4, the check
# with 4 too. Standard output has the whole log.
case_name="a log file that cannot be written whole"
before=$failures
install
for mode in /quiet /check; do
  head -c $((1024 * 1024 - 300)) /dev/zero | tr '\0' '-' >"$work/limited.log"
  status=0
  (trap '' XFSZ; ulimit -f 1024; run "$mode" /log "$(winpath "$work/limited.log")") \
    </dev/null >"$work/out" 2>"$work/err" || status=$?
  [[ $status == 4 ]] || fail "$mode: exit status $status"
  said=$(tr -d '\r' <"$work/err")
  [[ $said == "UpdateTalmo: cannot write the log file $(winpath "$work/limited.log"): "*"; the log file is incomplete" ]] ||
    fail "$mode: said '$said'"
  if [[ $mode == /quiet ]]; then
    check_log "$(tr -d '\r' <"$work/out")"
    check_installation "$talmo" "$work/before" "$payload" "$uninstaller" "$sql" "$work"
  else
    # The run before it completed: the installation is this kit's.
    [[ $(tr -d '\r' <"$work/out" | tail -n 1) == "result: ok, up to date" ]] ||
      fail "$mode: the check did not end cleanly: $(tr -d '\r' <"$work/out" | tail -n 1)"
  fi
done
passed "$before"

# A check given the log file of the update that runs now: the report goes to
# standard output only; the update's entry stays whole.
case_name="a check given the log of the running update"
before=$failures
# The slow statement waits until the check has been run (the release file), however
# long the programs take to start on a busy machine.
release=$work/release
rm -f "$release"
install --system-key "Delay1 = ALTER COLUMN" --system-key "Delay1.Until = $release" \
  --system-key "Delay1.Milliseconds = 120000"
shared=$work/shared.log
run /quiet /log "$(winpath "$shared")" </dev/null >"$work/update.out" 2>&1 &
update=$!
for _ in $(seq 300); do
  grep -q 'Connecting to Database' "$shared" 2>/dev/null && break
  sleep 0.1
done
grep -q 'Connecting to Database' "$shared" || fail "the update never reached its slow statement"
status=0
run /check /log "$(winpath "$shared")" </dev/null >"$work/out" 2>"$work/err" || status=$?
[[ $status == 1 ]] || fail "check: exit status $status"
grep -qF "is the log of the update running now; this report goes to standard output only" \
  "$work/err" || fail "check said '$(cat "$work/err")'"
grep -qF 'update lock: FAILS: another update of this installation is running' "$work/out" ||
  fail "the check's report lacks the running update"
: >"$release"
status=0
wait "$update" || status=$?
update=""
[[ $status == 0 ]] || fail "update: exit status $status"
! grep -q 'update lock:' "$shared" || fail "the check wrote into the update's log"
updated "$shared"
passed "$before"

# A settings file that is a link to /dev/zero: refused as a missing one, by the check
# and the run alike, at once.
case_name="a settings file that is a device"
before=$failures
install
ln -sf /dev/zero "$talmo/TALMO System/qor.conf"
status=0
timeout 60 "$repo/tools/wine-run" "$program" /check </dev/null >"$work/out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "check: exit status $status"
grep -qF 'SYSTEM settings: c:\Program Files\VORNTALMO\TALMO System\qor.conf: FAILS: cannot be opened' \
  "$work/out" || fail "the check did not refuse it: $(grep settings "$work/out" | head -n 1)"
status=0
timeout 60 "$repo/tools/wine-run" "$program" /quiet </dev/null >"$work/out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "run: exit status $status"
grep -qF 'Error Opening password File' "$work/out" || fail "the run did not refuse it"
passed "$before"

# The log reaches the disk: under Wine the program's own process flushes its files, so
# strace (the system call tracer) of the program sees, after its last write to the log
# file, a flush of that file (FlushFileBuffers); and one after each pass, before the
# next pass's heading.
case_name="the log file is flushed to the disk"
before=$failures
install
synced=$work/synced.log
strace -f -qq -y -s 200 -e signal=none -e trace=write,fsync,fdatasync -P "$synced" \
  -o "$work/strace" "$repo/tools/wine-run" "$program" /quiet /log "$(winpath "$synced")" \
  </dev/null >"$work/out" 2>&1 || fail "exit status $?"
calls=$(grep -E 'write\(|fsync\(|fdatasync\(' "$work/strace" |
  sed -E 's/.*(fdatasync|fsync)\(.*/S/; s/.*write\(.*\*\*\* Updating.*/H/; s/.*write\(.*/W/' | tr -d '\n')
[[ $calls == *S ]] || fail "the last write to the log is not followed by a flush: ...${calls: -20}"
[[ $(grep -o 'H' <<<"$calls" | wc -l) == 4 ]] || fail "not four pass headings in the log: $calls"
# Between two headings there is a flush.
rest=${calls#*H}
while [[ $rest == *H* ]]; do
  between=${rest%%H*}
  [[ $between == *S* ]] || fail "a pass's heading not preceded by a flush of the pass before"
  rest=${rest#*H}
done
updated "$synced"
# The installation is this kit's now, and the check says so; changed back, it is not.
status=0
run /check </dev/null >"$work/out" 2>&1 || status=$?
[[ $status == 0 ]] || fail "the check after the run: exit status $status"
grep -q $'^result: ok, up to date\r*$' "$work/out" ||
  fail "the check after the run: $(grep '^result\|^last update' "$work/out")"
printf 'changed\r\n' >"$talmo/TALMO System/talmo.jar"
run /check </dev/null >"$work/out" 2>&1 || true
grep -q $'^result: ok, an update would start cleanly\r*$' "$work/out" ||
  fail "the check after a file was changed: $(grep '^result\|^last update' "$work/out")"
passed "$before"

# A driver without transactions and a create that takes three seconds, after its drop
# took effect, when the time limit of one second passes: the create is not cancelled,
# the procedure is in the database after the run, which fails as stopped.
case_name="a stop never cancels the create that follows a drop without a transaction"
before=$failures
install --system-key "AutocommitOffError1 = HYC00|0|[TalmoTest][SQL Server]Optional feature not implemented" \
  --system-key "Delay1 = create procedure save_answered_question" \
  --system-key "Delay1.Milliseconds = 3000"
status=0
run /quiet /timeout 1 /log "$(winpath "$work/nocancel.log")" </dev/null >"$work/out" 2>&1 ||
  status=$?
[[ $status == 1 ]] || fail "exit status $status"
entry "$work/nocancel.log" | grep -q 'Operation canceled' && fail "a statement was cancelled"
[[ $(entry "$work/nocancel.log") == *$'STOPPED: the update did not end within its time limit of 1 second\n\n\nFAILED TO UPDATE SYSTEM DATABASE' ]] ||
  fail "the log does not end as stopped: $(entry "$work/nocancel.log" | tail -n 3)"
grep -qi 'save_answered_question' "$work/install/TALMO_DEMO.state" ||
  fail "the procedure is missing from the database"
cmp -s "$work/before/TALMO System/talmo.jar" "$talmo/TALMO System/talmo.jar" ||
  fail "a file was replaced after the stop"
passed "$before"

# A database that answers neither the statement nor its cancel: ten seconds after the
# stop the program ends without it, its log saying so and on the disk, exit status 1,
# its lock gone with it (the run after it completes).
case_name="a database that answers neither the statement nor the cancel"
before=$failures
install --system-key "Delay1 = ALTER COLUMN" --system-key "Delay1.Milliseconds = 120000" \
  --system-key "Delay1.IgnoresCancel = yes"
started=$(date +%s)
status=0
timeout 90 "$repo/tools/wine-run" "$program" /quiet /timeout 1 /log "$(winpath "$work/ended.log")" \
  </dev/null >"$work/out" 2>&1 || status=$?
took=$(($(date +%s) - started))
[[ $status == 1 ]] || fail "exit status $status after $took s"
((took <= 30)) || fail "it took $took s"
[[ $(entry "$work/ended.log") == *$'STOPPED: the database gave no answer within 10 seconds of the stop; the update ended without it\n\n\nFAILED TO UPDATE SYSTEM DATABASE' ]] ||
  fail "the log does not say so: $(entry "$work/ended.log" | tail -n 4)"
install
status=0
run /quiet </dev/null >"$work/out" 2>&1 || status=$?
[[ $status == 0 ]] || fail "the run after it: exit status $status"
passed "$before"

exit $((failures > 0))
