#!/usr/bin/env bash
# Builds glamber as a release and makes its Debian package, build-package/glamber_<version>_<arch>.deb
# (the binary, the compressed manual page, README, copyright and changelog), then checks it with
# lintian. Install it with: sudo apt install ./build-package/glamber_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DGLAMBER_TESTS=OFF > /dev/null
cmake --build build-package -j"$jobs"
rm -f build-package/glamber_*.deb
(cd build-package && cpack -G DEB > /dev/null)
deb=$(ls build-package/glamber_*.deb)
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "Package: $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
