#!/usr/bin/env bash
# The rollout playbook (docs/rollout/update-talmo.yml) run against this machine
# (connection local) on two throwaway demo installations, as two machines of an
# inventory: "healthy" is updated and its log comes back, and a second run finds it up
# to date and leaves it as it was; on "refused", whose database refuses the login, the
# play stops at the check, says why, touches nothing, and its log (the check's report)
# comes back too. Variables that the play refuses stop it before either machine is
# touched.
#
#   playbook_test.sh <UpdateTalmo> <libtalmo_test_odbc.so> <repository>
set -euo pipefail
program=$(realpath "$1") driver=$(realpath "$2") repo=$(realpath "$3")

command -v ansible-playbook >/dev/null || { echo "ansible-playbook is missing: run tools/setup" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/talmo-rollout.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Two installations, each with its own prefix and data sources.
for machine in healthy refused; do
  "$repo/tools/make-demo-install" --driver "$driver" "$work/$machine" >"$work/$machine.env"
done
system="$work/refused/wine/drive_c/Program Files/VORNTALMO/TALMO System"
sed -i 's/^qor\.data\.password=.*$/qor.data.password=not-the-password\r/' "$system/qor.conf"

mkdir -p "$work/inventory/host_vars" "$work/logs" "$work/ansible"
cat >"$work/inventory/hosts.ini" <<INI
[talmo]
healthy
refused
INI
for machine in healthy refused; do
  cat >"$work/inventory/host_vars/$machine.yml" <<YAML
ansible_connection: local
ansible_python_interpreter: /usr/bin/python3
talmo_program: "$program"
talmo_log: "$work/$machine-update.log"
talmo_logs_back: "$work/logs"
talmo_environment:
  WINEPREFIX: "$work/$machine/wine"
  ODBCSYSINI: "$work/$machine/odbc"
  ODBCINI: "$work/$machine/odbc/odbc.ini"
YAML
done

# Ansible keeps its own files in the work folder, and reads no configuration of the
# machine or the user.
export ANSIBLE_CONFIG="$work/ansible/none.cfg" ANSIBLE_HOME="$work/ansible" \
  ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" ANSIBLE_REMOTE_TEMP="$work/ansible/remote" \
  ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default
: >"$ANSIBLE_CONFIG"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# What a machine holds: every name, kind, mode, time and content.
state() { (cd "$work/$1" && find . -printf '%p %y %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
before=$(state refused)
healthy_before=$(state healthy)

play() {  # play <name> <ansible-playbook's options>...
  local name=$1 started ended
  shift
  started=$(date +%s%N)
  set +e
  ansible-playbook -i "$work/inventory/hosts.ini" "$@" "$repo/docs/rollout/update-talmo.yml" \
    >"$work/$name.out" 2>&1
  status=$?
  set -e
  ended=$(date +%s%N)
  echo "ansible-playbook ($name: $*): status $status, $(((ended - started) / 1000000)) ms"
}

# Refused before anything runs on either machine: a switch that is neither true nor
# false (given with -e, or a machine's), and a rollout's variable that one machine's
# inventory variables set. Each case: its -e (or none), a line for refused's host
# variables (or none), what the play says.
refusals=(
  "talmo_check_only=ture||talmo_check_only takes true or false (yes/no, 1/0, on/off), not 'ture' (healthy, refused)"
  "|talmo_force_update: maybe|talmo_force_update takes true or false (yes/no, 1/0, on/off), not 'maybe' (refused)"
  "|talmo_wave: 3|talmo_wave is the rollout's: give it on the command line (-e)"
)
cp "$work/inventory/host_vars/refused.yml" "$work/refused.yml"
for case in "${refusals[@]}"; do
  IFS='|' read -r extra host_var said <<<"$case"
  cp "$work/refused.yml" "$work/inventory/host_vars/refused.yml"
  [[ -z $host_var ]] || echo "$host_var" >>"$work/inventory/host_vars/refused.yml"
  play refusal ${extra:+-e "$extra"}
  [[ $status == 2 ]] || { cat "$work/refusal.out"; fail "$extra$host_var: the play was not refused"; }
  grep -qF "nothing was done: $said" "$work/refusal.out" ||
    { cat "$work/refusal.out"; fail "$extra$host_var: the play does not say why"; }
  [[ ! -e $work/healthy-update.log && ! -e $work/refused-update.log && $(state healthy) == "$healthy_before" &&
     $(state refused) == "$before" ]] || fail "$extra$host_var: a machine was touched"
done
cp "$work/refused.yml" "$work/inventory/host_vars/refused.yml"

play healthy --limit healthy
[[ $status == 0 ]] || { cat "$work/healthy.out"; fail "the playbook failed on the healthy machine"; }
log=$work/logs/healthy.log
[[ -f $log ]] || fail "the healthy machine's log did not come back"
grep -q $'^result: ok, an update would start cleanly\r$' "$log" || fail "no check report in the log"
grep -q $'^UPDATE PROCESS COMPLETED SUCCESSFULLY\r$' "$log" || fail "the log does not say the update completed"
[[ $(grep -c '^UpdateTalmo .*, components: SYSTEM and MANAGER'$'\r$' "$log") == 2 ]] ||
  fail "the log lacks a header for the check and one for the run"
talmo="$work/healthy/wine/drive_c/Program Files/VORNTALMO"
[[ -f "$talmo/UnInstall.exe" && -f "$talmo/TALMO System/talmo.jar.bak" ]] || fail "the files were not refreshed"

# Once more: up to date, so not updated (ok, not changed), and nothing of it changes.
healthy_before=$(state healthy)
play again --limit healthy
[[ $status == 0 ]] || { cat "$work/again.out"; fail "the playbook failed on the up-to-date machine"; }
grep -q '^healthy  *: ok=[0-9]*  *changed=0  *unreachable=0  *failed=0 ' "$work/again.out" ||
  { cat "$work/again.out"; fail "the up-to-date machine is not reported ok and unchanged"; }
grep -q '"healthy  up to date      last update: kit ' "$work/again.out" ||
  { cat "$work/again.out"; fail "the summary does not say that the machine is up to date"; }
[[ $(state healthy) == "$healthy_before" ]] ||
  { diff <(echo "$healthy_before") <(state healthy) >&2 || true; fail "the up-to-date machine was touched"; }
grep -q $'^result: ok, up to date\r$' "$work/logs/healthy.log" || fail "the up-to-date check's log did not come back"

play refused --limit refused
[[ $status == 2 ]] || { cat "$work/refused.out"; fail "the playbook did not fail on the refused machine"; }
grep -q "check refused: SYSTEM login: FAILS" "$work/refused.out" ||
  { cat "$work/refused.out"; fail "the failure is not reported"; }
grep -A1 'TASK \[Update, unattended\]' "$work/refused.out" | grep -q '^skipping: \[refused\]' ||
  { cat "$work/refused.out"; fail "the update ran after a failed check"; }
log=$work/logs/refused.log
[[ -f $log ]] || fail "the refused machine's log did not come back"
grep -q "^SYSTEM login record: SQLConnect() Failed:28000:18456:" "$log" || fail "the login's records are not in the log"
grep -q "not-the-password" "$log" "$work/refused.out" && fail "the password was shown"
[[ $(state refused) == "$before" ]] ||
  { diff <(echo "$before") <(state refused) >&2 || true; fail "the refused machine was touched"; }
echo "PASS"
