#!/usr/bin/env bash
# Unattended runs against databases that never answer, through the FreeTDS driver and
# the TDS test server (tests/tds_server), on a throwaway installation made by
# tools/make-demo-install; the Linux UpdateTalmo or, given a Wine prefix, the Windows
# UpdateTalmo.exe under Wine (the host's FreeTDS of its width, through Wine's odbc32):
#
#   1. a server that takes the connection and never answers the login (HoldLogin):
#      the run and the check, started together, each give up the login and end with
#      1, and the server sees the client close the connection;
#   2. a schema statement that never ends, with a time limit: the statement is
#      cancelled (the server gets an ATTENTION), the run ends with 1 and its log says
#      why, and no file is touched;
#   3. the same installation once the database answers again: the run completes
#      (status 0), so nothing of the runs before holds the update's guard.
#
# No step waits without bound: each program run has a generous limit of its own
# (timeout), and every wait that gives up says what it waited for and what it saw.
#
# Usage: unattended_limits_test.sh <UpdateTalmo> <FreeTDS driver> <TDS server record>
#        unattended_limits_test.sh <UpdateTalmo.exe> <FreeTDS driver> <record> <prefix>
# Exit status 77 (skipped), with the reason, where the machine cannot run the Windows
# program or lacks a host library of its width.
set -euo pipefail
if [[ $# -ne 3 && $# -ne 4 ]]; then
  echo "usage: unattended_limits_test.sh <UpdateTalmo> <FreeTDS driver> <record> [<prefix>]" >&2
  exit 2
fi
program=$1 driver=$2 record=$3 prefix=${4:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
# A run that does not end within this many seconds has hung: the login timeout is 15 s
# and the time limit below 3 s, far inside it.
bound=120

width=64
if [[ -n $prefix ]]; then
  source "$repo/tests/support/host_libraries.sh"
  source "$repo/tests/support/prefix_fixture.sh"
  width=$(pe_width "$program")
  skip_unless_program_runs "$program" "$driver"
fi

work=$(mktemp -d)
talmo_in_prefix="" made=0
cleanup() {
  wait 2>/dev/null || true
  [[ $made == 1 ]] && rm -rf "$talmo_in_prefix"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

eval "$("$repo/tools/make-demo-install" --freetds "$record" --driver "$driver" --width "$width" \
  --system-key "HoldLogin = yes" --system-key "RequestLog = $work/requests" "$work/install")"
talmo="$WINEPREFIX/drive_c/Program Files/VORNTALMO"
if [[ -n $prefix ]]; then
  # The Windows program looks in drive C: of the build's prefix.
  talmo_in_prefix="$prefix/drive_c/Program Files/VORNTALMO"
  refuse_unmarked_installation "$talmo_in_prefix"
  made=1
  place_fixture "$talmo" "$talmo_in_prefix"
  talmo=$talmo_in_prefix
  export WINEPREFIX=$prefix
fi
cp -a "$talmo" "$work/before"

# The System database's file on the server, which each step rewrites.
databases=$(sed -n 's/^databases=//p' "$record")
database=$(awk '/^\[TALMO_DEMO\]/ { s = 1; next } /^\[/ { s = 0 } s && /^Database = / { print $3 }' \
  "$ODBCINI")
system_ini="$databases/$database.ini"
[[ -f $system_ini ]] || { echo "FAIL no database file $system_ini"; exit 1; }
set_system_keys() {  # set_system_keys <Key = Value>...: the login and journal keys stay
  grep -v -e '^HoldLogin' -e '^Delay' "$system_ini" >"$system_ini.new" || true
  printf '%s\n' "$@" >>"$system_ini.new"
  mv "$system_ini.new" "$system_ini"
}

# run <name> <option>...: the program to its end, or killed after $bound seconds; its
# status in <name>.status, its output in <name>.out, its log file <name>.log. The
# options are spelt as each program's users spell them.
log_option() {
  if [[ -n $prefix ]]; then
    printf '/log\nZ:%s\n' "${work//\//\\}\\$1.log"
  else
    printf -- '--log\n%s\n' "$work/$1.log"
  fi
}
run() {
  local name=$1 start code; shift
  local command=("$program" "$@")
  [[ -z $prefix ]] || command=("$repo/tools/wine-run" "$program" "$@")
  start=$(date +%s)
  timeout -k 5 "$bound" "${command[@]}" </dev/null >"$work/$name.out" 2>"$work/$name.err" &&
    code=0 || code=$?
  echo "$code" >"$work/$name.status"
  echo "     $name: exit status $code after $(($(date +%s) - start)) s"
}
# expect_status <name> <status> <what was waited for>
expect_status() {
  local got
  got=$(cat "$work/$1.status")
  if [[ $got == 124 || $got == 137 ]]; then
    fail "$1: no end within ${bound} s while waiting for $3; its output so far:"
    tail -n 5 "$work/$1.out"
  elif [[ $got != "$2" ]]; then
    fail "$1: exit status $got, not $2 ($3); stderr: $(head -c 300 "$work/$1.err")"
  fi
}
# expect_in <file> <text> <what it shows>
expect_in() {
  grep -qF -- "$2" "$1" 2>/dev/null || { fail "$3: '$2' not in $(basename "$1"):"; tail -n 8 "$1"; }
}
# await_line <file> <line> <what it shows>: the server writes on threads of its own.
await_line() {
  local _
  for _ in $(seq 100); do
    grep -qxF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$3: after 10 s no line '$2' in $(basename "$1"), which holds:"
  cat "$1" 2>/dev/null || echo "(nothing)"
}
if [[ -n $prefix ]]; then
  quiet=/quiet check=/check timeout=/timeout
else
  quiet=--quiet check=--check timeout=--timeout
fi

# 1. The login that gets no answer, by the run and the check at once.
mapfile -t log < <(log_option held)
run held "$quiet" "${log[@]}" &
run check "$check" &
wait
expect_status held 1 "the run to give up the login"
expect_status check 1 "the check to give up the login"
records="SQLConnect() Failed:S1T00:0:[unixODBC][FreeTDS][SQL Server]Timeout expired[46]"
expect_in "$work/held.log" "$records" "the run's login"
expect_in "$work/held.log" "FAILED TO UPDATE SYSTEM DATABASE" "the run's end"
expect_in "$work/check.out" "SYSTEM login record: $records" "the check's login"
expect_in "$work/check.out" "SYSTEM login: FAILS" "the check's verdict"
# The check and the run agree: the login is the first problem the check names in the
# installation (the run started with it may hold the update lock), and the run stops
# there, before any statement or file.
first=$(grep -v '^update lock: ' "$work/check.out" | grep -m 1 -F 'FAILS' || true)
[[ $first == "SYSTEM login: FAILS"* ]] || fail "the check's first problem is not the login: $first"
stop=$'\nError Opening Database\n\n\nFAILED TO UPDATE SYSTEM DATABASE'
[[ $(tr -d '\r' <"$work/held.log") == *"$stop" ]] ||
  fail "the run does not stop at the login: $(tail -n 4 "$work/held.log")"
await_line "$work/requests" "-- LOGIN7 given up by the client" "the client closed the connection"

# 2. A schema statement that never ends, and a time limit.
set_system_keys "Delay1 = ALTER COLUMN" "Delay1.Milliseconds = 600000"
mapfile -t log < <(log_option stopped)
run stopped "$quiet" "$timeout" 3 "${log[@]}"
expect_status stopped 1 "the time limit to stop the run"
expect_in "$work/stopped.log" \
  "SQL [Failed]:S1008:0:[FreeTDS][SQL Server]Operation was cancelled[44]" "the cancel"
expect_in "$work/stopped.log" \
  "STOPPED: the update did not end within its time limit of 3 seconds" "the limit's line"
expect_in "$work/stopped.log" "FAILED TO UPDATE SYSTEM DATABASE" "the run's end"
await_line "$work/requests" "-- ATTENTION" "the statement was cancelled on the server"
diff -r "$work/before" "$talmo" >"$work/changed.txt" ||
  { fail "the stopped run changed the installation:"; cat "$work/changed.txt"; }

# 3. The database answers again: the guard is free, the run completes.
set_system_keys
run healthy "$quiet" "$timeout" 600
expect_status healthy 0 "a whole update"
expect_in "$work/healthy.out" "UPDATE PROCESS COMPLETED SUCCESSFULLY" "the run's end"

if [[ $failures -gt 0 ]]; then
  for name in held check stopped healthy; do
    echo "--- $name: output ---"; cat "$work/$name.out" 2>/dev/null || true
  done
  exit 1
fi
echo "ok   unattended runs through FreeTDS: a login without an answer, a statement without end"
