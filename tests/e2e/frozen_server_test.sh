#!/usr/bin/env bash
# An unattended run with a time limit whose database server stops answering in the
# middle of a statement: through the FreeTDS driver, against a TDS test server of the
# test's own (tests/tds_server), frozen with SIGSTOP while it holds a procedure's
# create inside its transaction. The Linux UpdateTalmo or, given a Wine prefix, the
# Windows UpdateTalmo.exe under Wine (the host's FreeTDS of its width).
#
#   - the run ends with 1 within its limit and the stop's grace, the server still
#     frozen, and its log says why (the STOPPED line) and that the pass failed;
#   - once the server is resumed, every procedure is still in the database (the
#     transaction never committed is the server's to roll back), and a run completes:
#     the stopped run's lock went with it.
#
# Usage: frozen_server_test.sh <UpdateTalmo> <FreeTDS driver>
#        frozen_server_test.sh <UpdateTalmo.exe> <FreeTDS driver> <prefix>
# Exit status 77 (skipped), with the reason, where the machine cannot run the Windows
# program or lacks a host library of its width.
set -euo pipefail
if [[ $# -ne 2 && $# -ne 3 ]]; then
  echo "usage: frozen_server_test.sh <UpdateTalmo> <FreeTDS driver> [<prefix>]" >&2
  exit 2
fi
program=$1 driver=$2 prefix=${3:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
# The limit, and the longest a run may take with it: the limit, the grace of ten
# seconds after the stop, and some slack for a loaded machine.
limit=3 bound=25

width=64
if [[ -n $prefix ]]; then
  source "$repo/tests/support/host_libraries.sh"
  source "$repo/tests/support/prefix_fixture.sh"
  width=$(pe_width "$program")
  skip_unless_program_runs "$program" "$driver"
fi

work=$(mktemp -d)
server_pid="" talmo_in_prefix="" made=0
cleanup() {
  [[ -n $server_pid ]] && kill -CONT "$server_pid" 2>/dev/null || true
  python3 "$repo/tests/tds_server/tds_server.py" stop "$work/record" >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  [[ $made == 1 ]] && rm -rf "$talmo_in_prefix"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

python3 "$repo/tests/tds_server/tds_server.py" start "$work/record"
server_pid=$(sed -n 's/^pid=//p' "$work/record")
[[ -n $server_pid ]] || { echo "FAIL the TDS test server gave no process id"; exit 1; }

create="create procedure save_answered_question"
eval "$("$repo/tools/make-demo-install" --freetds "$work/record" --driver "$driver" \
  --width "$width" --system-key "Delay1 = $create" --system-key "Delay1.Milliseconds = 20000" \
  --system-key "RequestLog = $work/requests" "$work/install")"
state=$work/install/TALMO_DEMO.state
if [[ -n $prefix ]]; then
  # The Windows program looks in drive C: of the build's prefix.
  talmo_in_prefix="$prefix/drive_c/Program Files/VORNTALMO"
  refuse_unmarked_installation "$talmo_in_prefix"
  made=1
  place_fixture "$WINEPREFIX/drive_c/Program Files/VORNTALMO" "$talmo_in_prefix"
  export WINEPREFIX=$prefix
  quiet=/quiet timeout=/timeout
  log=(/log "Z:${work//\//\\}\\run.log")
  command=("$repo/tools/wine-run" "$program")
else
  quiet=--quiet timeout=--timeout
  log=(--log "$work/run.log")
  command=("$program")
fi

# The run, until the server holds the create; then the server is frozen.
started=$(date +%s)
timeout -k 5 120 "${command[@]}" "$quiet" "$timeout" "$limit" "${log[@]}" \
  </dev/null >"$work/run.out" 2>"$work/run.err" &
run=$!
for _ in $(seq 200); do
  grep -qF "$create" "$work/requests" 2>/dev/null && break
  sleep 0.05
done
grep -qF "$create" "$work/requests" 2>/dev/null || fail "the create never reached the server"
sleep 0.5
kill -STOP "$server_pid"
wait "$run" && status=0 || status=$?
took=$(($(date +%s) - started))
echo "     the run against the frozen server: exit status $status after $took s"

if [[ $status == 124 || $status == 137 ]]; then
  fail "the run did not end with the server frozen: killed after 120 s"
elif [[ $status != 1 ]]; then
  fail "exit status $status, not 1; stderr: $(head -c 300 "$work/run.err")"
fi
((took <= bound)) || fail "the run took $took s, beyond its limit and the grace ($bound s)"
run_log=$(tr -d '\r' <"$work/run.log" 2>/dev/null || true)
[[ $run_log == *"STOPPED: the update did not end within its time limit of $limit seconds"* ]] ||
  fail "no STOPPED line in the log: $(tail -n 6 <<<"$run_log")"
[[ $run_log == *$'\n\n\nFAILED TO UPDATE SYSTEM DATABASE' ]] ||
  fail "the log does not end with the pass's failure: $(tail -n 4 <<<"$run_log")"

# Resumed, the server sees the connection gone and rolls its transaction back.
kill -CONT "$server_pid"
for procedure in save_answered_question save_component; do
  if [[ -f $state ]] && ! grep -qi "$procedure" "$state"; then
    fail "the procedure $procedure is missing from the database after the stop"
  fi
done
sed -i -e '/^Delay1/d' "$(sed -n 's/^databases=//p' "$work/record")"/TALMO_DEMO_*.ini
timeout -k 5 120 "${command[@]}" "$quiet" "$timeout" 600 </dev/null >"$work/again.out" 2>&1 &&
  again=0 || again=$?
[[ $again == 0 ]] || fail "the run after the server came back: exit status $again; $(tail -n 4 "$work/again.out")"

if [[ $failures -gt 0 ]]; then
  echo "--- the run's output ---"; cat "$work/run.out" 2>/dev/null || true
  exit 1
fi
echo "ok   a server frozen mid-statement: the run ended with 1 in $took s, its lock free, every procedure kept"
