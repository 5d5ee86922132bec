#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quensel needs.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libudev-dev
  libgcrypt20-dev libgcrypt-mingw-w64-dev libxml2-dev chromium poppler-utils
  umockdev libumockdev-dev gir1.2-umockdev-1.0 libglib2.0-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-liberation fontconfig
  xvfb xauth libxcb1-dev
  debhelper dpkg-dev lintian go-md2man man-db desktop-file-utils appstream x11-utils procps
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64 fonts-wine nsis imagemagick
  osslsigncode wixl msitools openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
