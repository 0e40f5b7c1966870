#!/bin/sh
# Builds the Debian package from a built tree and runs the checks Debian runs on one: lintian
# (no error, no warning), desktop-file-validate on the desktop entry and appstreamcli on the
# AppStream metadata. Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -eu
build_dir=$1
source_dir=$2
cd "$build_dir"
rm -f velmora-pos-tester_*.deb
cpack -G DEB >/dev/null
package=$(ls velmora-pos-tester_*.deb)
echo "lintian $package"
lintian --fail-on error,warning --pedantic "$package"
desktop-file-validate "$source_dir/packaging/velmora-pos-tester.desktop"
appstreamcli validate --no-net "$source_dir/packaging/invalid.velmora.postester.metainfo.xml"
