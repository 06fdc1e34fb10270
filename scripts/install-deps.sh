#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need.
# Safe to run again: when everything is present it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev
  libboost-dev libboost-thread-dev
  libsqlite3-dev libxml2-dev libxml2-utils libssl-dev libblkid-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-ipafont-gothic
  libpng-dev libjpeg-dev libgif-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libasound2-dev ffmpeg mediainfo
  libdvdread-dev libdvdnav-dev libburn-dev dvdauthor
  python3-pyftpdlib util-linux iproute2
  genisoimage udftools
  clang libclang-rt-14-dev
  libx11-dev libxext-dev libxtst-dev libxfixes-dev libxrender-dev xvfb jwm x11-utils
  libsm-dev libice-dev libsystemd-dev dbus-daemon python3-dbusmock
  trayer
  desktop-file-utils xdg-utils shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
