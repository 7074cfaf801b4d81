#!/bin/bash
# Installs the Debian packages the build, the tests and the game need (and the X server, window
# tools and picture converters of the CI run in a real window, .ci/x11-run).
set -euo pipefail
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config \
  libsdl2-dev libopenal-dev libbullet-dev libogg-dev libvorbis-dev libfreetype-dev libstb-dev \
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev \
  libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 fonts-dejavu-core \
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev \
  xvfb x11-utils x11-apps xdotool netpbm >/dev/null
