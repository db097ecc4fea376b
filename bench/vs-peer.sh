#!/usr/bin/env bash
# zulp against its closest peer, xscreensaver's spotlight, on one 1920x1080x24
# Xvfb: each runs as a hack on the root window, alternately, three rounds at
# radius 100 and at radius 20 (spotlight with -delay 4000, zulp's own pace).
# Prints CPU per second of saving (the hack plus the X server, after each has
# settled), zulp's frames per second and its animation thread's voluntary
# context switches per frame, and the ratios; and
# the rate of a bare 4 ms sleep loop, against which zulp's frame rate is set.
#   bench/vs-peer.sh [build folder] [seconds per run]   (default: build, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-10}
zulp=$build/zulp
peer=/usr/libexec/xscreensaver/spotlight
command -v Xvfb >/dev/null || { echo "vs-peer: Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }
have_peer=true
[[ -x $peer ]] || { have_peer=false; echo "vs-peer: spotlight is not installed (xscreensaver-data-extra): zulp alone"; }

# CPU time of a process's threads in nanoseconds, from the scheduler's own
# count (schedstat), which is exact where /proc/PID/stat counts 10 ms ticks.
cpu_of() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
server=$!
config=$(mktemp -d)
trap 'kill $server 2>/dev/null; rm -rf "$config"' EXIT
read -r -u "$fd" number
export DISPLAY=:$number XDG_CONFIG_HOME=$config HOME=$config

# The animation thread's voluntary switches: zulp names it; for another hack, 0.
animator_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    if [[ $(cat "$task/comm" 2>/dev/null) == "Zulp animator" ]]; then
      awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status"
      return
    fi
  done
  echo 0
}

# One run: "cpu-per-second [frames-per-second switches-per-frame]". CPU is
# counted over `seconds` of saving once each hack has settled for
# $settle seconds, so neither's start-up counts (zulp's is in bench/README.md).
settle=2
run() {
  local hack
  "$@" >"$config/out" 2>&1 &
  hack=$!
  sleep "$settle"
  local hack_before server_before switches_before
  hack_before=$(cpu_of "$hack")
  server_before=$(cpu_of "$server")
  switches_before=$(animator_switches "$hack")
  sleep "$seconds"
  local hack_after server_after switches_after
  hack_after=$(cpu_of "$hack")
  server_after=$(cpu_of "$server")
  switches_after=$(animator_switches "$hack")
  kill -TERM "$hack" 2>/dev/null || true
  wait "$hack" 2>/dev/null || true
  local fps
  fps=$(sed -nE 's/^stats: [0-9]+ frames, ([0-9.]+) fps.*/\1/p' "$config/out")
  awk -v h="$((hack_after - hack_before))" -v s="$((server_after - server_before))" -v d="$seconds" \
      -v f="${fps:-0}" -v c="$((switches_after - switches_before))" 'BEGIN {
        printf "%.1f", (h + s) / 1e6 / d
        if (f > 0) printf " %.1f %.2f", f, c / (f * d)
        printf "\n" }'
}

read -r bare bare_cpu < <("$build/bench/SleepLoop" 5)
echo "bare 4 ms sleep loop: $bare loops per second, $bare_cpu us CPU a loop"
for radius in 100 20; do
  for round in 1 2 3; do
    read -r z_cpu z_fps z_switches < <(run "$zulp" --root --size "$radius" --stats --seconds $((seconds + settle + 5)))
    line="radius $radius, round $round: zulp $z_cpu ms CPU/s, $z_fps fps ($(awk -v a="$z_fps" -v b="$bare" 'BEGIN { printf "%.2f", a / b }') of the bare loop), $z_switches voluntary switches/frame of the animation thread"
    if $have_peer; then
      read -r p_cpu < <(run "$peer" -root -delay 4000 -radius "$radius")
      line+="; spotlight $p_cpu ms CPU/s; zulp/spotlight $(awk -v a="$z_cpu" -v b="$p_cpu" 'BEGIN { printf "%.2f", a / b }')"
    fi
    echo "$line"
  done
done
