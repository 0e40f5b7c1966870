#!/bin/sh
# Usage: check_interrupt.sh RUNNER SALE SIMULATOR PYTHON3
# An interrupt during a sale with --record, from outside: the recording keeps what was sent,
# ends saying the sale was interrupted, and the program ends as an interrupted program does;
# also while --from - still reads a standard input that stays open, where it keeps what came.
# RUNNER is empty for Linux programs, sent SIGTERM (a shell sees 143; a background job of a
# script ignores SIGINT, which cli_tests sends instead), and the Wine loader for Windows
# programs, sent SIGINT, which Wine hands them as the console's Ctrl+C (STATUS_CONTROL_C_EXIT,
# 0xC000013A, of which a POSIX parent sees the low byte, 58).
set -u
runner=$1 sale=$2 simulator=$3 python3=$4
dir=$(mktemp -d)
sim="" pid="" feeder=""
trap 'kill $sim $pid $feeder 2>/dev/null; rm -rf "$dir"' EXIT
# Starts a program in the background; $! is its own process, not a shell's.
start() {
  if [ -n "$runner" ]; then "$runner" "$@" & else "$@" & fi
}
. "$(dirname "$0")/../scripts/sim-listening.sh"
. "$(dirname "$0")/wait_for.sh"

start "$simulator" --port 0 --outcome silent >"$dir/sim.txt"
sim=$!
port=$(wait_listening "$sim" "$dir/sim.txt") || { echo "FAIL: the simulator did not listen"; exit 1; }
echo "an earlier recording" >"$dir/reply.jsonl"
start "$sale" --port $port --record "$dir/reply.jsonl" --raw >/dev/null 2>"$dir/err.txt"
pid=$!
# The request is out and the silent service holds the sale.
wait_for "$dir/err.txt" '> {"ServiceCode"'
if [ -n "$runner" ]; then
  signal=INT expected=58 name=Ctrl+C
else
  signal=TERM expected=143 name=SIGTERM
fi
kill -$signal $pid
wait $pid
status=$?
pid=""
failures=0
[ $status = $expected ] || { echo "FAIL: exit $status, not $expected"; failures=1; }
grep -qF "\"end\":\"open\",\"exchange\":\"the sale was interrupted by $name\"" \
  "$dir/reply.jsonl" || { echo "FAIL: the recording: $(cat "$dir/reply.jsonl")"; failures=1; }
grep -q '"request":"{\\"ServiceCode\\"' "$dir/reply.jsonl" ||
  { echo "FAIL: no request in the recording"; failures=1; }
[ "$(ls "$dir")" = "$(printf 'err.txt\nreply.jsonl\nsim.txt')" ] ||
  { echo "FAIL: left beside it: $(ls "$dir")"; failures=1; }

# --from - reads the start of a reply from a pipe that stays open: once the program has taken
# every byte from it (the pipe is empty), the interrupt records them as the reply.
mkfifo "$dir/input"
"$python3" - "$dir" <<'FEEDER' >"$dir/input" &
import fcntl, os, struct, sys, termios, time
sys.stdout.buffer.write(b'{\r\n"ReqID": "1",\r\n"PAN": "6037991234561001",\r\n')
sys.stdout.flush()
while struct.unpack("i", fcntl.ioctl(1, termios.FIONREAD, b"\0" * 4))[0] > 0:
    time.sleep(0.02)
open(sys.argv[1] + "/taken", "w").write("taken\n")
while True:
    time.sleep(1)  # the pipe stays open until the test ends
FEEDER
feeder=$!
# Not through start: a background job's standard input is /dev/null unless redirected there.
set -- "$sale" --from - --record "$dir/from.jsonl"
if [ -n "$runner" ]; then
  "$runner" "$@" <"$dir/input" >/dev/null 2>"$dir/from-err.txt" &
else
  "$@" <"$dir/input" >/dev/null 2>"$dir/from-err.txt" &
fi
pid=$!
wait_for "$dir/taken" taken
kill -$signal $pid
wait $pid
status=$?
pid=""
kill $feeder
feeder=""
rm "$dir/input" "$dir/taken"
[ $status = $expected ] || { echo "FAIL: --from -: exit $status, not $expected"; failures=1; }
grep -qF '"text":"{\r\n\"ReqID\": \"1\",\r\n\"PAN\": \"6037990000001001\",\r\n"}' \
  "$dir/from.jsonl" &&
  grep -qF "\"end\":\"open\",\"exchange\":\"the sale was interrupted by $name\"" "$dir/from.jsonl" ||
  { echo "FAIL: --from - interrupted: $(cat "$dir/from.jsonl")"; failures=1; }
rm "$dir/from.jsonl" "$dir/from-err.txt"

# Interrupted where the recording cannot be written (a file size limit, as a full disk): no
# temporary file is left, and standard error says only what is true. A POSIX limit: Linux only.
if [ -z "$runner" ]; then
  # Standard error through a pipe, which the limit does not bound as it does a file, into a
  # file of its own: the text waited for can only come from this sale.
  sh -c 'echo $$ >"$1/pid" && ulimit -f 0 && trap "" XFSZ && shift && exec "$@" 2>&1 >/dev/null' \
    sh "$dir" "$sale" --port $port --record "$dir/reply.jsonl" --raw | cat >"$dir/full.txt" &
  pipeline=$!
  wait_for "$dir/full.txt" '> {"ServiceCode"'
  kill -TERM "$(cat "$dir/pid")"
  wait $pipeline
  rm "$dir/pid"
  grep -qF "cannot write the recording: File too large" "$dir/full.txt" ||
    { echo "FAIL: the full file system: $(cat "$dir/full.txt")"; failures=1; }
  ! grep -qF "keeps what was sent" "$dir/full.txt" ||
    { echo "FAIL: says the recording was kept: $(cat "$dir/full.txt")"; failures=1; }
  [ "$(ls "$dir")" = "$(printf 'err.txt\nfull.txt\nreply.jsonl\nsim.txt')" ] ||
    { echo "FAIL: left beside it: $(ls "$dir")"; failures=1; }
fi
exit $failures
