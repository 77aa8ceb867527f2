#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing,
# so that a fresh machine needs no step by hand and a prepared one loses no time.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblzma-dev libjpeg-dev libpng-dev libmpg123-dev libwolfssl-dev rapidjson-dev libexpat1-dev libfreetype-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libx11-dev libxtst-dev libxrandr-dev x11-utils xvfb libasound2-dev
  clang libclang-rt-14-dev binutils lld universal-ctags
  openssl
  fonts-dejavu-core fonts-dejavu-extra
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
