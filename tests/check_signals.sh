#!/bin/sh
# Usage: check_signals.sh SALE SIMULATOR PYTHON3
# Every way a run with --record can end by a signal, from outside: every signal of the system's
# list whose default action ends a program (real-time signals too), sent during a sale held by
# a silent service, and a broken pipe on standard error part-way through the reply. Each keeps
# what crossed the wire, ends as the signal ends a program (128 + its number), leaves no
# temporary file, and a target made private stays private. While they run, the programs dump no core.
set -u
sale=$1 simulator=$2 python3=$3
dir=$(mktemp -d)
sim="" pid="" service=""
trap 'kill $sim $pid $service 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=1; }
. "$(dirname "$0")/wait_for.sh"
. "$(dirname "$0")/../scripts/sim-listening.sh"
# Checks the recording that a run ended by signal $1 (named $3 by the shell) with status $2
# left. The shell names some numbers by number alone (16) or by another of their names (IO for
# POLL): the status tells the number, the recording one of its names.
check_recording() {
  [ "$2" = $((128 + $1)) ] || fail "$3: exit $2, not $((128 + $1))"
  grep -q '"end":"open","exchange":"the sale was interrupted by SIG[A-Z0-9+-]*"' \
    "$dir/reply.jsonl" || fail "$3: the recording: $(cat "$dir/reply.jsonl")"
  grep -q '"request":"{\\"ServiceCode\\"' "$dir/reply.jsonl" || fail "$3: no request recorded"
  [ "$(stat -c %a "$dir/reply.jsonl")" = 600 ] || fail "$3: mode $(stat -c %a "$dir/reply.jsonl")"
  leftover=$(find "$dir" -name '*.tmp')
  [ -z "$leftover" ] || fail "$3: left $leftover"
}

"$simulator" --port 0 --outcome silent >"$dir/sim.txt" 2>/dev/null &
sim=$!
port=$(wait_listening "$sim" "$dir/sim.txt") || { echo "FAIL: the simulator did not listen"; exit 1; }

# Fails unless the process $1 ($2) runs with core dumps off.
check_no_core() {
  grep -Eq '^Max core file size +0 +0 ' "/proc/$1/limits" ||
    fail "$2 may dump core: $(grep '^Max core' "/proc/$1/limits")"
}
check_no_core "$sim" cardreader-sim

# The system's signals but those whose default action ignores, stops or continues, SIGKILL, and
# the faults that a program raises itself, which end it at once.
for number in $("$python3" -c 'import signal; print(*sorted(signal.valid_signals()))'); do
  name=$(kill -l "$number")
  case $name in
    CHLD | CONT | STOP | TSTP | TTIN | TTOU | URG | WINCH | KILL | SEGV | BUS | FPE | ILL | SYS)
      continue
      ;;
  esac
  echo "an earlier, private recording" >"$dir/reply.jsonl"
  chmod 600 "$dir/reply.jsonl"
  # A background job of a script ignores SIGQUIT (and SIGINT) unless given the default back.
  # A file of this sale's own: the text waited for cannot be an earlier sale's.
  env --default-signal "$sale" --port "$port" --record "$dir/reply.jsonl" --raw \
    >/dev/null 2>"$dir/err-$number.txt" &
  pid=$!
  wait_for "$dir/err-$number.txt" '> {"ServiceCode"'
  check_no_core $pid cardreader-sale
  kill -"$number" $pid
  wait $pid
  status=$?
  pid=""
  check_recording "$number" $status "$name"
done

# The reader of the trace goes away after the PAN line, part-way through the reply: the sale is
# read to its end, its recording keeps the whole reply, and then it ends as a broken pipe ends
# a program. The service sends the rest of the reply once the reader has gone.
"$python3" - "$dir" <<'SERVICE' &
import os, socket, sys, time
folder = sys.argv[1]
server = socket.create_server(("127.0.0.1", 0))
with open(folder + "/service-port.new", "w") as file:
    file.write("port %d\n" % server.getsockname()[1])
os.rename(folder + "/service-port.new", folder + "/service-port")
till, _ = server.accept()
while not till.recv(4096).endswith(b"\n"):
    pass
till.sendall(b'{\r\n"ReqID": "1",\r\n"PAN": "603799******1001",\r\n')
while not os.path.exists(folder + "/reader-gone"):
    time.sleep(0.02)
till.sendall(b'"ReasonCode": "0",\r\n"ReturnCode": "100",\r\n"PcID": "1234"\r\n}\r\n')
till.close()
SERVICE
service=$!
wait_for "$dir/service-port" "port "
echo "an earlier, private recording" >"$dir/reply.jsonl"
chmod 600 "$dir/reply.jsonl"
{
  "$sale" --port "$(sed 's/port //' "$dir/service-port")" --record "$dir/reply.jsonl" --raw 2>&1 >/dev/null
  echo $? >"$dir/status.txt"
} | {
  sed '/PAN/q' >"$dir/first.txt"
  exec <&-
  touch "$dir/reader-gone"
}
wait $service
grep -qF '"PAN": "603799******1001"' "$dir/first.txt" ||
  fail "SIGPIPE: the reader read $(cat "$dir/first.txt")"
[ "$(cat "$dir/status.txt")" = 141 ] || fail "SIGPIPE: exit $(cat "$dir/status.txt"), not 141"
grep -qF '\"ReturnCode\": \"100\"' "$dir/reply.jsonl" &&
  grep -qF '"end":"closed"' "$dir/reply.jsonl" ||
  fail "SIGPIPE: the recording lacks the end of the reply: $(cat "$dir/reply.jsonl")"
[ "$(stat -c %a "$dir/reply.jsonl")" = 600 ] || fail "SIGPIPE: mode $(stat -c %a "$dir/reply.jsonl")"
[ -z "$(find "$dir" -name '*.tmp')" ] || fail "SIGPIPE: left $(find "$dir" -name '*.tmp')"
exit $failures
