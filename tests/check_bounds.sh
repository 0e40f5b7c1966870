#!/bin/sh
# Usage: check_bounds.sh SALE SANITIZED
# What cardreader-sale's input and output files may cost, tried from outside: a reply without
# end on standard input stops where a live exchange stops, within a memory bound; a recording
# that cannot be written says the system's reason and leaves the earlier file as it was; one
# whose name is the longest the system allows is written.
# SANITIZED is ON for a build under AddressSanitizer, whose own limit bounds the memory there
# (its shadow memory does not fit under ulimit -v).
set -u
sale=$1 sanitized=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the program with at most about 150 MB of memory.
bounded() {
  if [ "$sanitized" = ON ]; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=150" "$sale" "$@"
  else
    (ulimit -v 150000 && exec "$sale" "$@")
  fi
}

# expect STATUS TEXT: the last run ended with STATUS and said TEXT on standard error.
expect() {
  [ "$status" = "$1" ] || fail "$what: exit $status, not $1: $(cat "$dir/err")"
  grep -qF -- "$2" "$dir/err" || fail "$what: no \"$2\" in: $(cat "$dir/err")"
}

what="endless reply lines"
yes '"ReqID": "1",' | bounded --from - >/dev/null 2>"$dir/err"
status=$?
expect 3 "the reply did not end within the line limit"

what="an endless line"
yes | tr -d '\n' | bounded --from - >/dev/null 2>"$dir/err"
status=$?
expect 3 "a reply line was too long"

what="an endless recording"
{
  echo '{"recording":"cardreader-sale reply","version":1}'
  echo '{"request":""}'
  yes '{"after_ms":0,"text":"\"ReqID\": \"1\",\n"}'
} | bounded --from - >/dev/null 2>"$dir/err"
status=$?
expect 64 "the reply goes on more than 16385 bytes past where every exchange stops reading"

# Lines that add nothing to the reply, without end: refused at once, not read for hundreds of
# millions of lines.
for idle in '' '{"after_ms":0,"text":""}' '{"after_ms":86400000,"text":""}'; do
  what="an endless recording of \"$idle\""
  {
    echo '{"recording":"cardreader-sale reply","version":1}'
    echo '{"request":""}'
    yes "$idle"
  } | timeout 60 "$sale" --from - >/dev/null 2>"$dir/err"
  status=$?
  expect 64 "line 200003: more than 200000 lines that add no byte to the reply"
done

printf '"ReasonCode": 0\n"ReturnCode": 100\n' >"$dir/reply.txt"

what="a file size limit"
echo "an earlier recording" >"$dir/kept.jsonl"
# Standard error through a pipe, which the limit does not bound as it does a file.
said=$( (ulimit -f 0 && trap '' XFSZ && exec "$sale" --from "$dir/reply.txt" --record \
  "$dir/kept.jsonl") 2>&1 >/dev/null)
status=$?
echo "$said" >"$dir/err"
expect 3 "cannot write the recording: File too large"
[ "$(cat "$dir/kept.jsonl")" = "an earlier recording" ] || fail "$what: the earlier file changed"

# A target whose name is as long as the folder's file system allows.
what="the longest name"
longest=$(printf "%$(getconf NAME_MAX "$dir")s" "" | tr ' ' r)
"$sale" --from "$dir/reply.txt" --record "$dir/$longest" >/dev/null 2>"$dir/err"
[ $? = 0 ] || fail "$what: $(cat "$dir/err")"
grep -qF 'ReturnCode' "$dir/$longest" || fail "$what: no recording"
rm -f "$dir/$longest"

# A full disk, on a small file system of its own where user namespaces allow one.
what="a full disk"
mkdir "$dir/full"
if unshare -rm true 2>/dev/null; then
  unshare -rm sh -c '
    mount -t tmpfs -o size=16k tmpfs "$1" || exit 99
    echo "an earlier recording" >"$1/kept.jsonl"
    dd if=/dev/zero of="$1/filler" bs=1k 2>/dev/null
    "$2" --from "$3" --record "$1/kept.jsonl" >/dev/null 2>"$4"
    status=$?
    [ "$(cat "$1/kept.jsonl")" = "an earlier recording" ] || echo "the earlier file changed" >>"$4"
    [ "$(ls "$1")" = "$(printf "filler\nkept.jsonl")" ] || echo "left behind: $(ls "$1")" >>"$4"
    exit $status' sh "$dir/full" "$sale" "$dir/reply.txt" "$dir/err"
  status=$?
  expect 3 "cannot write the recording: No space left on device"
  if grep -q "changed\|left behind" "$dir/err"; then fail "$what: $(cat "$dir/err")"; fi
else
  echo "skipped: $what (no user namespaces here for a small file system)"
fi

exit $((failures > 0))
