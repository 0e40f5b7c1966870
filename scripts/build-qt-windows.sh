#!/bin/sh
# Usage: scripts/build-qt-windows.sh [--find]
# Sets up Qt 6 for 64-bit Windows (MinGW-w64) with the modules and plugins the programs use, in a
# cache outside the repository, keyed by the Qt version, the configure options and the toolchain
# file. Prints the prefix, and only that, on standard output; progress goes to standard error.
#
# Where the base prefix (qt6-base) comes from, first that holds:
#   1. the cache already has it: nothing to do;
#   2. CARDREADER_QT_SEED names a folder that holds an archive of a prefix this script built
#      earlier with the same key (qt-VERSION-mingw64-KEY.tar.gz): it is unpacked (a minute);
#   3. otherwise it is built from Debian's own qt6-base source package (about an hour).
# Qt HTTP Server (the simulator's admin interface) is then built from Debian's qt6-httpserver
# source into the same prefix, under a key of its own (the base key, its version and options),
# so that a base archive stays usable when only the module changes: a few minutes.
# With --find it only looks in the cache: it prints the prefix, or fails without a word.
#
# Needs (scripts/setup-debian.sh windows installs them and runs this): Debian's Qt 6 development
# packages, whose moc, rcc and uic the cross build runs; MinGW-w64; cmake, ninja and dpkg-dev.
# When apt has no source entry yet, one is added beside the binary entries apt already uses.
set -eu
exec 3>&1 1>&2
cd "$(dirname "$0")/.."
root=$(pwd)

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//; s/^[0-9]*://')
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

# Only what the programs and their tests need: Core, Gui, Widgets, Network, Test, the windows
# platform plugin and the Windows styles. Qt's own HarfBuzz shapes Persian; its FreeType, PCRE2,
# zlib and libpng are built in too, so the DLLs need nothing from the system but Windows itself.
# Debian's source lacks the tablet header that the Windows platform plugin includes, and that
# plugin of this Qt does not compile without OpenGL (which it then loads at run time).
options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_networklistmanager=OFF
  -DFEATURE_sspi=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF -DFEATURE_dtls=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF"
key=$(printf '%s\n%s\n%s\n' "$qt_version" "$options" "$(cat cmake/mingw-w64-x86_64.cmake)" |
  sha256sum | cut -c1-12)
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${CARDREADER_QT_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/velmora-pos-tester}
prefix=$cache/qt-$qt_version-mingw64-$key

# The module's options: the base has neither Qt Concurrent nor Qt WebSockets, which Qt HTTP
# Server only uses when they are there (future responses, WebSocket upgrades); say so, so that a
# module found elsewhere on the machine is never taken instead.
module_version=$(dpkg-query -W -f='${Version}' qt6-httpserver-dev)
module_options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Concurrent=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6WebSockets=ON"
module_key=$(printf '%s\n%s\n%s\n' "$key" "$module_version" "$module_options" |
  sha256sum | cut -c1-12)
module_done=$prefix/.qthttpserver-$module_key

if [ -f "$prefix/.complete" ] && [ -f "$module_done" ]; then
  echo "$prefix" >&3
  exit 0
fi
[ "${1:-}" = "--find" ] && exit 1

# Fetches Debian's source package $1 at version $2 into the folder $3.
fetch_source() {
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root="sudo"
    # The source entries of the archives apt already uses for binaries, and no others.
    echo "apt has no source entry: adding /etc/apt/sources.list.d/debian-src.sources"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $as_root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    $as_root apt-get update
  fi
  rm -rf "$3.download"
  mkdir -p "$3.download"
  (cd "$3.download" && apt-get source --only-source "$1=$2")
  mv "$3.download/$1"-*/ "$3"
  rm -rf "$3.download"
}

# Builds Debian's source package $2 at version $3 in the folder $1 with the CMake options after
# them and installs it into the prefix. Whoever passes Qt's DLLs on passes its licence texts on
# with them: the source's go to share/licenses/$4.
build_into_prefix() {
  work=$1
  licenses=$4
  mkdir -p "$work"
  [ -d "$work/source" ] || fetch_source "$2" "$3" "$work/source"
  shift 4
  cmake -S "$work/source" -B "$work/build" -G Ninja --fresh \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
  cmake --build "$work/build" --parallel
  cmake --install "$work/build"
  rm -rf "$prefix/share/licenses/$licenses"
  mkdir -p "$prefix/share/licenses"
  cp -r "$work/source/LICENSES" "$prefix/share/licenses/$licenses"
}

build_base() {
  archive=${CARDREADER_QT_SEED:+$CARDREADER_QT_SEED/$(basename "$prefix").tar.gz}
  if [ -n "$archive" ] && [ -f "$archive" ]; then
    echo "Unpacking Qt for Windows from $archive"
    mkdir -p "$cache"
    rm -rf "$prefix"
    # Into a scratch folder first, so that an archive cut short leaves no half prefix behind.
    unpacked=$(mktemp -d "$cache/unpack-XXXXXX")
    if tar -xzf "$archive" -C "$unpacked" && [ -f "$unpacked/$(basename "$prefix")/.complete" ]; then
      mv "$unpacked/$(basename "$prefix")" "$prefix"
      rm -rf "$unpacked"
      return
    fi
    rm -rf "$unpacked"
    echo "$archive is damaged or incomplete; building Qt for Windows instead"
  elif [ -n "${CARDREADER_QT_SEED:-}" ]; then
    echo "No archive with this script's key in $CARDREADER_QT_SEED ($(basename "$archive"))"
  fi
  echo "Building Qt $qt_version for Windows from Debian's source into $prefix (about an hour)"

  work=$cache/work-$key
  # shellcheck disable=SC2086
  build_into_prefix "$work" qt6-base "$(dpkg-query -W -f='${Version}' qt6-base-dev)" qt \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" $options
  touch "$prefix/.complete"
  rm -rf "$work"
}

# Qt HTTP Server, built as an add-on module of the prefix: through the prefix's own toolchain
# file, which loads the project's MinGW toolchain file in turn (the one recorded in the prefix
# names the folder the prefix was built in, which need not exist here).
build_module() {
  echo "Building Qt HTTP Server $module_version for Windows from Debian's source into $prefix"
  work=$cache/work-qthttpserver-$module_key
  # Qt HTTP Server is under the GPL 3 alone: its texts go beside Qt's.
  # shellcheck disable=SC2086
  build_into_prefix "$work" qt6-httpserver "$module_version" qthttpserver \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" $module_options
  rm -f "$prefix"/.qthttpserver-*
  touch "$module_done"
  rm -rf "$work"
}

[ -f "$prefix/.complete" ] || build_base
build_module
echo "$prefix" >&3
