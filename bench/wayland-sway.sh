#!/usr/bin/env bash
# zulp full screen on a headless sway (pixman's software renderer) at
# 1920x1080, three rounds at radius 100 and at radius 20: CPU per second of
# saving (zulp plus the compositor) and zulp's frames per second. sway
# refuses to run as root: as root it runs as the tests' user zulptest
# (scripts/setup test makes it).
#   bench/wayland-sway.sh [build folder] [seconds per run]   (default: build, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
zulp=$build/zulp

cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, clock ticks
ticks=$(getconf CLK_TCK)

source "$root/bench/headless-sway.sh"
start_headless_sway 1920 1080
config=$sway_config

for radius in 100 20; do
  for round in 1 2 3; do
    before=$(cpu_of "$compositor")
    "$zulp" --fullscreen --size "$radius" --stats --seconds $((seconds + 5)) >"$config/out" 2>&1 &
    saver=$!
    sleep "$seconds"
    cpu_saver=$(cpu_of "$saver")
    after=$(cpu_of "$compositor")
    kill -TERM "$saver" 2>/dev/null || true
    wait "$saver" 2>/dev/null || true
    frames=$(sed -nE 's/^stats: ([0-9]+) frames.*/\1/p' "$config/out")
    awk -v z="$cpu_saver" -v c="$((after - before))" -v t="$ticks" -v d="$seconds" -v f="${frames:-0}" \
        -v r="$radius" -v n="$round" 'BEGIN {
          printf "radius %d, round %d: %.1f ms CPU/s (zulp %.1f + sway %.1f), %.1f fps\n",
                 r, n, (z + c) / t / d * 1000, z / t / d * 1000, c / t / d * 1000, f / d }'
  done
done
