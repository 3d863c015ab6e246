#!/usr/bin/env bash
# The built Windows uninstall.exe from the outside, under Wine on a virtual X server
# (the run's), its box answered with keys as a person would:
#   - Yes (Enter: the default button) writes the program it carries to a new file in
#     the prefix's temporary folder, starts it and ends with 0; the stand-in that this
#     build carries when no real uninstaller was named then shows its own box;
#   - No (Tab to it, Enter) and Esc write nothing and end with 2.
# What is written is looked for in the whole of the prefix's users folder, where the
# temporary folder lies.
#
# Usage: uninstall_wine_test.sh <uninstall.exe> <the program it carries> <stand-in|real> <prefix>
# Exit status 77 (skipped) where the machine cannot run the program.
set -euo pipefail
if [[ $# -ne 4 ]]; then
  echo "usage: uninstall_wine_test.sh <uninstall.exe> <carried program> <stand-in|real> <prefix>" >&2
  exit 2
fi
program=$1 carried=$2 kind=$3 prefix=$4
repo=$(cd "$(dirname "$0")/../.." && pwd)
title='^Uninstalling Talmo$'

source "$repo/tests/support/wine_session.sh"

work=$(mktemp -d)
written=()
cleanup() {
  wine_session_stop
  wait 2>/dev/null || true
  local file
  for file in "${written[@]}"; do rm -f "$file"; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

wine_session_start "$work" "$prefix"
users=$prefix/drive_c/users

# Every file under the users folder: name, size and content.
snapshot() (
  cd "$users"
  find . -type f -print0 | sort -z | xargs -0r sha256sum
)

# answer <case> <keys...>: starts the launcher, answers its box with the keys once it
# is shown; the exit status in $status.
answer() {
  local name=$1; shift
  wine_session_start_program "$work/$name.log" "$program"
  local pid=$started
  x_window "$title" "$pid" || {
    local code=$?
    [[ $code == 77 ]] && { cat "$work/$name.log"; exit 77; }
    fail "$name: the box did not appear"; cat "$work/$name.log"; kill "$pid" 2>/dev/null; status=""; return
  }
  # The keys go to the focus, since the box is gone before a press bound to its
  # window ends.
  x_focus "$window" || fail "$name: the box never got the focus"
  xdotool key "$@"
  x_ended "$pid" 20
  [[ -n $status ]] || { fail "$name: the launcher is still running"; kill "$pid" 2>/dev/null || true; }
}

for case in "No|Tab Return" "Esc|Escape"; do
  IFS='|' read -r name keys <<<"$case"
  snapshot >"$work/before"
  # shellcheck disable=SC2086  # the keys are separate words
  answer "$name" $keys
  [[ $status == 2 ]] || fail "$name: exit status '${status}'"
  snapshot >"$work/after"
  diff -u "$work/before" "$work/after" >"$work/diff" || { fail "$name: files written:"; cat "$work/diff"; }
  [[ $failures -gt 0 ]] || echo "ok   $name writes nothing and ends with 2"
done

snapshot >"$work/before"
answer Yes Return
[[ $status == 0 ]] || { fail "Yes: exit status '${status}'"; cat "$work/Yes.log"; }
snapshot >"$work/after"
# The new files, by their paths under the users folder.
mapfile -t new < <(comm -13 <(cut -c67- "$work/before") <(cut -c67- "$work/after"))
for file in "${new[@]}"; do written+=("$users/${file#./}"); done
if [[ ${#new[@]} != 1 ]]; then
  fail "Yes: ${#new[@]} files written: ${new[*]}"
elif [[ ${new[0]} != ./*/Temp/TEMP*.EXE ]]; then
  fail "Yes: written as ${new[0]}, not in the temporary folder"
elif ! cmp -s "${written[0]}" "$carried"; then
  fail "Yes: the written program differs from the one carried"
fi
grep -vF "  ${new[0]:-none}" "$work/after" >"$work/after-kept" || true
diff -u "$work/before" "$work/after-kept" >"$work/diff" ||
  { fail "Yes: other files changed:"; cat "$work/diff"; }
# The stand-in, started through Wine, tells in its own box that there is nothing to
# uninstall. It is a child of Wine, not of this script: there is no process of its
# own to watch while waiting for its box.
if [[ $kind == stand-in ]]; then
  if x_window "$title"; then
    x_focus "$window" || fail "Yes: the stand-in's box never got the focus"
    xdotool key Return
    x_gone "$title" || fail "Yes: the stand-in's box stayed after Enter"
  else
    fail "Yes: the carried stand-in showed no box"
  fi
fi
[[ $failures -gt 0 ]] || echo "ok   Yes writes the carried program to the temporary folder and starts it"

exit $((failures > 0))
