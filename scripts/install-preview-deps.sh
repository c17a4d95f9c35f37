#!/usr/bin/env bash
# Installs what the window preview and its end-to-end test need: the SDL2 development files, a
# virtual X server, a tool that finds windows and sends keys to them, and the tools that take and
# read a screenshot. Non-interactive and idempotent: does nothing when everything is present.
set -euo pipefail

packages=(libsdl2-dev xvfb xdotool x11-apps imagemagick)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-preview-deps: all present (${packages[*]})"
  exit 0
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-preview-deps: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
  run_as_root=(sudo)
fi

echo "install-preview-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -q
"${run_as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
