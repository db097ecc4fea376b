#!/usr/bin/env bash
# zulp --root at radius 100 on a 1920x1080x24 Xvfb for 20 seconds: the frame
# rate, and the CPU time per frame of zulp and of the X server together;
# then, over the same period less its first 2 s, the CPU per second of each
# of zulp's threads and of the server, from the scheduler's own count.
# Then how long zulp takes to end after SIGTERM.
#   bench/x11-root-bench.sh [build folder]    (default: build; ZULP_BENCH_RADIUS, ZULP_BENCH_SECONDS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
zulp=$build/zulp
seconds=${ZULP_BENCH_SECONDS:-20}
radius=${ZULP_BENCH_RADIUS:-100}
# The threads are measured over all but the first two seconds and the last one.
[[ $seconds =~ ^[0-9]+$ ]] && ((seconds >= 4)) ||
  { echo "x11-root-bench: ZULP_BENCH_SECONDS is a whole number of at least 4, not '$seconds'" >&2; exit 2; }
[[ $radius =~ ^[1-9][0-9]*$ ]] ||
  { echo "x11-root-bench: ZULP_BENCH_RADIUS is a whole number above 0, not '$radius'" >&2; exit 2; }

cpu_of() {  # user + system time of a process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

source "$root/bench/xvfb.sh"
launch_xvfb 1920 1080
server=$xvfb_pid
trap 'end_xvfb $server' EXIT
export DISPLAY=$xvfb_display
config=$(mktemp -d)
trap 'end_xvfb $server; rm -rf "$config"' EXIT

ticks=$(getconf CLK_TCK)
nanoseconds() { awk '{ print $1 }' "$1/schedstat"; }  # a thread's time on a CPU
server_before=$(cpu_of "$server")
XDG_CONFIG_HOME=$config "$zulp" --root --size "$radius" --seconds "$seconds" --stats >/dev/null 2>"$config/err" &
saver=$!
sleep 2
declare -A before
for task in /proc/"$saver"/task/* /proc/"$server"; do before[$task]=$(nanoseconds "$task"); done
window=$((seconds - 3))
sleep "$window"
threads=""
for task in /proc/"$saver"/task/* /proc/"$server"; do
  [[ -n ${before[$task]:-} ]] || continue
  name=$(cat "$task/comm" 2>/dev/null) || continue
  threads+=$(awk -v a="${before[$task]}" -v b="$(nanoseconds "$task")" -v d="$window" -v n="$name" \
    'BEGIN { printf " %s %.1f ms/s;", n, (b - a) / 1e6 / d }')
done
wait "$saver"
server_after=$(cpu_of "$server")
stats=$(grep '^stats:' "$config/err")

frames=$(sed -E 's/stats: ([0-9]+) frames.*/\1/' <<<"$stats")
fps=$(sed -E 's/.* frames, ([0-9.]+) fps.*/\1/' <<<"$stats")
host_cpu=$(sed -E 's/.* fps, ([0-9.]+) us CPU per frame.*/\1/' <<<"$stats")
server_cpu=$(awk -v a="$server_before" -v b="$server_after" -v t="$ticks" -v f="$frames" \
  'BEGIN { printf "%.1f", (b - a) * 1e6 / t / f }')
echo "$stats"
echo "root, radius $radius, 1920x1080x24, ${seconds} s: $fps fps; CPU per frame: zulp $host_cpu us + X server $server_cpu us"
echo "by thread, ${window} s after the first 2:$threads"

# Ending by SIGTERM.
XDG_CONFIG_HOME=$config "$zulp" --window >/dev/null 2>&1 &
saver=$!
sleep 1
start=$(date +%s%N)
kill -TERM "$saver"
wait "$saver" || status=$?
end=$(date +%s%N)
echo "SIGTERM to exit: $(( (end - start) / 1000000 )) ms, status ${status:-0} (143 is death by SIGTERM)"
