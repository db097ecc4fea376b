#!/usr/bin/env bash
# zulp full screen on a headless sway (pixman's software renderer) at
# 1920x1080, three rounds at radius 100 and at radius 20: CPU per second of
# saving (zulp, its savers and the compositor, over SECONDS after 2 s) and
# the frames per second of zulp's saver. sway refuses to run as root: as
# root it runs as the tests' user zulptest (scripts/setup test makes it).
#   bench/wayland-sway.sh [build folder] [seconds per run]   (default: build, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
zulp=$build/zulp

source "$root/bench/cpu-time.sh"
source "$root/bench/headless-sway.sh"
start_headless_sway 1920 1080
config=$sway_config

for radius in 100 20; do
  for round in 1 2 3; do
    "$zulp" --fullscreen --size "$radius" --stats --seconds $((seconds + 5)) >"$config/out" 2>&1 &
    saver=$!
    sleep 2  # start-up does not count
    # With its children: full screen runs a saver process for each output.
    saver_before=$(cpu_ns "$saver") compositor_before=$(cpu_ns "$compositor")
    sleep "$seconds"
    saver_after=$(cpu_ns "$saver") compositor_after=$(cpu_ns "$compositor")
    kill -TERM "$saver" 2>/dev/null || true
    wait "$saver" 2>/dev/null || true
    fps=$(sed -nE 's/^stats[^:]*: [0-9]+ frames, ([0-9.]+) fps.*/\1/p' "$config/out" | head -1)
    awk -v z="$((saver_after - saver_before))" -v c="$((compositor_after - compositor_before))" -v d="$seconds" \
        -v f="${fps:-0}" -v r="$radius" -v n="$round" 'BEGIN {
          printf "radius %d, round %d: %.1f ms CPU/s (zulp %.1f + sway %.1f), %.1f fps\n",
                 r, n, (z + c) / d / 1e6, z / d / 1e6, c / d / 1e6, f }'
  done
done
