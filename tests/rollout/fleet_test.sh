#!/usr/bin/env bash
# The rollout playbook as administrators run it: over SSH, in waves, on a fleet of
# Linux machines made for the run, each with its own account, its own sshd on its own
# loopback address and its own Talmo installation (a demo installation whose
# databases are played by the test ODBC driver):
#
#   m1  the canary: its database refuses the login in the first rollout, and is
#       mended before the second
#   m2  healthy: updated by the first rollout, up to date from then on
#   m3  its database refuses the login
#   m4  its database refuses a procedure: the check passes, the update fails
#   m5  busy: another update holds the installation's update lock
#   m6  unreachable: no sshd listens at its address
#   m7  its sshd refuses the administrator's key
#   m8  healthy: updated by the second rollout; its update forced in the last one
#   m9  its log file lies on a full disk: the check finds nothing wrong but cannot
#       write its log (4), so the machine is not updated
#
# A rollout variable that one machine of a later wave sets in the inventory is refused
# before any login. The first rollout (a first wave of m1 and m2, at most 30% failures)
# stops after its first wave; a check-only run (talmo_check_only) then checks every
# machine and changes none. Once m1 is mended, the second rollout (a first wave of one,
# then waves of three, at most 75%) goes through, leaving m2, which the first one updated,
# as it was (up to date: ok, not changed); a run in Ansible's check mode changes
# nothing; a last one, limited to m1 and m8, updates m8, whose talmo_force_update asks
# for it, though it is up to date, and leaves m1 as it was. Each time the summary must
# say what each machine's state shows, the play's recap must count a change only where
# the program ran an update, every log must have come back over SSH, the machines not
# updated must be untouched, and the databases' password must be nowhere in what the
# control machine kept.
#
#   fleet_test.sh <UpdateTalmo> <test ODBC driver> <repository>
#
# Needs root (it adds the machines' accounts, and each sshd runs as root, as a
# machine's does) and openssh-server's sshd; ends with 77, saying why, where either is
# missing. m9's full disk is a tmpfs mounted in a mount namespace of the test's own:
# where none can be made, m9 is left out, saying so. The accounts (talmo-fleet-m1 ...) have uids from 199001, above every range
# that adduser or systemd hand out; the accounts, homes and processes of an earlier run
# that was killed are removed first. Two runs on one machine take turns.
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: fleet_test.sh <UpdateTalmo> <test ODBC driver> <repository>" >&2; exit 2; }
program=$(realpath "$1") driver=$(realpath "$2") repo=$(realpath "$3")

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

sshd=/usr/sbin/sshd
every_machine=(m1 m2 m3 m4 m5 m6 m7 m8 m9)
uid_base=199000
marker="Talmo fleet test machine"
[[ $(id -u) -eq 0 ]] || skip "the fleet test needs root: it adds an account for each machine"
[[ -x $sshd ]] || skip "$sshd is missing: install openssh-server (tools/setup does)"
for tool in ansible-playbook ssh ssh-keygen useradd userdel groupadd groupdel setpriv flock python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing: run tools/setup"
done
# Every 127.0.0.0/8 address is this machine's on Linux; some sandboxes give only
# 127.0.0.1.
python3 -c 'import socket; socket.socket().bind(("127.0.0.2", 0))' 2>/dev/null ||
  skip "127.0.0.2 cannot be bound here: the machines need loopback addresses of their own"

# The test goes on in a mount namespace of its own, where m9's tmpfs is seen by m9's
# sshd and what it starts, and by nothing outside; it goes when the test ends.
if [[ -z ${TALMO_FLEET_PRIVATE:-} ]] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private env TALMO_FLEET_PRIVATE=1 "$0" "$@"
fi
if [[ -n ${TALMO_FLEET_PRIVATE:-} ]]; then
  machines=("${every_machine[@]}")
else
  machines=("${every_machine[@]:0:8}")
  echo "m9 (a full disk for its log) left out: no mount namespace can be made here"
fi

# One fleet test at a time on this machine: the accounts and addresses are the same.
# No process that outlives the script keeps the lock (each is started with it closed).
lock_file=/run/lock/talmo-fleet-test.lock
[[ -d /run/lock ]] || lock_file=/tmp/talmo-fleet-test.lock
exec {lock}>"$lock_file"
flock -w 240 "$lock" || fail "another fleet test has held $lock_file for 4 minutes"

account() { echo "talmo-fleet-$1"; }
machine_uid() { echo $((uid_base + ${1#m})); }

# Kills a process and waits until it is gone (it may not be this shell's child).
stop_process() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Removes a machine's account, with every process it still runs. The home goes with
# the work folder that holds it.
remove_account() {
  local name=$1 uid pid
  uid=$(id -u "$name" 2>/dev/null) || return 0
  for pid in $(ps -o pid= -u "$uid"); do kill -KILL "$pid" 2>/dev/null || true; done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [[ -z $(ps -o pid= -u "$uid") ]] && break
    sleep 0.1
  done
  userdel "$name" >/dev/null 2>&1 || true
  ! getent group "$name" >/dev/null || groupdel "$name" >/dev/null 2>&1 || true
}

# What an earlier run that was killed left: its sshds (named by the pid files in its
# work folder), its accounts and their processes, its work folder.
remove_leftovers() {
  local machine name home old pid_file pid
  for machine in "${every_machine[@]}"; do
    name=$(account "$machine")
    if getent passwd "$name" >/dev/null; then
      [[ $(getent passwd "$name" | cut -d: -f5) == "$marker" ]] ||
        fail "an account named $name exists that this test did not make"
      home=$(getent passwd "$name" | cut -d: -f6)
      old=$(dirname "$(dirname "$home")")
      if [[ $old == */talmo-fleet.* && -d $old ]]; then
        for pid_file in "$old"/sshd/*/sshd.pid; do
          [[ -f $pid_file ]] || continue
          pid=$(<"$pid_file")
          if [[ $pid =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$old/"; then
            stop_process "$pid"
          fi
        done
      fi
      echo "removing $name, left by an earlier run"
      remove_account "$name"
      [[ $old != */talmo-fleet.* || ! -d $old ]] || rm -rf "$old"
    fi
    if getent passwd "$(machine_uid "$machine")" >/dev/null; then
      fail "uid $(machine_uid "$machine") belongs to an account that this test did not make"
    fi
    ! getent group "$name" >/dev/null || groupdel "$name" >/dev/null 2>&1 ||
      fail "a group named $name exists that this test did not make"
  done
}
remove_leftovers

# The machines' homes lie in the work folder, which every account must be able to
# walk through (0711: nobody may list it); the control machine's files and each sshd's
# own are root's alone.
work=$(mktemp -d "${TMPDIR:-/tmp}/talmo-fleet.XXXXXX")
chmod 0711 "$work"
control=$work/control
mkdir -m 0700 "$control" "$work/sshd"
mkdir -m 0711 "$work/machines"
mkdir -p "$control/logs" "$control/ansible/tmp" "$control/cp" "$control/inventory/host_vars"

sshd_pids=()
holder_pid=""
made_privsep=false
cleanup() {
  local status=$? socket pid machine
  set +e
  for socket in "$control"/cp/*; do
    [[ -S $socket ]] && ssh -o ControlPath="$socket" -O exit fleet >/dev/null 2>&1
  done
  [[ -z $holder_pid ]] || stop_process "$holder_pid"
  for pid in "${sshd_pids[@]}"; do
    # The listener and the sessions it started.
    for child in $(ps -o pid= --ppid "$pid"); do stop_process "$child"; done
    stop_process "$pid"
  done
  for machine in "${machines[@]}"; do remove_account "$(account "$machine")"; done
  ! mountpoint -q "$work/machines/m9/full" 2>/dev/null || umount "$work/machines/m9/full"
  rm -rf "$work"
  ! $made_privsep || rmdir /run/sshd 2>/dev/null
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# sshd separates its privileges into /run/sshd, which the system's service makes.
if [[ ! -d /run/sshd ]]; then
  mkdir -m 0755 /run/sshd
  made_privsep=true
fi

# One port, free on every machine's address, as port 22 would be on a real fleet.
port=$(python3 - "${#machines[@]}" <<'PY'
import random, socket, sys
count = int(sys.argv[1])
for _ in range(200):
    port = random.randint(20000, 59999)
    try:
        for n in range(count):
            with socket.socket() as s:
                s.bind(("127.0.0.%d" % (n + 2), port))
    except OSError:
        continue
    print(port)
    break
PY
)
[[ -n $port ]] || fail "no port is free on every machine's address"
address() { echo "127.0.0.$((${1#m} + 1))"; }

# The administrator's key, and one that no machine knows, for m7's sshd.
ssh-keygen -q -t ed25519 -N '' -C "fleet administrator" -f "$control/admin_key"
ssh-keygen -q -t ed25519 -N '' -C "someone else" -f "$control/other_key"
: >"$control/known_hosts"

# The databases' passwords: the installations' own, and the wrong ones put in place.
password=demo-only
wrong_password() { echo "not-the-password-$1"; }
set_password() {  # set_password <machine> <password>, as the machine's account
  local system="$work/machines/$1/talmo/wine/drive_c/Program Files/VORNTALMO/TALMO System"
  setpriv --reuid="$(machine_uid "$1")" --regid="$(machine_uid "$1")" --clear-groups \
    sed -i "s/^qor\\.data\\.password=.*\$/qor.data.password=$2\\r/" "$system/qor.conf"
}

make_machine() {
  local machine=$1 name uid home keys=() sshd_dir
  name=$(account "$machine") uid=$(machine_uid "$machine") home=$work/machines/$machine
  groupadd --gid "$uid" "$name"
  # (useradd warns of a uid above the range it hands out: that is the point.)
  useradd --no-log-init --no-create-home --home-dir "$home" --shell /bin/sh --uid "$uid" \
    --gid "$uid" --comment "$marker" --password '*' "$name" 2>"$work/useradd.err" ||
    { cat "$work/useradd.err" >&2; fail "the account $name could not be added"; }
  mkdir -m 0700 "$home"
  # The kit, as an administrator puts it on a machine: root's, for everyone to run.
  mkdir -m 0755 "$home/kit"
  install -m 0755 "$program" "$home/kit/UpdateTalmo"
  install -m 0755 "$driver" "$home/kit/libtalmo_test_odbc.so"
  [[ $machine != m4 ]] || keys=(--system-key "Fail1 = create procedure save_answered_question"
                                --system-key "Fail1.Record1 = 42000|2714|[TalmoTest][SQL Server]Refused.")
  "$repo/tools/make-demo-install" --driver "$home/kit/libtalmo_test_odbc.so" "${keys[@]}" \
    "$home/talmo" >"$work/$machine.env"
  mkdir -m 0700 "$home/.ssh"
  if [[ $machine == m7 ]]; then
    cp "$control/other_key.pub" "$home/.ssh/authorized_keys"
  else
    cp "$control/admin_key.pub" "$home/.ssh/authorized_keys"
  fi
  chown -R "$uid:$uid" "$home/talmo" "$home/.ssh"
  chown "$uid:$uid" "$home"
  local log=$home/update-talmo.log
  if [[ $machine == m9 ]]; then
    # A folder of the account's on a small file system that root has filled: the log
    # file can be made there, not written.
    log=$home/full/update-talmo.log
    mkdir "$home/full"
    mount -t tmpfs -o "size=64k,mode=0755,uid=$uid,gid=$uid" tmpfs "$home/full"
    dd if=/dev/zero of="$home/full/filler" bs=4k 2>/dev/null || true
    [[ $(stat -f -c %a "$home/full") == 0 ]] || fail "the log folder of m9 is not full"
  fi
  ! [[ $machine == m1 || $machine == m3 ]] || set_password "$machine" "$(wrong_password "$machine")"
  setpriv --reuid="$uid" --regid="$uid" --clear-groups test -r "$home/talmo/odbc/odbc.ini" ||
    fail "the account $name cannot reach its home in $work: give TMPDIR a folder that others may walk through"

  cat >"$control/inventory/host_vars/$machine.yml" <<YAML
ansible_user: $name
talmo_program: $home/kit/UpdateTalmo
talmo_log: $log
talmo_environment:
  WINEPREFIX: $home/talmo/wine
  ODBCSYSINI: $home/talmo/odbc
  ODBCINI: $home/talmo/odbc/odbc.ini
YAML

  [[ $machine != m6 ]] || return 0  # no sshd: unreachable
  sshd_dir=$work/sshd/$machine
  mkdir -m 0700 "$sshd_dir"
  ssh-keygen -q -t ed25519 -N '' -C "$machine" -f "$sshd_dir/host_key"
  printf '[%s]:%s %s\n' "$(address "$machine")" "$port" "$(cut -d' ' -f1-2 "$sshd_dir/host_key.pub")" \
    >>"$control/known_hosts"
  cat >"$sshd_dir/sshd_config" <<CONFIG
ListenAddress $(address "$machine"):$port
HostKey $sshd_dir/host_key
PidFile $sshd_dir/sshd.pid
AllowUsers $name
AuthorizedKeysFile .ssh/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
UsePAM no
StrictModes yes
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
PrintMotd no
PrintLastLog no
Subsystem sftp /usr/lib/openssh/sftp-server
CONFIG
  "$sshd" -D -e -f "$sshd_dir/sshd_config" 2>"$sshd_dir/sshd.log" {lock}>&- &
  sshd_pids+=("$!")
}

started=$(date +%s%N)
for machine in "${machines[@]}"; do make_machine "$machine"; done

# Each sshd answers on its address before the play starts.
for machine in "${machines[@]}"; do
  [[ $machine != m6 ]] || continue
  for ((i = 0; ; i++)); do
    (exec 3<>"/dev/tcp/$(address "$machine")/$port") 2>/dev/null && break
    ((i < 100)) || { cat "$work/sshd/$machine/sshd.log" >&2; fail "the sshd of $machine does not answer"; }
    sleep 0.05
  done
done

# m5: another update of its installation runs (its lock held by the account's process).
m5_prefix=$work/machines/m5/talmo/wine
setpriv --reuid="$(machine_uid m5)" --regid="$(machine_uid m5)" --clear-groups \
  flock -F "$m5_prefix/.mutex-Global%5CVORNTALMO.UpdateTalmo.lock" sleep 600 {lock}>&- &
holder_pid=$!
for ((i = 0; ; i++)); do
  [[ -f "$m5_prefix/.mutex-Global%5CVORNTALMO.UpdateTalmo.lock" ]] &&
    ! flock -n "$m5_prefix/.mutex-Global%5CVORNTALMO.UpdateTalmo.lock" true && break
  ((i < 100)) || fail "the update lock of m5 could not be held"
  sleep 0.05
done

# The inventory, as an administrator's: addresses, accounts, a port, a key; the host
# keys in the control machine's known_hosts.
{
  printf '%s\n' "[talmo:children]" "talmo_linux" "" "[talmo_linux]"
  for machine in "${machines[@]}"; do echo "$machine ansible_host=$(address "$machine")"; done
  printf '%s\n' "" "[talmo_linux:vars]" "ansible_port=$port" \
    "ansible_ssh_private_key_file=$control/admin_key" "talmo_logs_back=$control/logs" \
    "talmo_timeout=120"
} >"$control/inventory/hosts.ini"
cat >"$control/ssh_config" <<CONFIG
Host *
  UserKnownHostsFile $control/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  IdentitiesOnly yes
  BatchMode yes
CONFIG
cat >"$control/ansible.cfg" <<CONFIG
[defaults]
interpreter_python = /usr/bin/python3
local_tmp = $control/ansible/tmp
retry_files_enabled = False
nocolor = True
stdout_callback = default

[ssh_connection]
ssh_args = -F $control/ssh_config -o ControlMaster=auto -o ControlPersist=60s
control_path_dir = $control/cp
CONFIG
# Ansible reads no configuration of this machine or its user; nothing of the
# test's own environment reaches the machines.
export ANSIBLE_CONFIG=$control/ansible.cfg ANSIBLE_HOME=$control/ansible
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
ready=$(date +%s%N)
echo "${#machines[@]} machines made in $(((ready - started) / 1000000)) ms (port $port)"

# What each machine holds: every name, kind, mode, owner, time and content of its
# installation and its kit (the log file beside them is where a check that refused
# writes its report); and whether the administrator ever logged in there (Ansible's
# folder in the home) or ran the program (the log file).
state() {
  (cd "$work/machines/$1" && find talmo kit -printf '%p %y %m %u %T@\n' | sort &&
    find talmo kit -type f -exec md5sum {} + | sort)
}
declare -A before
snapshot() { local machine; for machine in "${machines[@]}"; do before[$machine]=$(state "$machine"); done; }
untouched() {  # untouched <machine> <what>
  [[ $(state "$1") == "${before[$1]}" ]] ||
    { diff <(echo "${before[$1]}") <(state "$1") >&2 || true; fail "$1 was touched ($2)"; }
}
log_of() { sed -n 's/^talmo_log: //p' "$control/inventory/host_vars/$1.yml"; }
never_logged_in() {
  [[ ! -e $work/machines/$1/.ansible && ! -e $(log_of "$1") ]] ||
    fail "$1 was logged in to or run on ($2)"
}

play() {  # play <name> <extra variables>...
  local name=$1 t0 t1
  shift
  t0=$(date +%s%N)
  set +e
  ansible-playbook -i "$control/inventory/hosts.ini" "$repo/docs/rollout/update-talmo.yml" "$@" \
    >"$control/$name.out" 2>&1 {lock}>&-
  status=$?
  set -e
  t1=$(date +%s%N)
  echo "ansible-playbook ($name: $*): status $status, $(((t1 - t0) / 1000000)) ms"
}

# The summary against the machines' real state: summary.json, the table in the play's
# output (each row as the default callback shows a string) and the play's recap.
check_summary() {  # check_summary <output> <state> <mode> <machine>=<outcome>...
  python3 - "$control" "$work/machines" "$@" <<'PY'
import json, os, re, sys
control, homes, output, state, mode = sys.argv[1:6]
expected = dict(arg.split("=", 1) for arg in sys.argv[6:])
problems = []
summary = json.load(open(os.path.join(control, "logs", "summary.json")))
text = open(os.path.join(control, output)).read()
check_only = mode != "update"

def log_of(machine):
    # The machine's log file, as its inventory names it.
    with open(os.path.join(control, "inventory", "host_vars", machine + ".yml")) as f:
        return [line.split(": ", 1)[1].rstrip("\n") for line in f
                if line.startswith("talmo_log: ")][0]

def log_lines(machine):
    with open(log_of(machine), "rb") as f:
        return [line.rstrip(b"\r").decode() for line in f.read().split(b"\n")]

def last_check(machine):
    # The report of the machine's last check: the last part of its log (each begins
    # with the program's header) that ends with a result.
    lines, parts = log_lines(machine), []
    for line in lines:
        if line.startswith("UpdateTalmo "):
            parts.append([])
        if parts:
            parts[-1].append(line)
    return [part for part in parts if any(l.startswith("result: ") for l in part)][-1]

def result_and_last_update(machine):
    report = last_check(machine)
    return ([l for l in report if l.startswith("result: ")][-1],
            [l for l in report if l.startswith("last update: ")][-1])

if summary["state"] != state:
    problems.append("state %r, expected %r" % (summary["state"], state))
if summary["mode"] != mode:
    problems.append("mode %r, expected %r" % (summary["mode"], mode))
rows = {row["machine"]: row for row in summary["machines"]}
if list(rows) != list(expected):
    problems.append("machines %s, expected %s" % (list(rows), list(expected)))
width = max(map(len, list(expected) + ["machine"]))
for machine, outcome in expected.items():
    row = rows.get(machine, {})
    if row.get("outcome") != outcome:
        problems.append("%s: %r, expected %r" % (machine, row.get("outcome"), outcome))
        continue
    log = os.path.join(control, "logs", machine + ".log")
    here = log_of(machine)
    # Every log there is came back whole, over SSH.
    if os.path.exists(here):
        if row["log"] != log or open(log, "rb").read() != open(here, "rb").read():
            problems.append("%s: the log did not come back whole (%r)" % (machine, row["log"]))
    elif row["log"] or (outcome != "not tried" and os.path.exists(log)):
        problems.append("%s: a log came back from a machine that has none" % machine)
    detail = row["detail"]
    if outcome == "updated":
        want = "UPDATE PROCESS COMPLETED SUCCESSFULLY"
        ok = detail == want and [l for l in log_lines(machine) if l.strip("*")][-1] == want
    elif outcome == "check refused":
        # The first FAILS line and the records that follow it: a refused login's say why.
        report = last_check(machine)
        first = [i for i, l in enumerate(report) if ": FAILS: " in l][0]
        said = [report[first]]
        subject = report[first].split(": FAILS: ")[0]
        for line in report[first + 1:]:
            if not line.startswith(subject + " record: "):
                break
            said.append(line)
        ok = detail == "; ".join(said) and (
            " login: FAILS: " not in said[0] or " login record: SQLConnect() Failed:" in detail)
    elif outcome in ("up to date", "would update"):
        result, last_update = result_and_last_update(machine)
        forced = detail == "up to date, but talmo_force_update is set: " + last_update
        ok = (detail == last_update or forced) and result == (
            "result: ok, up to date" if outcome == "up to date" or forced
            else "result: ok, an update would start cleanly")
    elif outcome == "update failed":
        ok = detail == [l for l in log_lines(machine) if l.startswith("FAILED TO UPDATE ")][-1]
    elif outcome == "busy":
        ok = detail.startswith("update lock: FAILS: another update of this installation is running")
    elif outcome == "not reached":
        ok = detail.startswith("Failed to connect to the host via ssh")
    elif outcome == "log incomplete":
        # The check found nothing wrong, and said on standard error that its log is not
        # whole; the log came back as far as it was written.
        ok = (detail.startswith("the check found no problem, but: ")
              and "cannot write the log file %s: " % here in detail
              and detail.endswith("; the log file is incomplete; nothing was touched"))
    else:
        ok = detail == ("the rollout stopped before this machine's wave" if state == "stopped"
                        else "not tried yet")
    if not ok:
        problems.append("%s: detail %r does not say what the machine shows" % (machine, detail))
    shown = json.dumps(("%-*s  %-14s  %s" % (width, machine, outcome, detail)).rstrip())
    if shown not in text:
        problems.append("%s: no row %s in the table" % (machine, shown))
every = ["updated", "up to date", "would update", "check refused", "update failed", "busy",
         "log incomplete", "not reached", "not tried"]
totals = {o: list(expected.values()).count(o) for o in every}
if summary["totals"] != totals:
    problems.append("totals %s, expected %s" % (summary["totals"], totals))
shown = (["would update", "up to date", "check refused", "busy", "log incomplete", "not reached"]
         if check_only else
         ["updated", "up to date", "check refused", "update failed", "busy", "log incomplete",
          "not reached", "not tried"])
line = "totals: " + ", ".join("%d %s" % (totals[o], o) for o in shown)
if text.count(json.dumps(line + "; %d machines" % len(expected))) != 1:
    problems.append("the table's totals are not shown once: %s" % line)
title = '"Talmo rollout: ' if not check_only else \
    json.dumps("Talmo rollout, %s: all %d machines checked, none updated" % (mode, len(expected)))
if text.count('"Talmo rollout') != 1 or title not in text:
    problems.append("not one table in the output, or not titled %s" % title)
# The recap: a change only where the program ran an update; a failure only where the
# machine was not updated (nor up to date, busy, or checked only).
recap = {machine: counts for machine, *counts in
         re.findall(r"^(\S+)\s+: ok=\d+\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+)",
                    text.split("PLAY RECAP", 1)[-1], re.M)}
for machine, outcome in expected.items():
    if outcome == "not tried":
        continue
    counts = recap.get(machine)
    want = ["1" if outcome in ("updated", "update failed") else "0",
            "0" if outcome in ("updated", "up to date", "would update", "busy") else "1"]
    if counts != want:
        problems.append("%s: recap changed, failed %s, expected %s" % (machine, counts, want))
for problem in problems:
    print("summary: " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
}

# m9's outcome among a summary's expected ones, where m9 is in the fleet.
m9_as() { if [[ ${#machines[@]} == 9 ]]; then m9=("m9=$1"); else m9=(); fi; }

no_password() {
  local secret
  for secret in "$password" "$(wrong_password m1)" "$(wrong_password m3)"; do
    ! grep -rqF -- "$secret" "$control" || fail "the password $secret is in $(grep -rlF -- "$secret" "$control")"
  done
}

updated() {  # updated <machine>: its files are the new ones, still the account's
  local talmo="$work/machines/$1/talmo/wine/drive_c/Program Files/VORNTALMO"
  [[ -f "$talmo/UnInstall.exe" && -f "$talmo/TALMO System/talmo.jar.bak" ]] ||
    fail "the files of $1 were not refreshed"
  [[ -z $(find "$work/machines/$1/talmo" ! -user "$(account "$1")") ]] ||
    fail "$1 holds files that are not its account's"
}

# A rollout's variable that the inventory sets for one machine of a later wave, where
# the play could not read it: refused before any machine is logged in to.
snapshot
cp "$control/inventory/host_vars/m8.yml" "$control/m8.yml"
echo "talmo_check_only: true" >>"$control/inventory/host_vars/m8.yml"
play misconfigured
cp "$control/m8.yml" "$control/inventory/host_vars/m8.yml"
[[ $status == 2 ]] || { cat "$control/misconfigured.out"; fail "check only in the inventory ended with $status"; }
grep -q "talmo_check_only is the rollout's: give it on the command line" "$control/misconfigured.out" ||
  { cat "$control/misconfigured.out"; fail "check only in the inventory was not refused"; }
for machine in "${machines[@]}"; do
  untouched "$machine" "check only in the inventory"
  never_logged_in "$machine" "check only in the inventory"
done

# The first rollout: m1 and m2 first, at most 30% of a wave may fail; m1's check
# refuses, so half the wave failed and no other machine is touched.
snapshot
play stopped -e talmo_first_wave=2 -e talmo_max_fail_percentage=30
[[ $status == 2 ]] || { cat "$control/stopped.out"; fail "the stopped rollout ended with $status"; }
m9_as "not tried"
check_summary stopped.out stopped update m1="check refused" m2=updated m3="not tried" m4="not tried" \
  m5="not tried" m6="not tried" m7="not tried" m8="not tried" "${m9[@]}" ||
  { cat "$control/stopped.out"; fail "the stopped rollout's summary"; }
untouched m1 "its check refused"
updated m2
for machine in "${machines[@]:2}"; do
  untouched "$machine" "a wave after the stop"
  never_logged_in "$machine" "a wave after the stop"
done
no_password

# The administrator checks every machine, at once: m1's refusal, which stopped the
# rollout in its first wave, stops no check. Nothing changes anywhere.
snapshot
play check-only -e talmo_check_only=true
[[ $status == 2 ]] || { cat "$control/check-only.out"; fail "the check-only run ended with $status"; }
m9_as "log incomplete"
check_summary check-only.out complete "check only (talmo_check_only)" m1="check refused" \
  m2="up to date" m3="check refused" m4="would update" m5=busy m6="not reached" \
  m7="not reached" m8="would update" "${m9[@]}" ||
  { cat "$control/check-only.out"; fail "the check-only run's summary"; }
for machine in "${machines[@]}"; do untouched "$machine" "a check-only run"; done
no_password

# Then mends m1's login and rolls out again, more tolerantly: m1 first, then waves of
# three, at most 75% failed in a wave. Every wave fails less than that (busy m5 and
# up-to-date m2 do not count), so every machine is tried; m2 is left as it was, and
# m9, whose check could not write its log, is not updated.
set_password m1 "$password"
snapshot
m9_as "log incomplete"
play tolerant -e talmo_wave=3 -e talmo_max_fail_percentage=75
[[ $status == 2 ]] || { cat "$control/tolerant.out"; fail "the tolerant rollout ended with $status"; }
check_summary tolerant.out complete update m1=updated m2="up to date" m3="check refused" \
  m4="update failed" m5=busy m6="not reached" m7="not reached" m8=updated "${m9[@]}" ||
  { cat "$control/tolerant.out"; fail "the tolerant rollout's summary"; }
for machine in m1 m8; do updated "$machine"; done
untouched m2 "up to date"
untouched m3 "its check refused"
untouched m5 "another update was running"
[[ -z ${m9[*]} ]] || untouched m9 "its check could not write its log"
for machine in m6 m7; do
  untouched "$machine" "not reachable"
  never_logged_in "$machine" "not reachable"
done
# m4's check passed and its update failed in the database pass: no file was replaced.
talmo4="$work/machines/m4/talmo/wine/drive_c/Program Files/VORNTALMO"
[[ ! -e "$talmo4/UnInstall.exe" && ! -e "$talmo4/TALMO System/talmo.jar.bak" ]] ||
  fail "m4's files were replaced after its database pass failed"
grep -q 'update lock: FAILS: another update' "$control/tolerant.out" || fail "busy m5 is not reported"
grep -q 'Permission denied (publickey' "$control/tolerant.out" || fail "m7's refused key is not reported"
no_password

# Ansible's own check mode: the checks run, all in one wave (waves of one that no
# failure may pass would stop at m3), and nothing changes anywhere.
snapshot
play ansible-check --check -e talmo_wave=1 -e talmo_max_fail_percentage=0
[[ $status == 2 ]] || { cat "$control/ansible-check.out"; fail "the run in check mode ended with $status"; }
check_summary ansible-check.out complete "check only (Ansible's check mode)" m1="up to date" \
  m2="up to date" m3="check refused" m4="would update" m5=busy m6="not reached" \
  m7="not reached" m8="up to date" "${m9[@]}" ||
  { cat "$control/ansible-check.out"; fail "the summary of the run in check mode"; }
grep -q "Ansible's check mode skips commands: this play runs the check all the same" \
  "$control/ansible-check.out" || fail "the run in check mode does not say what it does"
for machine in "${machines[@]}"; do untouched "$machine" "Ansible's check mode"; done

# m8's own talmo_force_update: updated though up to date, where m1 beside it is not.
echo "talmo_force_update: true" >>"$control/inventory/host_vars/m8.yml"
journal8=$(cat "$work/machines/m8/talmo/"*.journal | wc -l)
runs8=$(grep -c $'^UPDATE PROCESS COMPLETED SUCCESSFULLY\r$' "$work/machines/m8/update-talmo.log")
play forced --limit m1,m8
[[ $status == 0 ]] || { cat "$control/forced.out"; fail "the forced rollout ended with $status"; }
check_summary forced.out complete update m1="up to date" m8=updated ||
  { cat "$control/forced.out"; fail "the forced rollout's summary"; }
untouched m1 "up to date, not forced"
updated m8
[[ $(cat "$work/machines/m8/talmo/"*.journal | wc -l) -gt $journal8 &&
   $(grep -c $'^UPDATE PROCESS COMPLETED SUCCESSFULLY\r$' "$work/machines/m8/update-talmo.log") == $((runs8 + 1)) ]] ||
  fail "m8 was not updated again though forced"
for machine in "${machines[@]}"; do
  [[ $machine == m1 || $machine == m8 ]] || untouched "$machine" "outside the limit"
done
no_password

# The tables of the check-only run and of the tolerant rollout, as the administrator
# saw them.
for run in check-only tolerant; do
  awk '/^TASK / { task = /^TASK \[Show the summary\]/; next } task && /^ok: / { shown = 1 }
       shown { print } shown && /^}/ { exit }' "$control/$run.out"
done
echo "PASS"
