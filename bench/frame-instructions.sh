#!/usr/bin/env bash
# Instructions and branches of a steady frame step of zulp --root on a
# 1920x1080x24 Xvfb, counted under callgrind: a count the machine's timing
# noise does not move, to set one build's frame path against another's.
# Only the module's frame steps (and all they call) are counted.
#   bench/frame-instructions.sh [build folder] [radius] [seconds]    (default: build, 20, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
radius=${2:-20}
seconds=${3:-10}
command -v valgrind >/dev/null || { echo "frame-instructions: valgrind is not installed (scripts/setup bench)" >&2; exit 1; }
[[ -x $build/zulp ]] || { echo "frame-instructions: no zulp in $build (scripts/build plain)" >&2; exit 1; }
[[ $radius =~ ^[1-9][0-9]*$ && $seconds =~ ^[1-9][0-9]*$ ]] ||
  { echo "frame-instructions: the radius and the seconds are whole numbers above 0" >&2; exit 2; }

work=$(mktemp -d)
source "$root/bench/xvfb.sh"
launch_xvfb 1920 1080
server=$xvfb_pid
trap 'end_xvfb $server; rm -rf "$work"' EXIT

DISPLAY=$xvfb_display XDG_CONFIG_HOME=$work valgrind --tool=callgrind --branch-sim=yes \
  --toggle-collect='TAnimator::StepFrame*' --callgrind-out-file="$work/out" \
  "$build/zulp" --root --size "$radius" --seconds "$seconds" >/dev/null 2>"$work/log" ||
  { echo "frame-instructions: zulp under callgrind failed:" >&2; tail -5 "$work/log" >&2; exit 1; }

# The events of the summary line are Ir Bc Bcm Bi Bim. A step that draws
# ends with one BView::Sync, and nothing else counted calls it; the call
# into the step itself is not always on record, as collection starts inside it.
awk -v radius="$radius" '
  /^summary:/ { ir = $2; bc = $3; bcm = $4; bi = $5 }
  # A function is named at its first mention, by number after.
  /^c?fn=\(/ {
    match($0, /\([0-9]+\)/)
    id = substr($0, RSTART, RLENGTH)
    if (substr($0, RSTART + RLENGTH) ~ /BView::Sync\(\)/) sync[id] = 1
    calling = /^cfn=/ && (id in sync)
    next
  }
  /^calls=/ { if (calling) { split($1, c, "="); steps += c[2] } calling = 0; next }
  END {
    if (steps == 0) { print "frame-instructions: no frame step was counted" > "/dev/stderr"; exit 1 }
    printf "r%d, %d frame steps: %.0f instructions, %.0f conditional branches (%.0f mispredicted in callgrind'"'"'s model), %.0f indirect, a step\n",
      radius, steps, ir / steps, bc / steps, bcm / steps, bi / steps
  }' "$work/out"
