#!/usr/bin/env bash
# How long zulp takes from exec to its first frame on a headless sway's
# 1920x1080 output, the picture being that output as zulp copies it first:
# the median of ten runs of each build given, as --stats tells it ("first
# frame N ms after start"), in a window (one process: the copy of the output
# and the first frame) and full screen (the zulp started, then one saver per
# output: its own start counted from its exec).
#   bench/wayland-first-frame.sh [build folder]...   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=("$root/build")
source "$root/bench/headless-sway.sh"
start_headless_sway 1920 1080

first_frame() {  # prints the median first-frame time of ten runs of: zulp MODE
  local zulp=$1 mode=$2 times=()
  for _ in $(seq 10); do
    "$zulp" "$mode" --stats --frames 30 >"$sway_config/out" 2>&1 || true
    times+=("$(sed -nE 's/.*first frame ([0-9.]+) ms after start.*/\1/p' "$sway_config/out" | head -1)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] }'
}

for build in "${builds[@]}"; do
  zulp=$(cd "$build" && pwd)/zulp
  printf '%s: window %s ms, full screen %s ms\n' "$build" "$(first_frame "$zulp" --window)" \
         "$(first_frame "$zulp" --fullscreen)"
done
