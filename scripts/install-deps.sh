#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, only those
# that are missing. Usage: install-deps.sh [host|all]   (default: all)
set -euo pipefail

host_packages=(
  cmake ninja-build pkg-config g++-12 libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  nlohmann-json3-dev libbrotli-dev brotli libidn2-dev
  libgtest-dev libgmock-dev googletest libpng-dev xdg-utils bubblewrap xdg-dbus-proxy python3
)
test_packages=(
  xvfb xauth openbox xdotool xclip curl clang-16 libclang-rt-16-dev clang-format-14
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 openssl osslsigncode
)

wanted=("${host_packages[@]}")
if [ "${1:-all}" = all ]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
