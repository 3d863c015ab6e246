#!/usr/bin/env bash
# The Windows UpdateTalmo.exe's console on the Win32 dialog manager, under Wine on a
# run's virtual X server, driven with keys and a click as a person would: the title
# by the components found, the window that the desktop may neither resize, minimise
# nor maximise and that has no system menu, the focus on Close at start, each way of
# closing, and Start once, the focus still in the window after the run, and the log
# box that takes no typing. The installation is a fixture in drive C: of the build's
# prefix, with no settings file for the System database: a run fails at once.
#
# The check never shows a box: what it cannot do goes to standard error, and it ends.
#
# Last, with a database played by the Linux build's test driver: a click on Close
# during a run that goes on after a step has failed does nothing, and one after the
# run ends the program.
#
# Usage: console_wine_test.sh <UpdateTalmo.exe> <prefix> <test ODBC driver (.so)>
# Exit status 77 (skipped) where the machine cannot run the program.
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: console_wine_test.sh <UpdateTalmo.exe> <prefix> <test ODBC driver>" >&2
  exit 2
fi
program=$1 prefix=$2 driver=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/support/wine_session.sh"
source "$repo/tests/support/host_libraries.sh"

work=$(mktemp -d)
talmo="$prefix/drive_c/Program Files/VORNTALMO"
mark=.talmo-test-fixture
pid="" made=0
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  wine_session_stop
  wait 2>/dev/null || true
  if [[ $made == 1 ]]; then
    chmod -R u+w "$talmo" 2>/dev/null || true
    rm -rf "$talmo"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

wine_session_start "$work" "$prefix"
# A folder there that is not a test fixture is somebody's installation: left alone.
if [[ -e $talmo && ! -e $talmo/$mark ]]; then
  echo "FAIL $talmo exists and is not a test fixture: left as it is"; exit 1
fi
made=1

# install <none|manager|read-only manager>: the fixture installation.
install() {
  chmod -R u+w "$talmo" 2>/dev/null || true
  rm -rf "$talmo"
  mkdir -p "$talmo/TALMO System"
  : >"$talmo/$mark"
  [[ $1 == none ]] && return
  mkdir -p "$talmo/TALMO Manager"
  printf 'qor.data.dsn=TALMO\r\n' >"$talmo/TALMO Manager/admin.conf"
  [[ $1 == manager ]] || chmod a-w "$talmo/TALMO Manager/admin.conf"
}

# open_console <name>: starts the program and waits for its console ($window, $pid).
open_console() {
  wine_session_start_program "$work/program.log" "$program"
  pid=$started
  x_window '^Update Talmo' "$pid" || {
    local code=$?
    [[ $code == 77 ]] && { cat "$work/program.log"; pid=""; exit 77; }
    fail "$1: the console did not appear"; cat "$work/program.log"; return 1
  }
  x_focus "$window" || { fail "$1: the console never got the focus"; return 1; }
}

# closed <name>: the program ends, with status 0.
closed() {
  x_ended "$pid" 20
  if [[ -z $status ]]; then
    fail "$1: the program is still running"; kill "$pid" 2>/dev/null || true; wait "$pid" || true
  elif [[ $status != 0 ]]; then
    fail "$1: exit status $status"; cat "$work/program.log"
  else
    echo "ok   $1"
  fi
  pid=""
}

# The title names the components found when the console opened. With Talmo Manager
# found, what the desktop is told too (Wine hands a dialog's styles to the X window):
# a caption and a border; no system menu, minimise or maximise box; no resizing,
# minimising or maximising; its least and greatest size the same, its own.
check_frame() {
  local functions decorations hints least most
  read -r _ functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS | tr -d ',' | cut -d= -f2)
  # Motif functions: 2 resize, 8 minimise, 16 maximise. Decorations: 2 border, 8 title,
  # 16 menu, 32 minimise, 64 maximise.
  (( (functions & (2 | 8 | 16)) == 0 )) || fail "window frame: functions $functions"
  (( (decorations & (2 | 8)) == (2 | 8) )) || fail "window frame: decorations $decorations"
  (( (decorations & (16 | 32 | 64)) == 0 )) || fail "window frame: decorations $decorations"
  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  least=$(sed -n 's/.*minimum size: \(.*\)/\1/p' <<<"$hints")
  most=$(sed -n 's/.*maximum size: \(.*\)/\1/p' <<<"$hints")
  [[ -n $least && $least == "$most" ]] || fail "window frame: size from $least to $most"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # shellcheck disable=SC2153  # WIDTH and HEIGHT: from xdotool's --shell
  [[ $least == "$WIDTH by $HEIGHT" ]] || fail "window frame: $WIDTH x $HEIGHT, fixed at $least"
}
for case in "none|Update Talmo [SYSTEM]" "manager|Update Talmo [SYSTEM and MANAGER]" \
            "read-only manager|Update Talmo [SYSTEM]"; do
  IFS='|' read -r components expected <<<"$case"
  install "$components"
  open_console "title ($components)" || continue
  title=$(xdotool getwindowname "$window")
  [[ $title == "$expected" ]] || fail "title ($components): '$title'"
  name="title ($components)"
  if [[ $components == manager ]]; then
    check_frame
    name="$name; caption alone, fixed size"
  fi
  xdotool key Escape
  closed "$name"
done

# Each way of closing ends the program with status 0. Space presses only a focused
# button: it ends the program only if Close has the focus. Enter in the log box does
# nothing here: the dialog manager hands Enter to the multi-line box, which has no
# default button to pass it on to (on Qt it is OK); Esc then closes.
click_close() {
  # Close is the right-hand button: 131 + 103/2 by 115 + 8 of 361 x 138 dialog units.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --window "$window" $((WIDTH * 182 / 361)) $((HEIGHT * 123 / 138)) click 1
}
for case in "Esc|key Escape" "Enter at start|key Return" \
            "Space at start (Close has the focus)|key space" \
            "Enter in the log box, then Esc|key Tab Return" "click on Close|click_close"; do
  IFS='|' read -r name action <<<"$case"
  open_console "$name" || continue
  # shellcheck disable=SC2086  # the action is xdotool's words
  if [[ $action == click_close ]]; then click_close; else xdotool $action; fi
  if [[ $name == "Enter in the log box, then Esc" ]]; then
    # An end that must not come: given a second, as the box that has nothing to copy
    # yet offers nothing to wait on instead.
    x_ended "$pid" 1
    [[ -z $status ]] || fail "$name: Enter in the log box closed the console"
    xdotool key Escape
  fi
  closed "$name"
done

# Start runs once. Disabling the buttons leaves the keyboard focus in the window (in
# the log box), so that the log can be copied and Esc ends the program after the run
# without a click. The log box takes no typing.
# The keys reach the program in order: the copy holds whatever the keys before it did.
copy_log() { x_copy ctrl+Home ctrl+shift+End ctrl+c; }
if open_console "Start once"; then
  xdotool key alt+s
  x_await_text copy_log 60 "$pid" "the failed run in the log box" \
    '*FAILED TO UPDATE SYSTEM DATABASE*' || true
  log=$text
  [[ $log == *"FAILED TO UPDATE SYSTEM DATABASE" ]] ||
    fail "Start once: no failed run in the log box: '$log'"
  xdotool key alt+s
  xdotool type typed
  again=$(copy_log)
  [[ $again == "$log" ]] || fail "Start once: the log changed after the run: '$again'"
  [[ $(grep -c 'FAILED TO UPDATE' <<<"$again") == 1 ]] || fail "Start once: more than one run"
  xdotool key Escape
  closed "Start once; focus kept for Esc after the run; read-only log"
fi

# The check speaks as /quiet does, never in a box, since nobody may be there to close
# one (a scheduled task, a start-up script): a log file that cannot be opened (a device,
# a folder) and a line not understood are said on standard error, and the program ends
# by itself with 1 or 2.
install none
for case in "/check /log NUL|1|cannot open the log file NUL" \
            "/check /log C:\\|1|cannot open the log file C:" \
            "/check /bogus|2|unknown argument /bogus" \
            "/bogus /check|2|unknown argument /bogus" \
            "/check /timeout 5|2|does not go with /check"; do
  IFS='|' read -r line expected said <<<"$case"
  read -ra arguments <<<"$line"
  name="$line: no box"
  wine_session_start_program "$work/check.log" "$program" "${arguments[@]}"
  pid=$started
  x_ended "$pid" 20
  box=$(timeout 5 xdotool search --onlyvisible --name '^Update Talmo' 2>/dev/null | head -n1 || true)
  if [[ -z $status ]]; then
    fail "$name: still running after 20 s${box:+, with a box shown}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  elif [[ $status == 77 ]]; then
    exit 77
  elif [[ $status != "$expected" ]]; then
    fail "$name: exit status $status, not $expected"; cat "$work/check.log"
  elif ! grep -qF "$said" "$work/check.log"; then
    fail "$name: '$said' not said"; cat "$work/check.log"
  else
    echo "ok   $name"
  fi
  pid=""
done

# Close during the run. A procedure's create fails (the step's own failure block),
# and the database then takes five seconds to let go of the connection: meanwhile
# Close stays disabled and a click on it does nothing; the run goes on to its own
# failure block, which the box shows; then a click on Close ends the program. The
# run is followed in the log file (/log).
name="Close during a run that goes on after a failed step"
if ! why=$(host_odbc_reachable "$program" "$driver"); then
  echo "skip $name: host ODBC driver unreachable: $why"
else
  rm -rf "$work/install"
  eval "$("$repo/tools/make-demo-install" --driver "$driver" --width "$(pe_width "$program")" \
    --system-key "Fail1 = create procedure save_answered_question" \
    --system-key "Fail1.Record1 = 42000|2714|[TalmoTest][SQL Server]Refused." \
    --system-key "DisconnectDelay = 5000" "$work/install")"
  export WINEPREFIX=$prefix
  install none
  cp -a "$work/install/wine/drive_c/Program Files/VORNTALMO/." "$talmo/"
  log=$work/console.log
  wine_session_start_program "$work/program.log" "$program" /log "Z:${log//\//\\}"
  pid=$started status=""
  # logged <text>: waits up to ten seconds for the text in the log file.
  logged() {
    for _ in $(seq 100); do
      grep -qF "$1" "$log" 2>/dev/null && return 0
      sleep 0.1
    done
    return 1
  }
  before=$failures
  if ! x_window '^Update Talmo' "$pid" || ! x_focus "$window"; then
    fail "$name: the console did not appear"; cat "$work/program.log"
  else
    xdotool key alt+s
    if ! logged "Unable to add a new procedure" || grep -q 'FAILED TO UPDATE' "$log"; then
      fail "$name: the step's failure was not seen while the run went on"
    fi
    click_close
    sleep 1
    xdotool search --onlyvisible --name '^Update Talmo' >/dev/null 2>&1 ||
      fail "$name: a click on Close ended the console while the run went on"
    logged "FAILED TO UPDATE SYSTEM DATABASE" ||
      fail "$name: the run's own failure block never came"
    sleep 1
    xdotool search --onlyvisible --name '^Update Talmo' >/dev/null 2>&1 ||
      fail "$name: the console ended at the run's end, unasked"
    box=$(copy_log)
    [[ $box == *"STOP"*"FAILED TO UPDATE SYSTEM DATABASE" ]] ||
      fail "$name: the run's own failure block is not in the box: '$box'"
    # Close is enabled once the run has handed the window its end.
    for _ in $(seq 50); do
      click_close || true
      x_ended "$pid" 1
      [[ -n $status ]] && break
    done
    if [[ -z $status ]]; then
      fail "$name: Close did not end the program after the run"
    elif [[ $status != 0 ]]; then
      fail "$name: exit status $status"
    elif [[ $failures == "$before" ]]; then
      echo "ok   $name"
    fi
  fi
  [[ -z $status ]] && kill "$pid" 2>/dev/null || true
  pid=""
fi

exit $((failures > 0))
