#!/bin/sh
# Installs the Debian packages the build, the game and the tests need; only
# the missing ones, so a second run is quick.
set -e
PACKAGES="build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libopenal-dev libvorbis-dev libogg-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libx11-dev
  libfreetype-dev fonts-dejavu-core libimgui-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev liblua5.4-dev robin-map-dev
  xvfb xauth xdotool x11-utils imagemagick python3"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
