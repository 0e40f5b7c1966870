#!/bin/sh
# Usage: check_write_errors.sh RUNNER SALE SIMULATOR
# Standard output on a full device (/dev/full), from outside: every program's output, --help
# and --version too, ends with a status that is not 0 and "write error:" with the system's
# reason on standard error, as the system's own tools do. RUNNER is empty for Linux programs,
# the Wine loader for Windows programs.
set -u
runner=$1 sale=$2 simulator=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
printf '{\r\n"ReqID": "1",\r\n"ReturnCode": "100"\r\n}\r\n' >"$dir/reply.txt"

# Each case: the program, then its arguments.
while read -r program arguments; do
  eval "set -- $arguments"
  # A simulator that cannot say its port ends: its caller could not use it.
  ${runner:+"$runner"} "$program" "$@" >/dev/full 2>"$dir/err.txt"
  status=$?
  if [ $status = 0 ] || ! grep -q "write error: No space left on device" "$dir/err.txt"; then
    echo "FAIL: $(basename "$program") $arguments >/dev/full: exit $status: $(cat "$dir/err.txt")"
    failures=1
  fi
done <<CASES
$sale --help
$sale --version
$sale --from "$dir/reply.txt"
$sale --from "$dir/reply.txt" --json --record "$dir/kept.jsonl"
$simulator --help
$simulator --version
$simulator --port 0
$simulator --port 0 --journal -
CASES
# The output lost, the recording is whole.
grep -q '"end":"closed"' "$dir/kept.jsonl" ||
  { echo "FAIL: the recording beside a full output: $(cat "$dir/kept.jsonl")"; failures=1; }
exit $failures
