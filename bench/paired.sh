#!/usr/bin/env bash
# Two clients at once on one processor, each on a 1920x1080 server of its
# own (the two servers swap between them every round), for a comparison the
# host's swings do not swamp: both see the same processor in the same state.
# Prints each round's CPU of either client and its server (from the
# scheduler's count, over SECONDS after 2 s), and the medians of the ratios.
#   bench/paired.sh [rounds seconds] "command A" "command B"    (default 8 rounds of 6 s, on Xvfb)
#   bench/paired.sh 8 6 "build/zulp --root --size 20" "old/build/zulp --root --size 20"
#   SERVER=sway bench/paired.sh "build/zulp --fullscreen --size 20" "build/bench/WaylandFloorClient 20 60"
# Each command runs under bash -c with DISPLAY (or the Wayland socket) set,
# and is ended by SIGTERM.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -eq 2 ]]; then set -- 8 6 "$@"; fi
[[ $# -eq 4 && $1 =~ ^[1-9][0-9]*$ && $2 =~ ^[1-9][0-9]*$ ]] ||
  { echo "usage: [SERVER=xvfb|sway] ${0##*/} [rounds seconds] \"command A\" \"command B\"" >&2; exit 2; }
rounds=$1 seconds=$2 commandA=$3 commandB=$4
server=${SERVER:-xvfb}
source "$root/bench/cpu-time.sh"
source "$root/bench/headless-sway.sh"
source "$root/bench/xvfb.sh"
# The last processor: the one the host's own work least often lands on.
cpu=$(($(nproc) - 1))

pids=() servers=() folders=()
trap 'kill "${pids[@]}" 2>/dev/null || true; for s in "${servers[@]}"; do end_xvfb "$s"; done; rm -rf "${folders[@]}"' EXIT
# Starts one server; sets $server_pid and $client_env, what a client needs to find it.
start_server() {
  case $server in
    xvfb)
      launch_xvfb 1920 1080
      server_pid=$xvfb_pid
      servers+=("$xvfb_pid")
      client_env=(DISPLAY="$xvfb_display")
      ;;
    sway)
      launch_headless_sway 1920 1080
      server_pid=$sway_pid
      local config
      config=$(mktemp -d)
      folders+=("$sway_runtime" "$config")
      client_env=(XDG_RUNTIME_DIR="$sway_runtime" WAYLAND_DISPLAY="$sway_socket" XDG_CONFIG_HOME="$config"
                  HOME="$config")
      ;;
    *) echo "${0##*/}: SERVER is xvfb or sway, not '$server'" >&2; exit 2 ;;
  esac
  pids+=("$server_pid")
}
start_server
serverX=$server_pid envX=("${client_env[@]}")
start_server
serverY=$server_pid envY=("${client_env[@]}")
sleep 1

ratios=()
for round in $(seq "$rounds"); do
  if ((round % 2)); then
    envA=("${envX[@]}") sA=$serverX envB=("${envY[@]}") sB=$serverY
  else
    envA=("${envY[@]}") sA=$serverY envB=("${envX[@]}") sB=$serverX
  fi
  env "${envA[@]}" taskset -c "$cpu" bash -c "exec $commandA" >/dev/null 2>&1 &
  a=$!
  env "${envB[@]}" taskset -c "$cpu" bash -c "exec $commandB" >/dev/null 2>&1 &
  b=$!
  pids+=("$a" "$b")
  sleep 2
  a0=$(cpu_ns "$a") b0=$(cpu_ns "$b") sa0=$(cpu_ns "$sA") sb0=$(cpu_ns "$sB")
  sleep "$seconds"
  a1=$(cpu_ns "$a") b1=$(cpu_ns "$b") sa1=$(cpu_ns "$sA") sb1=$(cpu_ns "$sB")
  kill "$a" "$b" 2>/dev/null || true
  wait "$a" "$b" 2>/dev/null || true
  line=$(awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v sa=$((sa1 - sa0)) -v sb=$((sb1 - sb0)) -v s="$seconds" -v r="$round" 'BEGIN {
    if (b <= 0 || b + sb <= 0) { print "round " r ": B ran not at all"; exit }
    printf "round %d: A %.1f ms/s (server %.1f), B %.1f ms/s (server %.1f); clients A/B %.3f, with servers %.3f\n",
      r, a / s / 1e6, sa / s / 1e6, b / s / 1e6, sb / s / 1e6, a / b, (a + sa) / (b + sb) }')
  echo "  $line"
  [[ $line == *clients* ]] && ratios+=("$(awk '{ print $(NF-3), $NF }' <<<"${line//,/}")")
done
printf '%s\n' "${ratios[@]}" | awk '
  { client[NR] = $1; total[NR] = $2 }
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END { printf "medians of %d rounds: clients A/B %.3f, with servers %.3f\n", NR, median(client, NR), median(total, NR) }'
