#!/bin/sh
# Usage: check_signals.sh SALE SIMULATOR
# Every way a run with --record can end by a signal, from outside: a broken pipe on standard
# error (`| head -1`), SIGQUIT, SIGUSR1 and SIGALRM during a sale held by a silent service. Each
# keeps what crossed the wire, ends as the signal ends a program (128 + its number), leaves no
# temporary file, and a target made private stays private.
set -u
sale=$1 simulator=$2
dir=$(mktemp -d)
sim="" pid=""
trap 'kill $sim $pid 2>/dev/null; rm -rf "$dir"' EXIT
ulimit -c 0  # SIGQUIT dumps no core here
failures=0
fail() { echo "FAIL: $*"; failures=1; }
. "$(dirname "$0")/wait_for.sh"
. "$(dirname "$0")/../scripts/sim-listening.sh"
# Checks the recording that a run ended by signal $1 (name $2) with status $3 left.
check_recording() {
  [ "$3" = $((128 + $1)) ] || fail "$2: exit $3, not $((128 + $1))"
  grep -qF "\"end\":\"open\",\"exchange\":\"the sale was interrupted by $2\"" "$dir/reply.jsonl" ||
    fail "$2: the recording: $(cat "$dir/reply.jsonl")"
  grep -q '"request":"{\\"ServiceCode\\"' "$dir/reply.jsonl" || fail "$2: no request recorded"
  [ "$(stat -c %a "$dir/reply.jsonl")" = 600 ] || fail "$2: mode $(stat -c %a "$dir/reply.jsonl")"
  leftover=$(find "$dir" -name '*.tmp')
  [ -z "$leftover" ] || fail "$2: left $leftover"
}

"$simulator" --port 0 --outcome silent >"$dir/sim.txt" 2>/dev/null &
sim=$!
port=$(wait_listening "$sim" "$dir/sim.txt") || { echo "FAIL: the simulator did not listen"; exit 1; }

# Linux's numbers of the signals.
for signal in QUIT:3 USR1:10 ALRM:14; do
  name=${signal%:*}
  echo "an earlier, private recording" >"$dir/reply.jsonl"
  chmod 600 "$dir/reply.jsonl"
  # A background job of a script ignores SIGQUIT (and SIGINT) unless given the default back.
  # A file of this sale's own: the text waited for cannot be an earlier sale's.
  env --default-signal "$sale" --port "$port" --record "$dir/reply.jsonl" --raw \
    >/dev/null 2>"$dir/err-$name.txt" &
  pid=$!
  wait_for "$dir/err-$name.txt" '> {"ServiceCode"'
  kill -$name $pid
  wait $pid
  status=$?
  pid=""
  check_recording "${signal#*:}" "SIG$name" $status
done

# The reader of standard error goes away after the first line: the next trace line (the first
# wait that runs out, 5 s later) meets a broken pipe.
echo "an earlier, private recording" >"$dir/reply.jsonl"
chmod 600 "$dir/reply.jsonl"
{
  "$sale" --port "$port" --record "$dir/reply.jsonl" --raw 2>&1 >/dev/null
  echo $? >"$dir/status.txt"
} | head -1 >"$dir/first.txt"

grep -qF 'connect 127.0.0.1:' "$dir/first.txt" || fail "SIGPIPE: head read $(cat "$dir/first.txt")"
check_recording 13 SIGPIPE "$(cat "$dir/status.txt")"
exit $failures
