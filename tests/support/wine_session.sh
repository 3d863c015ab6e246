# shellcheck shell=bash
# Windows programs under Wine on the run's virtual X server (tests/support/x_session.sh),
# driven with xdotool as a person would. Sourced, not run; the caller defines
# fail <text>.
#
#   wine_session_start <work folder> <prefix>
#       takes the X server and prepares a wine server of the session's own on that
#       prefix: the prefix's shared server, started without a display, hands the keys
#       pressed on this display to no program.
#   wine_session_start_program <log file> <program.exe> [arguments...]
#       starts it in the background under tools/wine-run; its process id in $started.
#   wine_session_stop
#       ends the session's wine server and every program left under it.
#
# Windows, focus and ends are waited for with x_window, x_focus and x_ended; a
# program that ends with 77 is one that this machine cannot run (a 32-bit one where
# no 32-bit code runs), which the caller passes on to CTest as "skipped".

wine_session_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$wine_session_repo/tests/support/x_session.sh"
wine_session_server=""

wine_session_start() {
  local work=$1
  export WINEPREFIX=$2 WINEDEBUG=-all
  [[ -f $WINEPREFIX/system.reg ]] || { echo "$WINEPREFIX is no booted Wine prefix" >&2; return 1; }
  x_session_start || return 1
  # tools/wine-run keeps the server's socket folder under this folder: a server of
  # the session's own, bound to the display by the first program started.
  export TALMO_WINE_TMPDIR=$work/wine-server
  mkdir -p "$TALMO_WINE_TMPDIR"
  wine_session_server=$TALMO_WINE_TMPDIR
}

wine_session_start_program() {
  local log=$1; shift
  "$wine_session_repo/tools/wine-run" "$@" </dev/null >"$log" 2>&1 &
  # shellcheck disable=SC2034  # the caller's
  started=$!
}

wine_session_stop() {
  if [[ -n $wine_session_server ]]; then
    TMPDIR=$wine_session_server /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    TMPDIR=$wine_session_server /usr/lib/wine/wineserver64 -w 2>/dev/null || true
    wine_session_server=""
  fi
}
