#!/usr/bin/env bash
# Builds glamber and converts the bundled example mesh into build/example/wuson.dat.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target glamber
mkdir -p build/example
cp examples/wuson.txt build/example/
cd build/example
../glamber wuson.txt wuson.dat "$@"
echo "Scene file: $(pwd)/wuson.dat"
