#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build clang libclang-rt-14-dev llvm pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev lzma-dev libgc-dev libboost-regex-dev
  qt6-base-dev
  dosfstools mtools ntfs-3g ntfs-3g-dev e2fsprogs fdisk util-linux mount
  imagemagick libtiff-tools icoutils libimage-exiftool-perl sleuthkit
  ghostscript zip gcab fp-utils fonts-dejavu-core pandoc
  ffmpeg sox lame abcmidi
  xvfb xauth adwaita-icon-theme fonts-liberation
  openssl
  xdg-utils qt6-image-formats-plugins
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
