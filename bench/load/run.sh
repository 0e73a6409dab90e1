#!/usr/bin/env bash
# Load benchmark of the receive path (not a test): a paced sender floods a
# passive `pellicor --sources --json` with type-1 advertisements of eight
# sources each, every datagram naming (channel, hardware id) pairs not seen
# before, so the report's rows count the datagrams that arrived (8 rows
# each). The same traffic also goes to a bare receive loop (wait for
# readable, receive, count) as the reference. Everything runs in a network
# namespace of its own on its loopback interface; nothing leaves it.
# (plant.sh measures a steady plant of devices instead.)
#
# Usage (as root): bench/load/run.sh [path/to/pellicor]
# Settings from the environment:
#   RATES    datagrams per second to try (default below)
#   REPEATS  runs per rate and receiver; medians are reported (default 5)
#   BURST    seconds of traffic per run (default 0.5)
#   PRIORITY realtime (default) or normal scheduling for sender and receivers
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$here/common.sh"
rates=${RATES:-"25000 50000 75000 100000 125000 150000 175000 200000 250000"}
repeats=${REPEATS:-5}
burst=${BURST:-0.5}

load_setup "${1:-$here/../../build/pellicor}"

send() {  # rate -> "sent achieved_rate"
  "${priority[@]}" ip netns exec "$ns" "$work/load_sender" 127.0.0.1 \
    "$port" "$1" "$burst" |
    sed -E 's/.*sent=([0-9]+).* rate=([0-9]+).*/\1 \2/'
}

run_bare() {  # rate -> "delivered_fraction cpu_us_per_datagram achieved"
  local listen out sent achieved received cpu
  listen=$(awk -v b="$burst" 'BEGIN { print b + 1.0 }')
  "${priority[@]}" ip netns exec "$ns" "$work/bare_receiver" "$port" \
    "$listen" > "$work/bare.out" &
  local receiver=$!
  track "$receiver"
  until grep -q ready "$work/bare.out" 2>/dev/null; do sleep 0.01; done
  read -r sent achieved < <(send "$1")
  wait "$receiver"
  untrack "$receiver"
  out=$(tail -n 1 "$work/bare.out")
  received=$(sed -E 's/received=([0-9]+).*/\1/' <<< "$out")
  cpu=$(sed -E 's/.*cpu_seconds=([0-9.]+).*/\1/' <<< "$out")
  awk -v r="$received" -v s="$sent" -v c="$cpu" -v a="$achieved" \
    'BEGIN { printf "%.4f %.2f %d\n", r / s, r ? c * 1e6 / r : 0, a }'
}

run_pellicor() {  # rate -> "delivered_fraction cpu_us_per_datagram achieved"
  local listen sent achieved rows cpu0 cpu1
  listen=$(awk -v b="$burst" 'BEGIN { print b + 1.5 }')
  # The report goes through a pipe to a row count: at high rates it runs
  # to hundreds of megabytes.
  rm -f "$work/report"
  mkfifo "$work/report"
  grep -c '"Channel"' < "$work/report" > "$work/rows" &
  local counter=$!
  track "$counter"
  "${priority[@]}" ip netns exec "$ns" "$pellicor" --sources --json --passive \
    --timeout "$listen" \
    > "$work/report" 2> "$work/pellicor.err" &
  local pid=$!  # ip netns exec becomes pellicor itself
  track "$pid"
  sleep 0.4  # started, bound and joined long before this
  cpu0=$(cpu_seconds_of "$pid")
  read -r sent achieved < <(send "$1")
  sleep 0.2  # let it drain what is still queued
  cpu1=$(cpu_seconds_of "$pid")
  wait "$pid" || true
  wait "$counter" || true
  untrack "$pid"
  untrack "$counter"
  rows=$(cat "$work/rows")
  awk -v r="$rows" -v s="$sent" -v c0="$cpu0" -v c1="$cpu1" -v a="$achieved" \
    'BEGIN { d = r / 8; printf "%.4f %.2f %d\n", d / s,
             d ? (c1 - c0) * 1e6 / d : 0, a }'
}

printf "pellicor load benchmark: %s runs per rate, %ss bursts, %s priority\n" \
  "$repeats" "$burst" "${PRIORITY:-realtime}"
printf "%9s | %9s %9s %8s | %9s %9s %8s\n" "rate/s" "bare" "bare" "sent/s" \
  "pellicor" "pellicor" "sent/s"
printf "%9s | %9s %9s %8s | %9s %9s %8s\n" "" "delivered" "us/dgram" "" \
  "delivered" "us/dgram" ""
best_bare=0
best_pellicor=0
bare_held=yes
pellicor_held=yes
for rate in $rates; do
  : > "$work/bare.all"
  : > "$work/pellicor.all"
  for ((i = 0; i < repeats; i++)); do
    run_bare "$rate" >> "$work/bare.all"
    run_pellicor "$rate" >> "$work/pellicor.all"
  done
  bd=$(cut -d' ' -f1 "$work/bare.all" | median)
  bc=$(cut -d' ' -f2 "$work/bare.all" | median)
  ba=$(cut -d' ' -f3 "$work/bare.all" | median)
  pd=$(cut -d' ' -f1 "$work/pellicor.all" | median)
  pc=$(cut -d' ' -f2 "$work/pellicor.all" | median)
  pa=$(cut -d' ' -f3 "$work/pellicor.all" | median)
  printf "%9d | %8.2f%% %9.2f %8d | %8.2f%% %9.2f %8d\n" "$rate" \
    "$(awk -v v="$bd" 'BEGIN { print v * 100 }')" "$bc" "$ba" \
    "$(awk -v v="$pd" 'BEGIN { print v * 100 }')" "$pc" "$pa"
  # A receiver's highest rate is the last one before its first miss: a
  # lucky run above a failed rate does not count.
  if [[ $bare_held == yes ]] && awk -v v="$bd" 'BEGIN { exit !(v >= 0.99) }'
  then best_bare=$rate; else bare_held=no; fi
  if [[ $pellicor_held == yes ]] &&
     awk -v v="$pd" 'BEGIN { exit !(v >= 0.99) }'
  then best_pellicor=$rate; else pellicor_held=no; fi
done
echo
echo "highest rate with at least 99% delivered (median), at it and every"
echo "lower rate:"
echo "  bare receive loop: $best_bare/s"
echo "  pellicor:          $best_pellicor/s"
awk -v p="$best_pellicor" -v b="$best_bare" 'BEGIN {
  if (b > 0) printf "  ratio:             %.2f (goal: at least 0.50)\n", p / b }'
