#!/usr/bin/env bash
# Installs every Debian package the project needs, when it is missing.
# Safe to run again: it does nothing when all is there.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev lld pkg-config python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine libraries
  zlib1g-dev libjpeg62-turbo-dev libfreetype-dev libagg-dev libpng-dev
  # OS, web and window layers
  libsdl2-dev libcurl4-openssl-dev
  # data, fonts, time zones and tools used by tests
  fonts-dejavu-core tzdata zip unzip curl openssl libxml2-utils xvfb xauth
  # the outside reader and writer of the image tests
  imagemagick
  # benchmark reference only
  libphysfs-dev libpixman-1-dev libsdl2-ttf-dev
  # the reference decoder of the JPEG benchmark and tests
  libturbojpeg0-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
