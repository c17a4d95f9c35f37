#!/usr/bin/env bash
# Installs what the fuzz targets need on a Debian machine: clang and its runtime libraries with
# libFuzzer and the sanitizers (libclang-rt-dev, or the versioned libclang-rt-14-dev where the
# unversioned package does not exist). Does nothing when clang can already link a libFuzzer
# target; run as root (or through sudo).
set -euo pipefail

# True when clang++ builds a program with libFuzzer, AddressSanitizer and UBSan.
can_build_fuzzer() {
  command -v clang++ > /dev/null || return 1
  local dir
  dir=$(mktemp -d)
  printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {' \
    '  return 0;' '}' > "$dir/probe.cc"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$dir/probe.cc" -o "$dir/probe" 2> /dev/null || ok=1
  rm -rf "$dir"
  return "$ok"
}

if can_build_fuzzer; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# The unversioned names follow the distribution's default clang; older releases only have the
# versioned runtime package.
packages=(clang)
if apt-cache show libclang-rt-dev > /dev/null 2>&1; then
  packages+=(libclang-rt-dev)
else
  packages+=(libclang-rt-14-dev)
fi
echo "Installing: ${packages[*]}"
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" > /dev/null

if ! can_build_fuzzer; then
  echo "clang++ still cannot link a libFuzzer target" >&2
  exit 1
fi
