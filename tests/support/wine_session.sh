# Windows programs under Wine on a virtual X server of a test's own, driven with
# xdotool as a person would. Sourced, not run; the caller defines fail <text>.
#
#   wine_session_start <work folder> <prefix>
#       starts the X server (tools/virtual-display.sh) and prepares a wine server of
#       the session's own on that prefix: the prefix's shared server, started without
#       a display, hands the keys pressed on this display to no program.
#   wine_session_start_program <log file> <program.exe> [arguments...]
#       starts it in the background under tools/wine-run; its process id in $started.
#   wine_session_window <pid> <title pattern>
#       sets $window to the id of the first shown window so named, once there is
#       one (30 s).
#       Returns 1 when none came; 77 when the program ended with 77, the status of
#       tools/wine-run for a program that this machine cannot run (a 32-bit one where
#       no 32-bit code runs), which the caller passes on to CTest as "skipped".
#   wine_session_ended <pid>
#       waits up to 20 s for the program to end; its exit status in $status (empty
#       when it is still running).
#   wine_session_stop
#       ends the session's wine server (and every program left under it) and the X
#       server.

wine_session_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$wine_session_repo/tools/virtual-display.sh"
wine_session_server=""

wine_session_start() {
  local work=$1
  export WINEPREFIX=$2 WINEDEBUG=-all
  for tool in xdotool xclip; do
    command -v "$tool" >/dev/null || { echo "missing $tool (tools/setup installs it)" >&2; return 1; }
  done
  [[ -f $WINEPREFIX/system.reg ]] || { echo "$WINEPREFIX is no booted Wine prefix" >&2; return 1; }
  virtual_display_start "$work" || return 1
  # tools/wine-run keeps the server's socket folder under this folder: a server of
  # the session's own, bound to its display by the first program started.
  export TALMO_WINE_TMPDIR=$work/wine-server
  mkdir -p "$TALMO_WINE_TMPDIR"
  wine_session_server=$TALMO_WINE_TMPDIR
}

wine_session_start_program() {
  local log=$1; shift
  "$wine_session_repo/tools/wine-run" "$@" </dev/null >"$log" 2>&1 &
  started=$!
}

wine_session_window() {
  local pid=$1 _ code
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && code=0 || code=$?
      [[ $code == 77 ]] && return 77
      return 1
    fi
    sleep 0.1
  done
  return 1
}

wine_session_ended() {
  local _
  status=""
  for _ in $(seq 200); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" && status=0 || status=$?
      return 0
    fi
    sleep 0.1
  done
}

wine_session_stop() {
  if [[ -n $wine_session_server ]]; then
    TMPDIR=$wine_session_server /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    TMPDIR=$wine_session_server /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    wine_session_server=""
  fi
  virtual_display_stop
}
