#!/usr/bin/env bash
# Steady-plant load benchmark of the receive path (not a test). A plant of
# D devices, each advertising 8 sources in type-1 advertisements of about
# 1 KB, sends paced to port 4001, datagram i from device i mod D, so a
# catalog settles at D x 8 rows that are refreshed over and over. The same
# traffic goes in turn to a bare receive loop (wait for readable, receive,
# count), a one-shot `pellicor --sources`, `--watch` and `--watch --json`,
# all passive on 127.0.0.1 with standard output to /dev/null.
#
# The measure is the share of the sent datagrams that the receiver took in:
# (sent - drops) / sent, with drops from the kernel's counter of the
# receiver's port-4001 socket, read while the receiver still runs, after
# the sender has finished and the socket's queue has drained. The plant
# first comes up with one round of every device; then the traffic of the
# run follows. Beside the share, the receiver's CPU time (user and system,
# all threads) over that settled traffic, per datagram. Pellicor runs are then
# ended with SIGINT and must exit 0; the one-shot run's --timeout is only a
# bound.
#
# Then a capture check: a one-shot `--raw` run, with the lines its capture
# file got against the datagrams sent, and before and after it how many
# write-through lines of the same size a second the disk takes.
#
# Everything runs in a network namespace of its own on its loopback
# interface; nothing leaves it.
#
# Usage (as root): bench/load/plant.sh [path/to/pellicor]
# Settings from the environment:
#   PLANTS    plant sizes and their rates, "devices:rate,rate ..." (default
#             below)
#   REPEATS   runs per rate and receiver; medians are reported (default 3)
#   DURATION  seconds of traffic per run (default 3)
#   RCVBUF    receive buffer the bare loop asks for, in bytes, the way the
#             tool does (default 8388608; 0 keeps the system's default)
#   CAPTURE   "devices:rate:seconds" of the capture check (default
#             500:2000:10), or "no" to skip it
#   PRIORITY  realtime (default) or normal scheduling for sender and
#             receivers
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$here/common.sh"
plants=${PLANTS:-"100:5000,20000 500:1000,5000,20000 2000:1000,5000"}
repeats=${REPEATS:-3}
duration=${DURATION:-3}
rcvbuf=${RCVBUF:-8388608}
capture=${CAPTURE:-500:2000:10}
kinds=(bare oneshot watch json)
# Seconds a receiver may take to empty its queue after the traffic, and to
# end after SIGINT.
drain_limit=30
stop_limit=20
failures=0

load_setup "${1:-$here/../../build/pellicor}"

send() {  # devices rate seconds -> "sent achieved_rate"
  "${priority[@]}" ip netns exec "$ns" "$work/load_sender" --plant "$1" \
    127.0.0.1 "$port" "$2" "$3" |
    sed -E 's/.*sent=([0-9]+).* rate=([0-9]+).*/\1 \2/'
}

# The namespace's port-4001 sockets in the kernel's table, as
# "inodes queued_bytes drops" (inodes joined by commas, "-" when none).
socket_state() {
  ip netns exec "$ns" cat /proc/net/udp | awk '
    function hex(s,   i, v) {
      v = 0
      for (i = 1; i <= length(s); i++)
        v = v * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1
      return v
    }
    $2 ~ /:0FA1$/ {
      split($5, queue, ":")
      inodes = inodes (inodes == "" ? "" : ",") $10
      queued += hex(queue[2])
      drops += $NF
    }
    END { printf "%s %d %d\n", (inodes == "" ? "-" : inodes), queued, drops }'
}

# The receive buffer of the namespace's port-4001 socket as the kernel
# reports it (twice what was asked for, bookkeeping included).
receive_buffer() {
  ip netns exec "$ns" ss -uanm 'sport = :4001' |
    sed -nE 's/.*skmem:\(r[0-9]+,rb([0-9]+),.*/\1/p' | head -n 1
}

# CPU time of all threads of a process so far, in microseconds. The
# scheduler's nanosecond count, not the clock ticks of /proc/<pid>/stat:
# a run of a few thousand datagrams takes only a few ticks.
cpu_us_of() {
  cat "/proc/$1/task/"*/schedstat 2>/dev/null |
    awk '{ t += $1 } END { printf "%.0f\n", t / 1000 }'
}

# start_receiver KIND BOUND [PELLICOR ARGS...]: starts a receiver in the
# namespace, listening at most BOUND seconds, and sets $receiver.
start_receiver() {
  local kind=$1 bound=$2
  shift 2
  local common=(--sources --passive --interface 127.0.0.1)
  case $kind in
    bare)
      "${priority[@]}" ip netns exec "$ns" "$work/bare_receiver" "$port" \
        "$bound" "$rcvbuf" > "$work/bare.out" 2> "$work/bare.err" & ;;
    oneshot)
      "${priority[@]}" ip netns exec "$ns" "$pellicor" "${common[@]}" \
        --timeout "$bound" "$@" > /dev/null 2> "$work/oneshot.err" & ;;
    watch)
      "${priority[@]}" ip netns exec "$ns" "$pellicor" "${common[@]}" \
        --watch "$@" > /dev/null 2> "$work/watch.err" & ;;
    json)
      "${priority[@]}" ip netns exec "$ns" "$pellicor" "${common[@]}" \
        --watch --json "$@" > /dev/null 2> "$work/json.err" & ;;
  esac
  receiver=$!  # chrt and ip netns exec become the receiver itself
  track "$receiver"
}

# How long a receiver listens at most for traffic of $1 seconds: it is
# ended with SIGINT long before.
listen_bound() { awk -v d="$1" 'BEGIN { print d * 2 + 60 }'; }

alive() {  # pid -> whether it runs (a zombie does not)
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ $state != Z ]]
}

# Waits until the receiver has bound its socket; prints the socket's inodes.
wait_for_socket() {
  local inodes i
  for ((i = 0; i < 500; i++)); do
    read -r inodes _ < <(socket_state)
    if [[ $inodes != - ]]; then echo "$inodes"; return 0; fi
    alive "$receiver" || break
    sleep 0.02
  done
  echo "the receiver did not bind port $port (see $work/*.err)" >&2
  return 1
}

# Waits until the socket's queue is empty, or drain_limit seconds.
drain() {
  local queued deadline
  deadline=$((SECONDS + drain_limit))
  while ((SECONDS < deadline)); do
    read -r _ queued _ < <(socket_state)
    ((queued == 0)) && break
    sleep 0.05
  done
  sleep 0.1  # the last datagram taken off the queue is being handled
}

# Ends the receiver with SIGINT and sets $stopped to its exit code (KILL
# after stop_limit seconds gives 137).
stop_receiver() {
  local deadline
  kill -INT "$receiver"
  deadline=$((SECONDS + stop_limit))
  while alive "$receiver" && ((SECONDS < deadline)); do sleep 0.02; done
  if alive "$receiver"; then kill -KILL "$receiver"; fi
  stopped=0
  wait "$receiver" || stopped=$?
  untrack "$receiver"
}

check_exit() {  # kind exit_code
  if [[ $2 != 0 ]]; then
    echo "$1 receiver ended with exit code $2: $(head -c 300 "$work/$1.err")" >&2
    failures=$((failures + 1))
  fi
}

# run_one KIND DEVICES RATE -> "taken_fraction cpu_us_per_datagram sent/s"
run_one() {
  local kind=$1 devices=$2 rate=$3
  local inodes inodes_after queued drops0 drops1 sent achieved cpu0 cpu1
  start_receiver "$kind" "$(listen_bound "$duration")"
  inodes=$(wait_for_socket)
  sleep 0.3  # the receiver finishes starting up
  [[ -s $work/buffer.$kind ]] || receive_buffer > "$work/buffer.$kind"
  read -r _ queued drops0 < <(socket_state)
  # The plant comes up first: one round of every device at the same rate,
  # which fills the catalog (and in watch mode prints a report for every
  # new row). Its datagrams count in what was taken in; the CPU time is
  # that of the settled plant that follows, refreshed over and over.
  local primed
  read -r primed _ < <(send "$devices" "$rate" \
    "$(awk -v d="$devices" -v r="$rate" 'BEGIN { print d / r }')")
  drain
  cpu0=$(cpu_us_of "$receiver")
  read -r sent achieved < <(send "$devices" "$rate" "$duration")
  drain
  read -r inodes_after queued drops1 < <(socket_state)
  cpu1=$(cpu_us_of "$receiver")
  sent=$((sent + primed))
  if [[ $inodes_after != "$inodes" ]]; then
    echo "$kind: the port-$port socket changed during the run" >&2
    failures=$((failures + 1))
  fi
  stop_receiver
  check_exit "$kind" "$stopped"
  if [[ $kind == bare ]]; then
    local received
    received=$(sed -nE 's/^received=([0-9]+).*/\1/p' "$work/bare.out")
    if [[ $received != $((sent - drops1 + drops0)) ]]; then
      echo "bare loop: received $received, but sent $sent with" \
        "$((drops1 - drops0)) drops" >&2
    fi
  fi
  awk -v s="$sent" -v d="$((drops1 - drops0))" -v c0="$cpu0" -v c1="$cpu1" \
    -v a="$achieved" -v p="$primed" 'BEGIN { t = s - d
      printf "%.4f %.2f %d\n", s ? t / s : 0, (t > p ? (c1 - c0) / (t - p) : 0), a }'
}

percent() { awk -v v="$1" 'BEGIN { printf "%.2f%%", v * 100 }'; }

plant_table() {
  printf "steady plant: %s runs each, %s s of traffic per run, %s priority\n" \
    "$repeats" "$duration" "${PRIORITY:-realtime}"
  echo "taken: share of the sent datagrams the receiver took in (medians);"
  echo "us: its CPU microseconds per datagram taken in"
  echo
  printf "%7s %7s %7s %7s | %-16s | %-16s | %-16s | %-16s | %s\n" \
    "" "" "" "" "bare loop" "one-shot" "--watch" "--watch --json" "watch CPU"
  printf "%7s %7s %7s %7s |" devices sources rate/s sent/s
  for _ in "${kinds[@]}"; do printf " %8s %7s |" taken us; done
  printf " %s\n" "/ one-shot"
  local plant devices rates rate kind i
  for plant in $plants; do
    devices=${plant%%:*}
    rates=${plant#*:}
    for rate in ${rates//,/ }; do
      for kind in "${kinds[@]}"; do : > "$work/$kind.all"; done
      for ((i = 0; i < repeats; i++)); do
        for kind in "${kinds[@]}"; do
          run_one "$kind" "$devices" "$rate" >> "$work/$kind.all"
        done
      done
      printf "%7d %7d %7d %7d |" "$devices" "$((devices * 8))" "$rate" \
        "$(cut -d' ' -f3 "$work/"*.all | median)"
      for kind in "${kinds[@]}"; do
        printf " %8s %7.2f |" \
          "$(percent "$(cut -d' ' -f1 "$work/$kind.all" | median)")" \
          "$(cut -d' ' -f2 "$work/$kind.all" | median)"
      done
      awk -v w="$(cut -d' ' -f2 "$work/watch.all" | median)" \
        -v o="$(cut -d' ' -f2 "$work/oneshot.all" | median)" \
        'BEGIN { if (o > 0) printf " %.2f\n", w / o; else print " -" }'
    done
  done
  echo
  printf "receive buffers (rb of ss -m, twice the size asked for):"
  for kind in "${kinds[@]}"; do
    printf " %s %s" "$kind" "$(cat "$work/buffer.$kind" 2>/dev/null)"
  done
  printf " (bare loop asked for %s)\n" "$rcvbuf"
}

# Waits until a file's line count stays the same for a moment, or
# drain_limit seconds; prints the count.
settled_lines() {
  local lines previous=-1 deadline=$((SECONDS + drain_limit))
  lines=$(wc -l < "$1")
  while [[ $lines != "$previous" ]] && ((SECONDS < deadline)); do
    previous=$lines
    sleep 0.3
    lines=$(wc -l < "$1")
  done
  echo "$lines"
}

# How many lines of $1 bytes a second the disk takes, each written through
# before the next, as the capture file writes them: in the capture's
# directory, so on the same file system, and at the receivers' priority.
disk_lines_per_second() {
  local count=1000 start
  start=$(date +%s.%N)
  "${priority[@]}" dd if=/dev/zero of="$work/disk.test" bs="$1" count="$count" \
    oflag=dsync,append conv=notrunc status=none
  awk -v n="$count" -v s="$start" -v e="$(date +%s.%N)" \
    'BEGIN { printf "%d\n", n / (e - s) }'
  rm -f "$work/disk.test"
}

capture_check() {
  local devices rate seconds file sample lines line_bytes start elapsed
  local drops0 drops1 sent achieved
  IFS=: read -r devices rate seconds <<< "$capture"
  echo
  echo "capture: one-shot --raw, $devices devices at $rate/s for $seconds s"

  # The size of a line, from a short capture of the same traffic.
  sample=$work/sample.jsonl
  start_receiver oneshot 60 --raw "$sample"
  wait_for_socket > /dev/null
  sleep 0.3
  send "$devices" 100 0.2 > /dev/null
  drain
  lines=$(settled_lines "$sample")
  stop_receiver
  check_exit oneshot "$stopped"
  if ((lines == 0)); then
    echo "  the sample capture got no lines (see $work/oneshot.err)" >&2
    exit 1
  fi
  line_bytes=$(($(wc -c < "$sample") / lines))
  rm -f "$sample"

  local before after
  before=$(disk_lines_per_second "$line_bytes")
  file=$work/capture.jsonl
  start_receiver oneshot "$(listen_bound "$seconds")" --raw "$file"
  wait_for_socket > /dev/null
  sleep 0.3
  read -r _ _ drops0 < <(socket_state)
  start=$(date +%s.%N)
  read -r sent achieved < <(send "$devices" "$rate" "$seconds")
  drain
  lines=$(settled_lines "$file")
  # Less the settling pause, the time the capture took to write its lines.
  elapsed=$(awk -v s="$start" -v e="$(date +%s.%N)" \
    'BEGIN { printf "%.1f", e - s - 0.3 }')
  read -r _ _ drops1 < <(socket_state)
  stop_receiver
  check_exit oneshot "$stopped"
  lines=$(wc -l < "$file")
  rm -f "$file"
  after=$(disk_lines_per_second "$line_bytes")
  echo "  line size: $line_bytes bytes; the disk took $before write-through" \
    "lines/s of that size before the run and $after after it"
  echo "  sent $sent ($achieved/s), dropped $((drops1 - drops0))," \
    "lines captured $lines in about $elapsed s" \
    "($(awk -v n="$lines" -v t="$elapsed" 'BEGIN { printf "%d", n / t }')/s)"
  if [[ $lines == "$sent" ]]; then
    echo "  every datagram received and captured"
  else
    echo "  MISSED $((sent - lines)) of $sent datagrams"
  fi
}

plant_table
if [[ $capture != no ]]; then capture_check; fi
if ((failures > 0)); then
  echo "$failures receiver runs did not end cleanly" >&2
  exit 1
fi
