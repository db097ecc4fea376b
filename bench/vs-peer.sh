#!/usr/bin/env bash
# zulp against its closest peer, xscreensaver's spotlight, and against two
# floors (bench/FloorClient and, on sway, bench/WaylandFloorClient: the
# least a client can do for the same job; and the least it can do for the
# three passes over the square that zulp's module makes), in one run:
#   - on Xvfb at 1920x1080 and 3840x2160, radii 20, 100, 200 and 400: each
#     on the root window in turn, three rounds unless told (spotlight with -delay 4000,
#     zulp at its own pace); CPU is the client's plus the X server's;
#   - on a headless sway at 1920x1080, radii 20, 100 and 400: zulp full
#     screen against spotlight full screen on Xwayland; CPU is zulp's (all its
#     processes) plus sway's, against spotlight's plus Xwayland's plus sway's.
# CPU is per second of saving, from the scheduler's own count
# (/proc/PID/task/*/schedstat), over SECONDS after each has run 2 s, so that
# no start-up counts. The pace is zulp's frame rate over that of a bare 4 ms
# sleep loop. Each case's line gives the medians of its rounds; the ratios
# are the medians of each round's ratio.
#   bench/vs-peer.sh [build folder] [seconds per run] [cases]
#   (default: build, 6, "x11-1080 x11-2160 sway"; a case may also name its radii: x11-1080:400, sway:20,100)
#   SETTLE=SECONDS in the environment: how long each runs before it counts (2)
#   ROUNDS=N in the environment: rounds per case (3); the machine's noise is
#   wide, so a ratio near its target needs more
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-6}
cases=${3:-x11-1080 x11-2160 sway}
zulp=$build/zulp
floor=$build/bench/FloorClient
wayland_floor=$build/bench/WaylandFloorClient
peer=/usr/libexec/xscreensaver/spotlight
settle=${SETTLE:-2}  # seconds each client runs before its CPU counts
rounds=${ROUNDS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "vs-peer: ROUNDS must be a whole number above 0, not '$rounds'" >&2; exit 2; }
[[ -x $peer ]] || { echo "vs-peer: spotlight is not installed (scripts/setup bench)" >&2; exit 1; }
for program in "$floor" "$wayland_floor"; do
  [[ -x $program ]] || { echo "vs-peer: $program is missing: build the plain build first" >&2; exit 1; }
done

source "$root/bench/cpu-time.sh"
source "$root/bench/xvfb.sh"

# One run of a client: "cpu-ms-per-second fps", the fps from its stats line
# (0 where it prints none). server_pids gives the server's processes that count.
server_pids() { :; }
run() {
  local out client
  out=$(mktemp)
  "$@" >"$out" 2>&1 &
  client=$!
  sleep "$settle"
  local before after
  local -a others
  read -r -a others < <(server_pids; echo)
  before=$(cpu_ns "$client" "${others[@]}")
  sleep "$seconds"
  after=$(cpu_ns "$client" "${others[@]}")
  kill -TERM "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  local fps
  fps=$(sed -nE 's/^stats[^:]*: [0-9]+ frames, ([0-9.]+) fps.*/\1/p' "$out" | head -1)
  rm -f "$out"
  awk -v c="$((after - before))" -v d="$seconds" -v f="${fps:-0}" 'BEGIN { printf "%.1f %.1f\n", c / 1e6 / d, f }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

read -r bare bare_cpu < <("$build/bench/SleepLoop" 5)
echo "bare 4 ms sleep loop: $bare loops per second, $bare_cpu us CPU a loop"
echo
echo "| case | zulp ms/s | spotlight ms/s | floor ms/s | passes floor ms/s | zulp / spotlight | zulp / floor | zulp / passes floor | pace | passes floor pace |"
echo "|---|---|---|---|---|---|---|---|---|---|"

# One case: the rounds of zulp, the peer and the two floors, then
# its line. The commands come as the names of arrays holding them.
measure() {
  local name=$1 zulp_command=$2 peer_command=$3 floor_command=$4 passes_command=$5
  local -a z=() p=() f=() m=() zp=() zf=() zm=() pace=() mpace=()
  local round zc zfps pc pfps fc ffps mc mfps
  local -n zc_=$zulp_command pc_=$peer_command fc_=$floor_command mc_=$passes_command
  for ((round = 1; round <= rounds; ++round)); do
    read -r zc zfps < <(run "${zc_[@]}")
    read -r pc pfps < <(run "${pc_[@]}")
    read -r fc ffps < <(run "${fc_[@]}")
    read -r mc mfps < <(run "${mc_[@]}")
    z+=("$zc") p+=("$pc") zp+=("$(ratio "$zc" "$pc")") pace+=("$(ratio "$zfps" "$bare")")
    f+=("$fc") m+=("$mc") zf+=("$(ratio "$zc" "$fc")") zm+=("$(ratio "$zc" "$mc")") mpace+=("$(ratio "$mfps" "$bare")")
    echo "  $name, round $round: zulp $zc ms/s at $zfps fps, spotlight $pc, floor $fc, passes floor $mc at $mfps fps" >&2
  done
  echo "| $name | $(median "${z[@]}") | $(median "${p[@]}") | $(median "${f[@]}") | $(median "${m[@]}") | $(median "${zp[@]}") | $(median "${zf[@]}") | $(median "${zm[@]}") | $(median "${pace[@]}") | $(median "${mpace[@]}") |"
}

x11_case() {
  local width=$1 height=$2 radii=$3 server display
  launch_xvfb "$width" "$height"
  server=$xvfb_pid display=$xvfb_display
  local config
  config=$(mktemp -d)
  server_pids() { echo "$server"; }
  local radius
  for radius in $radii; do
    local -a zulp_run=(env DISPLAY="$display" HOME="$config" XDG_CONFIG_HOME="$config"
                       "$zulp" --root --size "$radius" --stats --seconds $((seconds + settle + 5)))
    local -a peer_run=(env DISPLAY="$display" HOME="$config" "$peer" -root -delay 4000 -radius "$radius")
    local -a floor_run=(env DISPLAY="$display" "$floor" "$radius" $((seconds + settle + 5)) disc)
    local -a passes_run=(env DISPLAY="$display" "$floor" "$radius" $((seconds + settle + 5)) passes)
    measure "X11 ${width}x${height} r$radius" zulp_run peer_run floor_run passes_run
  done
  end_xvfb "$server"
  rm -rf "$config"
}

sway_case() {
  local radii=$1
  (
    source "$root/bench/headless-sway.sh"
    start_headless_sway 1920 1080
    local swaysock as=()
    swaysock=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'sway-ipc.*.sock' | head -1)
    [[ $(id -u) -eq 0 ]] && as=(setpriv --reuid zulptest --regid zulptest --clear-groups)
    # spotlight full screen in sway's Xwayland, whose display sway tells its own children.
    chmod 755 "$sway_config"
    "${as[@]}" env SWAYSOCK="$swaysock" swaymsg 'for_window [class=".*"] fullscreen enable' >/dev/null
    "${as[@]}" env SWAYSOCK="$swaysock" swaymsg "exec echo \$DISPLAY > $XDG_RUNTIME_DIR/display" >/dev/null
    for _ in $(seq 50); do [[ -s $XDG_RUNTIME_DIR/display ]] && break; sleep 0.1; done
    local display
    display=$(cat "$XDG_RUNTIME_DIR/display")
    [[ -n $display ]] || { echo "vs-peer: sway has no Xwayland (apt-get install xwayland)" >&2; exit 1; }
    server_pids() { echo "$compositor" $(pgrep -x Xwayland); }
    local radius
    for radius in $radii; do
      local -a zulp_run=("${as[@]}" "$zulp" --fullscreen --size "$radius" --stats --seconds $((seconds + settle + 5)))
      local -a peer_run=("${as[@]}" env DISPLAY="$display" "$peer" -delay 4000 -radius "$radius")
      local -a floor_run=("${as[@]}" "$wayland_floor" "$radius" $((seconds + settle + 5)) disc)
      local -a passes_run=("${as[@]}" "$wayland_floor" "$radius" $((seconds + settle + 5)) passes)
      measure "sway 1920x1080 r$radius" zulp_run peer_run floor_run passes_run
    done
  )
}

for c in $cases; do
  name=${c%%:*}
  radii=${c#*:}
  [[ $radii == "$c" ]] && radii=
  radii=${radii//,/ }  # x11-1080:20,100
  case $name in
    x11-1080) x11_case 1920 1080 "${radii:-20 100 200 400}" ;;
    x11-2160) x11_case 3840 2160 "${radii:-20 100 200 400}" ;;
    sway) sway_case "${radii:-20 100 400}" ;;
    *) echo "vs-peer: unknown case '$c' (x11-1080, x11-2160, sway)" >&2; exit 2 ;;
  esac
done
