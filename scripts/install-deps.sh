#!/usr/bin/env bash
# Installs what building and testing glamber needs on a Debian machine: the compiler and CMake,
# GoogleTest, libpng (the picture files of -i, and PNG textures), libjpeg-turbo and stb_image
# (JPEG and the other texture images), the time tool, the import library for mesh
# formats without a reader of their own (libassimp-dev; found by its CMake package, and a build
# without it still reads the list, PLY, OBJ, STL and OFF), the tools that make and check the
# Debian package (dpkg-shlibdeps, file, lintian), clang-format 14 (the version whose formatting
# scripts/check-format.sh checks: another may format differently), then the preview's packages
# (SDL2, Xvfb, xdotool, screenshot tools: scripts/install-preview-deps.sh). Packages that are
# already present are not touched; run as root (or with sudo available).
set -euo pipefail
cd "$(dirname "$0")"
. ./install-missing.sh

packages=(g++ cmake make libgtest-dev libpng-dev libjpeg62-turbo-dev libstb-dev time libassimp-dev dpkg-dev file lintian
  clang-format-14)
install_missing "${packages[@]}"
./install-preview-deps.sh > /dev/null
