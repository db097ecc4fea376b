# Sourced by the X11 benchmarks: an Xvfb of the script's own, on a display
# number it picks itself, listening on its local socket only.
#   launch_xvfb WIDTH HEIGHT   starts one at WIDTHxHEIGHTx24: sets $xvfb_pid and $xvfb_display (":N")
#   end_xvfb PID               ends it, and returns once it has
launch_xvfb() {
  command -v Xvfb >/dev/null || { echo "${0##*/}: Xvfb is not installed (scripts/setup test)" >&2; exit 1; }
  local fd number
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "$1x$2x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 -u "$fd" number || { echo "${0##*/}: Xvfb did not start" >&2; exit 1; }
  exec {fd}>&-
  xvfb_display=:$number
}

# The server ends from its main loop once it has noted SIGTERM. One that
# comes just before the loop goes to sleep is noted too late: the server
# sleeps on until its next event or timer, the screen saver's ten minutes
# away. So SIGTERM is sent again each second until it has ended, and after
# five seconds SIGKILL is.
end_xvfb() {
  kill -TERM "$1" 2>/dev/null || return 0
  (for _ in 1 2 3 4; do sleep 1; kill -TERM "$1" 2>/dev/null || exit 0; done
   sleep 1; kill -KILL "$1" 2>/dev/null) &
  local nudger=$!
  wait "$1" 2>/dev/null || true
  kill "$nudger" 2>/dev/null || true
  wait "$nudger" 2>/dev/null || true
}
