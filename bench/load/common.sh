# shellcheck shell=bash disable=SC2034  # the variables serve the callers
# Shared by the load benchmark's scripts (sourced, not run on its own): the
# network namespace on loopback, the sender and the bare receiver built
# from source, the scheduling priority, and small helpers.
#
# After load_setup: $pellicor (the binary), $work (a scratch directory in
# $TMPDIR or /tmp), $ns (the namespace), $port, $tick, and the arrays
# $priority (the command prefix for sender and receivers) and $pids
# (background processes to end on exit; track and untrack them).

load_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
port=4001
pids=()

load_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}

# load_setup PELLICOR: checks that it can run, builds the helpers, makes the
# namespace and arranges for all of it to go on every exit.
load_setup() {
  [[ $(id -u) == 0 ]] || { echo "$0 needs root (ip netns)" >&2; exit 2; }
  pellicor=$(realpath "$1")
  [[ -x $pellicor ]] || { echo "no pellicor binary at $pellicor" >&2; exit 2; }

  work=$(mktemp -d)
  ns="pellicor-load-$$"
  trap load_cleanup EXIT
  # An interrupted run still cleans up: the EXIT trap runs on the way out.
  trap 'exit 130' INT TERM

  g++ -O2 -std=c++20 -o "$work/load_sender" "$load_here/load_sender.cc"
  g++ -O2 -std=c++20 -o "$work/bare_receiver" "$load_here/bare_receiver.cc"

  ip netns add "$ns"
  ip -n "$ns" link set lo up
  # The namespace has no interface but loopback: the tool then joins the
  # group on the default interface, which needs a multicast route.
  ip -n "$ns" route add 224.0.0.0/4 dev lo

  # The sender and the receivers run at the same real-time priority, so
  # that the other work of a shared machine does not preempt them and the
  # figures measure the receivers rather than the machine's load; every
  # receiver gets the same, so the comparison stays fair. PRIORITY=normal
  # turns it off.
  if [[ ${PRIORITY:-realtime} == realtime ]]; then
    priority=(chrt --fifo 20)
  else
    priority=(nice -n 0)
  fi
  tick=$(getconf CLK_TCK)
}

track() { pids+=("$1"); }

untrack() {
  local keep=() pid
  for pid in "${pids[@]}"; do [[ $pid == "$1" ]] || keep+=("$pid"); done
  pids=("${keep[@]}")
}

cpu_seconds_of() {  # user + system time of a process, from /proc
  awk -v tick="$tick" '{ print ($14 + $15) / tick }' "/proc/$1/stat"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
