#!/usr/bin/env bash
# Checks the formatting of every C++ file (scripts/check-format.sh), then builds glamber with
# warnings as errors and runs every test: the normal build, then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then conversions that share work between two
# threads built with ThreadSanitizer. Pass --quick to skip the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-test-models.sh
scripts/check-format.sh
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B build -DGLAMBER_WERROR=ON > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${1:-}" != "--quick" ]; then
  cmake -S . -B build-sanitize -DGLAMBER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DGLAMBER_WERROR=ON \
    > /dev/null
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
  scripts/thread-check.sh
fi
