# shellcheck shell=bash
# The tests' side of the run's virtual X server (the CTest fixture "x_display",
# tests/support/x-display): programs shown on it, driven with xdotool as a person
# would, every step waiting on what it needs instead of a fixed time. Sourced, not
# run. The tests that use it hold the display alone (RESOURCE_LOCK x_display): keys
# go to the focused window and the clipboard is the display's.
#
#   x_session_start
#       exports DISPLAY from the record named by TALMO_X_DISPLAY_RECORD; returns 1
#       (the reason on stderr) when there is none or a tool is missing.
#   x_window <title pattern> [<pid>]
#       sets $window to the first shown window so named, once there is one (30 s).
#       With a pid: returns early when that process ended first, with 77 when its
#       status was 77 (a Windows program that this machine cannot run), else 1.
#   x_focus <window>
#       gives the window the input focus and returns once it has it (20 s); 1 if not.
#   x_gone <title pattern>
#       returns once no shown window is so named (10 s); 1 when one stays.
#   x_ended <pid> [<seconds>]
#       waits for the program to end (10 s unless told); its exit status in $status,
#       empty when it still runs.
#   x_copy <key>...
#       presses the keys that copy text in the focused window and prints the clipboard
#       once the program has put something there (5 s, or X_COPY_TENTHS tenths of a
#       second); nothing when it did not.
#   x_await_text <copier> <seconds> <pid> <what> <pattern>...
#       runs the copier (a command that prints the text copied out of a window, with
#       x_copy) until its text matches one of the glob patterns, the program <pid>
#       ends, or <seconds> have passed; the last text in $text. Status 0 on a match.
#
# Every wait is bounded by the clock, and one that gives up says on standard output
# what it waited for and what it saw (the windows shown, the focus, the clipboard, the
# program's end), so that a test that fails on it says why and never outlasts its
# time limit in silence.

x_session_start() {
  local tool
  for tool in xdotool xclip; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup installs it)" >&2; return 1; }
  done
  if [[ -z ${TALMO_X_DISPLAY_RECORD:-} || ! -s $TALMO_X_DISPLAY_RECORD ]]; then
    echo "no X server: the record '${TALMO_X_DISPLAY_RECORD:-}' of the fixture x_display is missing" >&2
    return 1
  fi
  DISPLAY=$(head -n1 "$TALMO_X_DISPLAY_RECORD")
  export DISPLAY
}

# x_seen: what the display shows now, for a wait that gives up.
x_seen() {
  local focus names
  focus=$(timeout 5 xdotool getwindowfocus getwindowname 2>/dev/null || echo "(none)")
  names=$(timeout 5 xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null |
    sort -u | paste -sd '|' || true)
  echo "  the focus is on '$focus'; shown windows: ${names:-(none)}"
}

# x_program_state <pid>: whether the program still runs, or how it ended.
x_program_state() {
  local code
  [[ -n ${1:-} ]] || return 0
  if kill -0 "$1" 2>/dev/null; then
    echo "  the program (process $1) still runs"
  else
    wait "$1" 2>/dev/null && code=0 || code=$?
    echo "  the program (process $1) has ended, exit status $code"
  fi
}

x_window() {
  local pattern=$1 pid=${2:-} code deadline=$((SECONDS + 30))
  window=""
  while ((SECONDS < deadline)); do
    window=$(timeout 5 xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    if [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && code=0 || code=$?
      [[ $code == 77 ]] && return 77
      echo "x_window: waited for a window named '$pattern': the program ended first, exit status $code"
      return 1
    fi
    sleep 0.1
  done
  echo "x_window: waited 30 s for a shown window named '$pattern'; none came"
  x_seen
  return 1
}

x_focus() {
  timeout 20 xdotool windowfocus --sync "$1" >/dev/null 2>&1 && return 0
  echo "x_focus: waited 20 s for window $1 ('$(timeout 5 xdotool getwindowname "$1" 2>/dev/null)') to have the focus"
  x_seen
  return 1
}

x_gone() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    timeout 5 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "x_gone: waited 10 s for the windows named '$1' to go; they are still shown"
  x_seen
  return 1
}

# shellcheck disable=SC2034  # status is the caller's
x_ended() {
  local pid=$1 deadline=$((SECONDS + ${2:-10}))
  status=""
  while ((SECONDS < deadline)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && status=0 || status=$?
      return 0
    fi
    sleep 0.1
  done
}

x_copy() {
  # A mark of this call's own goes to the clipboard first: what is read after the
  # keys is the program's copy only once the mark is gone, not an earlier copy.
  local mark="x_copy mark $$ $RANDOM" text _
  printf '%s' "$mark" | timeout 10 xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  local owner=$!
  for _ in $(seq 50); do
    [[ $(timeout 5 xclip -o -selection clipboard 2>/dev/null) == "$mark" ]] && break
    sleep 0.1
  done
  xdotool key "$@"
  for _ in $(seq "${X_COPY_TENTHS:-50}"); do
    text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    [[ $text != "$mark" ]] && break
    sleep 0.1
  done
  kill "$owner" 2>/dev/null || true
  wait "$owner" 2>/dev/null || true
  [[ $text != "$mark" ]] && printf '%s' "$text"
  return 0
}

x_await_text() {
  local copier=$1 seconds=$2 pid=$3 what=$4 pattern copies=0 empty=0 ended=""
  local deadline=$((SECONDS + seconds))
  shift 4
  text=""
  while :; do
    text=$("$copier")
    copies=$((copies + 1))
    [[ -n $text ]] || empty=$((empty + 1))
    for pattern in "$@"; do
      # shellcheck disable=SC2053 # a glob pattern, on purpose
      [[ $text == $pattern ]] && return 0
    done
    if [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null; then
      ended=1
      break
    fi
    ((SECONDS < deadline)) || break
    sleep 0.1
  done
  if [[ -n $ended ]]; then
    echo "waited for $what: the program ended first ($copies copies of the window's text)"
  else
    echo "waited $seconds s for $what, in vain ($copies copies of the window's text)"
  fi
  x_program_state "$pid"
  if [[ -z $text ]]; then
    echo "  the last copy came back empty ($empty of $copies did): the keys copied nothing"
    x_seen
  else
    echo "  the last copy held, at its end:"
    printf '%s\n' "$text" | tail -n 8 | sed 's/^/    | /'
  fi
  return 1
}
