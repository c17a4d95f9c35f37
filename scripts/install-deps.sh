#!/usr/bin/env bash
# Installs what building and testing glamber needs on a Debian machine: the compiler and CMake,
# GoogleTest, SDL2 for the preview window, and Xvfb with xdotool for the window test. Packages
# that are already present are not touched; run as root (or through sudo).
set -euo pipefail

packages=(g++ cmake make libgtest-dev libsdl2-dev xvfb xdotool x11-apps imagemagick time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
