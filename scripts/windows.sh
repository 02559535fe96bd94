#!/usr/bin/env bash
# scripts/windows.sh BUILD_DIR [CMake -D settings...]
#
# Cross-builds Quorvel for 64-bit Windows with MinGW-w64, makes its NSIS
# installer, and runs its Windows tests under Wine on a virtual display.
#
# Qt and libcurl for Windows are built from Debian's own source packages, once,
# into ~/.cache/quorvel (QUORVEL_CACHE): the first run takes about 45 minutes
# on two cores, later runs reuse what is there. A piece is reused only when its
# build ran to the end, so an interrupted run builds it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [CMake -D settings...]" >&2
  exit 2
fi
build=$1; shift
case $build in /*) ;; *) build=$PWD/$build ;; esac

cache=${QUORVEL_CACHE:-$HOME/.cache/quorvel}
jobs=$(nproc)
here=$root/scripts/windows
toolchain=$here/mingw-w64-x86_64.cmake

step() { echo "== Windows: $*"; }

step "packages"
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
          wine wine64 libwine-dev nsis dpkg-dev cmake ninja-build python3
          qt6-base-dev qt6-base-dev-tools publicsuffix xvfb xauth xdotool x11-utils
          imagemagick icoutils librsvg2-bin fonts-dejavu-core)
. "$root/scripts/install-packages.sh"
install_packages "${packages[@]}"

# Debian's source packages, through a source list of our own: the system's
# own sources stay as they are.
src=$cache/src
. "$root/scripts/debian-source.sh"
fetch_sources() {
  debian_source_update
  debian_source_fetch "$src" "$@"
}

qt=$cache/qt-6.4.2-mingw
if [ ! -e "$qt/.complete" ]; then
  step "Qt 6.4.2 for MinGW (once, about 40 minutes)"
  # An interrupted build goes on where it stopped: the unpacked source stays
  # as it was, so that ninja keeps what it has built.
  if [ ! -e "$src/qtbase/.quorvel-ready" ]; then
    ls "$src"/qt6-base_6.4.2*.dsc >/dev/null 2>&1 || fetch_sources qt6-base
    rm -rf "$src/qtbase" "$src/qt-build"
    (cd "$src" && dpkg-source -x "$(ls qt6-base_6.4.2*.dsc | tail -1)" qtbase >/dev/null)
    for p in $(ls "$here"/qt-patches/*.patch 2>/dev/null); do
      patch -d "$src/qtbase" -p1 --forward < "$p"
    done
    touch "$src/qtbase/.quorvel-ready"
  fi
  rm -rf "$qt"
  cmake -S "$src/qtbase" -B "$src/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF
  cmake --build "$src/qt-build" --parallel "$jobs"
  cmake --install "$src/qt-build" >/dev/null
  touch "$qt/.complete"
  rm -rf "$src/qt-build" "$src/qtbase"
fi

curl_prefix=$cache/curl-7.88.1-mingw
if [ ! -e "$curl_prefix/.complete" ]; then
  step "libcurl and libpsl for MinGW (once)"
  { ls "$src"/curl_7.88.1*.dsc && ls "$src"/libpsl_*.dsc; } >/dev/null 2>&1 || fetch_sources curl libpsl
  "$here/build-curl.sh" "$src" "$curl_prefix"
fi

step "Quorvel into $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$qt;$curl_prefix" -DQUORVEL_WINDOWS_PREFIXES="$qt;$curl_prefix" -DQT_HOST_PATH=/usr \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine-run.sh" \
  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON "$@"
cmake --build "$build" -j"$jobs"

step "installer"
(cd "$build" && cpack -G NSIS)

step "tests under Wine"
# Each run gets a Wine prefix of its own, made fresh: what a test leaves in the
# registry or the profile cannot reach the next run.
export QUORVEL_WINEPREFIX=$build/wine
rm -rf "$QUORVEL_WINEPREFIX" "$QUORVEL_WINEPREFIX.lock"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j2 || status=$?
WINEPREFIX=$QUORVEL_WINEPREFIX wineserver -k 2>/dev/null || true
exit $status
