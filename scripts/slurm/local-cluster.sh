#!/usr/bin/env bash
# A single-node Slurm on this machine, for trying the Slurm scripts and for
# their test: munged, slurmctld and slurmd started by hand (no systemd), with
# their configuration, keys, state and logs in one temporary folder.
#
#   eval "$(scripts/slurm/local-cluster.sh start)"   # sets SLURM_CONF and KAVRIN_SLURM_DIR
#   sbatch ...; squeue; sinfo
#   scripts/slurm/local-cluster.sh stop              # the folder of $KAVRIN_SLURM_DIR
#
# start [--dir DIR] [--cpus N]: DIR (default: a new folder under $TMPDIR or
# /tmp) receives slurm.conf, the munge key, the daemons' pid files and logs;
# the node offers N CPUs (default: this machine's; more may be given). It
# installs slurm-wlm and munge (scripts/install_packages.sh) when missing,
# waits until the node takes jobs, and prints the two export lines for eval
# on standard output. When a daemon does not come up it says why, with the
# end of its log, stops the others and exits 1.
# stop [--dir DIR]: cancels the cluster's jobs, then ends each daemon it
# started by the pid in its pid file (checked to be that daemon of that
# folder), waits for it, and removes the folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

usage() { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; }
say() { echo "local-cluster: $*" >&2; }

command=${1:-}
[[ $command = start || $command = stop ]] || { usage >&2; exit 2; }
shift
dir=${KAVRIN_SLURM_DIR:-}
[[ $command = start ]] && dir=""
cpus=$(nproc)
while (($#)); do
  case $1 in
    --dir) dir=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# The pid in a pid file when that process is still the daemon started with
# this folder on its command line; nothing otherwise.
daemon_pid() {
  local file=$1 pid
  [[ -s $file ]] || return 0
  pid=$(tr -dc '0-9' <"$file")
  [[ -n $pid && -r /proc/$pid/cmdline ]] || return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$dir/" && echo "$pid"
  return 0
}

stop_daemons() {
  [[ -d $dir ]] || return 0
  if [[ -f $dir/slurm.conf ]] && command -v squeue >/dev/null; then
    local jobs
    jobs=$(SLURM_CONF=$dir/slurm.conf timeout 10 squeue -h -o %A 2>/dev/null || true)
    if [[ -n $jobs ]]; then
      # shellcheck disable=SC2086
      SLURM_CONF=$dir/slurm.conf timeout 10 scancel $jobs 2>/dev/null || true
      sleep 1
    fi
  fi
  # Slurm's two daemons together, then munge, which they talk to until
  # they end.
  end_daemons slurmd slurmctld
  end_daemons munged
}

# Sends SIGTERM to the named daemons of the folder and waits up to 10 s for
# them to end; SIGKILL for any still there.
end_daemons() {
  local name pid pids=() names=()
  for name in "$@"; do
    pid=$(daemon_pid "$dir/$name.pid")
    [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null && pids+=("$pid") && names+=("$name")
  done
  local i alive
  for _ in $(seq 100); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || return 0
    sleep 0.1
  done
  for i in "${!pids[@]}"; do
    if kill -0 "${pids[i]}" 2>/dev/null; then
      say "${names[i]} (${pids[i]}) did not end on SIGTERM; killing it"
      kill -KILL "${pids[i]}" 2>/dev/null || true
    fi
  done
}

if [[ $command = stop ]]; then
  [[ -n $dir ]] || { say "no folder: give --dir DIR or set KAVRIN_SLURM_DIR"; exit 2; }
  [[ -f $dir/slurm.conf ]] || { say "$dir holds no local cluster"; exit 2; }
  stop_daemons
  rm -rf "$dir"
  say "stopped; $dir removed"
  exit 0
fi

# start
"$top/scripts/install_packages.sh" slurm-wlm munge
for program in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$program" >/dev/null || PATH=$PATH:/usr/sbin:/sbin
  command -v "$program" >/dev/null || { say "$program not found after installing slurm-wlm and munge"; exit 1; }
done
[[ -n $dir ]] || dir=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-slurm.XXXXXX")
for name in munged slurmctld slurmd; do
  [[ -z $(daemon_pid "$dir/$name.pid") ]] || { say "a cluster runs in $dir already (its $name)"; exit 1; }
done
mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
dir=$(cd "$dir" && pwd)
chmod 755 "$dir" "$dir/munge"

fail() {
  say "$1"
  local log
  for log in "$dir"/*.log; do
    [[ -s $log ]] && { echo "--- the end of $log:" >&2; tail -n 15 "$log" >&2; }
  done
  stop_daemons
  exit 1
}

# Two free TCP ports in a row for slurmctld and slurmd: nothing answers on
# them on 127.0.0.1.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=0
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if port_free "$candidate" && port_free $((candidate + 1)); then
    port=$candidate
    break
  fi
done
((port)) || fail "no free port pair found"

host=$(hostname -s)
user=$(id -un)
cat >"$dir/slurm.conf" <<CONF
# A single-node cluster for tests, written by local-cluster.sh.
ClusterName=kavrin-local
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# A job whose dependency is met starts within a second, not three.
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
ReturnToService=2
MpiDefault=none
MailProg=/bin/true
# The node offers the CPUs given, more than the machine has if asked (a
# test's four tasks at once on two cores), instead of being drained.
SlurmdParameters=config_overrides
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

# Interrupted while starting: what has started is stopped.
trap 'stop_daemons; exit 1' INT TERM

# munge: a key of its own and a socket in the folder.
mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
  dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 600 "$dir/munge/munge.key"
munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" --seed-file="$dir/munge/munged.seed" ||
  fail "munged did not start"

export SLURM_CONF=$dir/slurm.conf
slurmctld -i -f "$SLURM_CONF" || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" || fail "slurmd did not start"

# The node takes jobs once slurmd has registered with slurmctld.
for _ in $(seq 150); do
  state=$(timeout 5 sinfo -h -n "$host" -o %T 2>/dev/null || true)
  [[ $state = idle* || $state = mixed* ]] && break
  for name in munged slurmctld slurmd; do
    [[ -n $(daemon_pid "$dir/$name.pid") ]] || { sleep 0.5; [[ -n $(daemon_pid "$dir/$name.pid") ]]; } ||
      fail "$name ended after its start"
  done
  sleep 0.2
done
[[ $state = idle* || $state = mixed* ]] || fail "the node is not taking jobs after 30 s (state '${state:-unknown}')"

say "up: node $host with $cpus CPUs, partition local, ports $port and $((port + 1)), folder $dir"
echo "export SLURM_CONF=$dir/slurm.conf"
echo "export KAVRIN_SLURM_DIR=$dir"
