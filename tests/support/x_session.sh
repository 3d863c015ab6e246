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

x_window() {
  local pattern=$1 pid=${2:-} _ code
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    if [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && code=0 || code=$?
      [[ $code == 77 ]] && return 77
      return 1
    fi
    sleep 0.1
  done
  return 1
}

x_focus() {
  timeout 20 xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

x_gone() {
  local _
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

x_ended() {
  local pid=$1 tenths=$((${2:-10} * 10)) _
  status=""
  for _ in $(seq "$tenths"); do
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
