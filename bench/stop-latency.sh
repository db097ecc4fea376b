#!/usr/bin/env bash
# How long zulp takes to end after a stop signal, at random moments of a
# headless run: during the start-up, the saving period, and the writing of a
# large --out. Prints the median and the largest time from kill to exit.
#   bench/stop-latency.sh [RUNS]   (default 60; uses build/zulp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zulp=$root/build/zulp
runs=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$zulp" --headless --screen 64x64 --frames 1 --out small.png >/dev/null
times=()
for ((i = 0; i < runs; i++)); do
  delay_ms=$((RANDOM % 600))
  DISPLAY= XDG_CONFIG_HOME=$work/config "$zulp" --headless --image small.png --screen 4096x4096 \
    --seconds 0.2 --out big.png >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' "$delay_ms")"
  sent=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || { wait "$pid" || true; continue; }
  wait "$pid" 2>/dev/null || true
  ended=$(date +%s%N)
  times+=($(((ended - sent) / 1000)))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {
  if (NR == 0) { print "no run was still going when the signal came"; exit }
  printf "%d signals: median %.1f ms, largest %.1f ms from kill to exit\n", NR, a[int((NR+1)/2)]/1000, a[NR]/1000 }'
