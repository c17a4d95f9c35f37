#!/usr/bin/env bash
# Installs the meshes that the tests read and no one here wrote: the import library's test
# models (assimp-testmodels) and CGAL's demo data (libcgal-demo), whose OFF files the lists of
# ../shared/meshes came from. Only the tests need them, not the build. Packages that are already
# present are not touched; run as root (or with sudo available).
set -euo pipefail

packages=(assimp-testmodels libcgal-demo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi
