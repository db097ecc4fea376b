# Sourced by the benchmarks: how long processes have run, from the
# scheduler's own count (/proc/PID/task/*/schedstat), which a process's
# threads and children all add to.
#   cpu_ns PID...    nanoseconds run by the processes and their children, over all their threads
cpu_ns() {
  local pids=("$@") pid child
  for pid in "$@"; do
    for child in $(pgrep -P "$pid" 2>/dev/null); do pids+=("$child"); done
  done
  for pid in "${pids[@]}"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null; done |
    awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}
