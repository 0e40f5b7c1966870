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

# Every library compiled into a program (found by a text only it puts there) has its notice
# and licence in the package's copyright file.
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$package" "$contents"
copyright=$contents/usr/share/doc/velmora-pos-tester/copyright
for program in "$contents"/usr/bin/*; do
  for library in "Asio:asio.misc:BSL-1.0" "CLI11:ArgumentMismatch:BSD-3-clause" \
    "JSON for Modern C++:json.exception:Expat"; do
    name=${library%%:*} licence=${library##*:} marker=${library#*:}
    marker=${marker%:*}
    if grep -q -a "$marker" "$program" &&
      ! { grep -q "^ $name: Copyright" "$copyright" && grep -q "^License: $licence$" "$copyright"; }; then
      echo "$(basename "$program") compiles in $name, whose notice or licence is not in $copyright"
      exit 1
    fi
  done
done
echo "every compiled-in library has its notice in the copyright file"

# The command-line programs' manual pages carry more than their --help.
for page in cardreader-sale cardreader-sim; do
  text=$(zcat "$contents/usr/share/man/man1/$page.1.gz")
  for section in SYNOPSIS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -q "^\.SH \"*$section"; then
      echo "the manual page of $page has no $section section"
      exit 1
    fi
  done
done
if ! zcat "$contents/usr/share/man/man1/cardreader-sale.1.gz" | grep -q '^\.B \\-\\-port$'; then
  echo "the synopsis of cardreader-sale does not show --port as required"
  exit 1
fi
echo "the manual pages have their synopsis, exit status, examples and see-also sections"
