# A virtual X server (Xvfb) for the tools and the tests that show real windows.
# Sourced, not run:
#
#   source tools/virtual-display.sh
#   virtual_display_start <folder> [<width>x<height>x<depth>]
#       starts Xvfb on a display number that it finds free itself, waits until it
#       serves, exports DISPLAY and sets virtual_display_pid; its output goes to
#       <folder>/xvfb.log. Returns 1 (the log on stderr) when it did not start.
#   virtual_display_stop
#       ends that server (the caller's cleanup calls it).
#   virtual_display_window_manager <folder>
#       starts a window manager (icewm) on it, for pictures with a frame; sets
#       virtual_display_wm_pid. virtual_display_stop ends it too.

virtual_display_pid=""
virtual_display_wm_pid=""

virtual_display_start() {
  local folder=$1 screen=${2:-1024x768x24}
  command -v Xvfb >/dev/null || { echo "Xvfb is missing (tools/setup installs it)" >&2; return 1; }
  # The server writes the number once it is ready to serve. -noreset: a server that
  # serves one program after another (the tests' run) does not reset itself whenever
  # the last one leaves, which refuses the next one that connects meanwhile.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$folder/display" \
    >"$folder/xvfb.log" 2>&1 &
  virtual_display_pid=$!
  local _
  for _ in $(seq 600); do
    [[ -s $folder/display ]] && break
    kill -0 "$virtual_display_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -s $folder/display ]]; then
    echo "Xvfb did not start" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$(head -n1 "$folder/display")
}

virtual_display_window_manager() {
  local folder=$1 _
  command -v icewm >/dev/null || { echo "icewm is missing (tools/setup installs it)" >&2; return 1; }
  HOME="$folder" icewm >"$folder/wm.log" 2>&1 &
  virtual_display_wm_pid=$!
  # Ready once it manages the root window: it then names itself there.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  return 0
}

virtual_display_stop() {
  local pid
  for pid in "$virtual_display_wm_pid" "$virtual_display_pid"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  virtual_display_pid="" virtual_display_wm_pid=""
}
