# Sourced by the Wayland benchmarks: starts a headless sway (pixman's
# software renderer) at WIDTHxHEIGHT with a plain background, as the tests'
# user zulptest when run as root (sway refuses root; scripts/setup test makes
# the user), and exports what a client needs to find it. It is stopped when
# the script that sourced this ends.
#   start_headless_sway WIDTH HEIGHT     sets $compositor (its pid) and $sway_config
start_headless_sway() {
  command -v sway >/dev/null || { echo "${0##*/}: sway is not installed (scripts/setup test)" >&2; exit 1; }
  local runtime as=()
  runtime=$(mktemp -d)
  sway_config=$(mktemp -d)
  if [[ $(id -u) -eq 0 ]]; then
    chown zulptest "$runtime"
    as=(setpriv --reuid zulptest --regid zulptest --clear-groups)
  fi
  printf 'output HEADLESS-1 resolution %dx%d\noutput * bg #336699 solid_color\n' "$1" "$2" >"$runtime/config"
  env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
      WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$runtime/config" >"$runtime/sway.log" 2>&1 &
  compositor=$!
  trap "kill $compositor 2>/dev/null; wait $compositor 2>/dev/null; rm -rf '$runtime' '$sway_config'" EXIT
  local socket=
  for _ in $(seq 100); do
    socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -1)
    [[ -n $socket ]] && break
    sleep 0.1
  done
  [[ -n $socket ]] || { echo "${0##*/}: sway did not start:" >&2; cat "$runtime/sway.log" >&2; exit 1; }
  export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket XDG_CONFIG_HOME=$sway_config HOME=$sway_config
  sleep 1
}
