#!/bin/sh
# Installs the Debian package that the tests built (build/dev) with apt, as a user would, runs
# its programs from where the package put them, and removes it again. Needs root and a machine
# you may install on: CI runs it after the tests.
set -eu
cd "$(dirname "$0")/.."
package=$(ls build/dev/velmora-pos-tester_*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./$package"
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y velmora-pos-tester >/dev/null' EXIT

/usr/bin/cardreader-sale --version
/usr/bin/cardreader-sim --version
. scripts/sim-listening.sh
said=$(mktemp)
/usr/bin/cardreader-sim --port 0 >"$said" &
sim=$!
port=$(wait_listening $sim "$said") || { echo "cardreader-sim did not listen"; exit 1; }
status=0
/usr/bin/cardreader-sale --port $port --check || status=$?
kill $sim
rm -f "$said"
[ $status -eq 0 ] || { echo "cardreader-sale exited $status"; exit 1; }
# The window starts and stays up until it is ended.
status=0
timeout 5 xvfb-run -a /usr/bin/velmora-pos-tester || status=$?
[ $status -eq 124 ] || { echo "velmora-pos-tester exited $status"; exit 1; }
echo "the installed package works"
