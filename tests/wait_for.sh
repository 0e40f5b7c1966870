# Sourced by the script tests that wait for a program to write a text.

# Usage: wait_for FILE TEXT
# Waits up to 60 s for FILE to hold TEXT; otherwise fails the test with what FILE holds.
wait_for() {
  i=0
  while ! grep -qF -- "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 600 ] || { echo "FAIL: no \"$2\" in $1: $(cat "$1")"; exit 1; }
    sleep 0.1
  done
}
