#!/bin/sh
# Usage: check_usage_cases.sh SALE REFERENCE
# The reference's row for exit status 64 lists the cases of bad usage word for word as
# `cardreader-sale --help` does (the manual page has them from --help).
set -u
list=$("$1" --help | sed -n 's/.*64 bad usage, before any connection is tried: \(.*\)\. Where several apply.*/\1/p')
[ -n "$list" ] || { echo "FAIL: --help lists no cases for 64"; exit 1; }
grep -qF "| 64 | bad usage, before any connection is tried: $list |" "$2" || {
  echo "FAIL: the reference's row for 64 differs from --help, which says:"
  echo "| 64 | bad usage, before any connection is tried: $list |"
  grep '^| 64 |' "$2"
  exit 1
}
