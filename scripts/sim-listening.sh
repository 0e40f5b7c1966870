# Sourced by the scripts that start cardreader-sim: waits, with a bound, for the line it writes
# first on standard output once it listens ("listening on 127.0.0.1:PORT").

# Usage: wait_listening PID FILE
# PID is the simulator's process, FILE its standard output. Prints the port and returns 0 once
# it listens; returns 1 when the process ended first (the port is taken, or bad usage), 2 when
# it said nothing within 20 seconds (a Windows program's first start under Wine can take a few).
wait_listening() {
  for _ in $(seq 1 200); do
    line=$(head -n 1 "$2" | tr -d '\r')
    case $line in
      "listening on 127.0.0.1:"*)
        echo "${line##*:}"
        return 0
        ;;
    esac
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 2
}
