# Sourced by the Wayland benchmarks: starts a headless sway (pixman's
# software renderer) at WIDTHxHEIGHT with a plain background, as the tests'
# user zulptest when run as root (sway refuses root; scripts/setup test makes
# the user).
#   start_headless_sway WIDTH HEIGHT    exports what a client needs to find it, sets $compositor (its pid)
#                                       and $sway_config; it is stopped when the sourcing script ends
#   launch_headless_sway WIDTH HEIGHT   only starts one: sets $sway_pid, $sway_runtime and $sway_socket,
#                                       and leaves stopping it (and removing $sway_runtime) to the caller
launch_headless_sway() {
  command -v sway >/dev/null || { echo "${0##*/}: sway is not installed (scripts/setup test)" >&2; exit 1; }
  local as=()
  sway_runtime=$(mktemp -d)
  if [[ $(id -u) -eq 0 ]]; then
    chown zulptest "$sway_runtime"
    as=(setpriv --reuid zulptest --regid zulptest --clear-groups)
  fi
  printf 'output HEADLESS-1 resolution %dx%d\noutput * bg #336699 solid_color\n' "$1" "$2" >"$sway_runtime/config"
  env -i PATH=/usr/bin:/bin HOME="$sway_runtime" XDG_RUNTIME_DIR="$sway_runtime" WLR_BACKENDS=headless \
      WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$sway_runtime/config" \
      >"$sway_runtime/sway.log" 2>&1 &
  sway_pid=$!
  sway_socket=
  for _ in $(seq 100); do
    sway_socket=$(find "$sway_runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
    [[ -n $sway_socket ]] && break
    sleep 0.1
  done
  [[ -n $sway_socket ]] || { echo "${0##*/}: sway did not start:" >&2; cat "$sway_runtime/sway.log" >&2; exit 1; }
}

start_headless_sway() {
  sway_config=$(mktemp -d)
  launch_headless_sway "$1" "$2"
  compositor=$sway_pid
  trap "kill $compositor 2>/dev/null; wait $compositor 2>/dev/null; rm -rf '$sway_runtime' '$sway_config'" EXIT
  export XDG_RUNTIME_DIR=$sway_runtime WAYLAND_DISPLAY=$sway_socket XDG_CONFIG_HOME=$sway_config HOME=$sway_config
  sleep 1
}
