#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need,
# skipping the ones already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libxcb-res0-dev libfontconfig-dev
  qt6-webengine-dev qt6-webengine-dev-tools
  libcurl4-openssl-dev libpsl-dev libssl-dev libglib2.0-dev
  xvfb xauth x11-apps imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev g++-mingw-w64-x86-64
  curl openssl python3 desktop-file-utils
  locales-all x11-utils
  librsvg2-bin appstream dpkg-dev lintian man-db
  openbox xdotool
  dbus-daemon at-spi2-core python3-pyatspi orca
  weston libweston-10-dev qt6-wayland
  qt6-gtk-platformtheme
)
. "$(dirname "$0")/install-packages.sh"
install_packages "${packages[@]}"
