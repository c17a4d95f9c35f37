#!/usr/bin/env bash
# Installs the meshes that the tests read and no one here wrote: the import library's test
# models (assimp-testmodels) and CGAL's demo data (libcgal-demo), whose OFF files the lists of
# ../shared/meshes came from. Only the tests need them, not the build. Packages that are already
# present are not touched; run as root (or with sudo available).
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"

packages=(assimp-testmodels libcgal-demo)
install_missing "${packages[@]}"
