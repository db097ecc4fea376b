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
command -v sway >/dev/null || { echo "wayland-sway: sway is not installed (scripts/setup test)" >&2; exit 1; }

cpu_of() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, clock ticks
ticks=$(getconf CLK_TCK)

runtime=$(mktemp -d)
config=$(mktemp -d)
as=()
if [[ $(id -u) -eq 0 ]]; then
  chown zulptest "$runtime"
  as=(setpriv --reuid zulptest --regid zulptest --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1920x1080\noutput * bg #336699 solid_color\n' >"$runtime/config"
env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
compositor=$!
trap 'kill $compositor 2>/dev/null; wait $compositor 2>/dev/null; rm -rf "$runtime" "$config"' EXIT
for _ in $(seq 100); do
  socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
  [[ -n $socket ]] && break
  sleep 0.1
done
[[ -n $socket ]] || { echo "wayland-sway: sway did not start:" >&2; cat "$runtime/sway.log" >&2; exit 1; }
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket XDG_CONFIG_HOME=$config HOME=$config
sleep 1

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
