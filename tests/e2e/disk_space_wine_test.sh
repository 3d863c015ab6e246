#!/usr/bin/env bash
# The built Windows UpdateTalmo.exe under Wine on a nearly full disk: the installation
# (tools/make-demo-install, the databases played by the Linux build's test driver) in
# drive C: of the build's prefix, on a tmpfs of the test's own mounted at
# "C:\Program Files\VORNTALMO", which Windows sees as a volume of its own:
#   1. with room for half of what the check says the run needs: the check FAILS on that
#      disk's line, and the run fails too, writing a file the disk cannot take;
#   2. with room for exactly what the check says: the check is clean and the run
#      completes, every file as it should be;
#   3. with "TALMO System" a host link to a folder on a second tmpfs, outside drive C,
#      with room for half of what the check says the run needs there: Wine shows the link
#      as a junction (a folder that is a reparse point), and the folders below it are on
#      the second disk, which GetVolumePathNameA of their own paths does not see (it names
#      the volume of the link). The check measures that disk: FAILS on its line, and the
#      run fails too; with just the room it asks for there, both pass.
# The tmpfs lives in a mount namespace of the test's own, with a wine server of its own
# started there (Wine's server opens the files its programs name, so it must see the
# mount); nothing outside the test ever sees it.
#
# Usage: disk_space_wine_test.sh <UpdateTalmo.exe> <test ODBC driver (.so)>
#                                <uninstall.exe it carries> <payload folder> <prefix>
# Exit status 77 (skipped), with the reason, where the machine cannot run the program,
# lacks a host library of the program's width, or gives the test no mount of its own.
set -euo pipefail
if [[ $# -ne 5 ]]; then
  echo "usage: disk_space_wine_test.sh <UpdateTalmo.exe> <driver> <uninstall.exe>" \
    "<payload folder> <prefix>" >&2
  exit 2
fi
program=$1 driver=$2 uninstaller=$3 payload=$4 prefix=$5
repo=$(cd "$(dirname "$0")/../.." && pwd)
sql=$repo/resources/updatetalmo/sql

source "$repo/tests/support/host_libraries.sh"
skip_unless_program_runs "$program" "$driver"
# Once more, in a mount namespace of its own.
if [[ -z ${TALMO_DISK_TEST_PRIVATE:-} ]]; then
  if ! why=$(unshare --mount --propagation private true 2>&1); then
    echo "not run: no mount namespace of the test's own: $why"
    exit 77
  fi
  exec unshare --mount --propagation private env TALMO_DISK_TEST_PRIVATE=1 "$0" "$@"
fi
source "$repo/tests/e2e/update_checks.sh"
source "$repo/tests/support/prefix_fixture.sh"

work=$(mktemp -d)
talmo="$prefix/drive_c/Program Files/VORNTALMO"
export WINEDEBUG=-all TALMO_WINE_TMPDIR=$work/wine-server
mkdir -p "$TALMO_WINE_TMPDIR"
made=0
cleanup() {
  TMPDIR=$TALMO_WINE_TMPDIR /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  TMPDIR=$TALMO_WINE_TMPDIR /usr/lib/wine/wineserver64 -w 2>/dev/null || true
  umount "$talmo" 2>/dev/null || true
  umount "$work/small" 2>/dev/null || true
  [[ $made == 1 ]] && rm -rf "$talmo"
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL $case_name: $*"; failures=$((failures + 1)); }

refuse_unmarked_installation "$talmo"
eval "$("$repo/tools/make-demo-install" --driver "$driver" --width "$(pe_width "$program")" \
  "$work/install")"
export WINEPREFIX=$prefix
rm -rf "$talmo"
mkdir -p "$talmo"
: >"$talmo/$fixture_mark"
made=1
total=$((64 * 1024 * 1024))
mount -t tmpfs -o "size=$total" tmpfs "$talmo"

# install <room>: a fresh installation on the tmpfs, which then has <room> bytes free.
install() {
  mount -o remount,size=$total "$talmo"
  find "$talmo" -mindepth 1 -delete
  cp -a "$work/install/wine/drive_c/Program Files/VORNTALMO/." "$talmo/"
  : >"$talmo/$fixture_mark"
  rm -rf "$work/before"
  cp -a "$talmo" "$work/before"
  local free used
  free=$(( $(stat -f -c '%a' "$talmo") * $(stat -f -c '%S' "$talmo") ))
  used=$((total - free))
  mount -o remount,size=$((used + $1)) "$talmo"
}
run() {
  "$repo/tools/wine-run" "$program" "$@" </dev/null >"$work/out" 2>"$work/err" && status=0 ||
    status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
}
# The check's line about the tmpfs: "disk C:\Program Files\VORNTALMO\: ...".
disk_line() { grep -F 'disk C:\Program Files\VORNTALMO\: ' "$work/out.txt" || true; }

# too_little <disk line>: the check refuses for the room on that disk alone, and the
# run stops at a write.
too_little() {
  run /check
  [[ $status == 1 ]] || fail "check: exit status $status"
  [[ $($1) == *", FAILS: not enough free space" ]] || fail "check said '$($1)'"
  grep -q 'FAILS' <<<"$(grep -v -e '^disk ' -e '^result: ' "$work/out.txt")" &&
    fail "the check names another problem: $(grep FAILS "$work/out.txt" | head -n 1)"
  run /quiet
  [[ $status == 1 ]] || fail "run: exit status $status"
  grep -qF "FATAL ERROR: Can't write the file" "$work/out.txt" ||
    fail "the run did not stop at a write: $(tail -n 3 "$work/out.txt")"
}
# just_enough <disk line>: the check finds the room on that disk, and the run completes.
just_enough() {
  run /check
  [[ $status == 0 ]] || fail "check: exit status $status: $(grep FAILS "$work/out.txt")"
  [[ $($1) == *", ok" ]] || fail "check said '$($1)'"
  run /quiet
  [[ $status == 0 ]] || fail "run: exit status $status: $(tail -n 3 "$work/out.txt")"
  check_log "$(cat "$work/out.txt")"
}

# What the check says the run needs there, with plenty of room.
case_name="the room the check asks for"
install $((32 * 1024 * 1024))
run /check
line=$(disk_line)
needed=$(sed -n 's/.*: \([0-9]*\) bytes needed, .*/\1/p' <<<"$line")
if [[ $status != 0 || -z $needed ]]; then
  fail "status $status, no disk line of the tmpfs:"; cat "$work/out.txt"; exit 1
fi
echo "     the check asks for $needed bytes on the tmpfs"

case_name="a disk with room for half of it"
before=$failures
install $((needed / 2))
too_little disk_line
[[ $failures == "$before" ]] && echo "ok   $case_name"

case_name="a disk with just the room the check asks for"
before=$failures
install "$needed"
just_enough disk_line
check_installation "$talmo" "$work/before" "$payload" "$uninstaller" "$sql" "$work"
[[ $failures == "$before" ]] && echo "ok   $case_name"

# junction <room>: a fresh installation whose "TALMO System" is a host link to a folder
# on a second tmpfs, which then has <room> bytes free (the rest has plenty).
mkdir -p "$work/small"
mount -t tmpfs -o size=$total tmpfs "$work/small"
junction() {
  install $((32 * 1024 * 1024))
  mount -o remount,size=$total "$work/small"
  rm -rf "$work/small/system"
  cp -a "$talmo/TALMO System" "$work/small/system"
  rm -rf "$talmo/TALMO System"
  ln -s "$work/small/system" "$talmo/TALMO System"
  local free
  free=$(( $(stat -f -c '%a' "$work/small") * $(stat -f -c '%S' "$work/small") ))
  mount -o remount,size=$((total - free + $1)) "$work/small"
}
# The second disk as Windows programs name it, through drive Z: (the host's root).
# shellcheck disable=SC1003  # tr takes '\\' for one backslash
small="Z:$(tr / '\\' <<<"$work/small")\\"
small_line() { grep -F "disk $small: " "$work/out.txt" || true; }

case_name="the room the check asks for behind a junction"
junction $((32 * 1024 * 1024))
run /check
needed=$(sed -n 's/.*: \([0-9]*\) bytes needed, .*/\1/p' <<<"$(small_line)")
if [[ $status != 0 || -z $needed ]]; then
  fail "status $status, no disk line of the disk behind the junction ($small):"
  cat "$work/out.txt"
  exit 1
fi
echo "     the check asks for $needed bytes on the disk behind the junction"

case_name="a folder behind a junction to a disk with room for half of it"
before=$failures
junction $((needed / 2))
too_little small_line
[[ $failures == "$before" ]] && echo "ok   $case_name"

# Measured on the volume of the link instead, the need there would be short of what the
# run writes behind it: with just that room the run would fail.
case_name="a folder behind a junction to a disk with just the room the check asks for"
before=$failures
junction "$needed"
just_enough small_line
[[ $failures == "$before" ]] && echo "ok   $case_name"

exit $((failures > 0))
