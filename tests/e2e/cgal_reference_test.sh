#!/usr/bin/env bash
# Converts a mesh of the data archive of Debian's libcgal-demo in its own format (OFF) and
# compares the console and scene file with the expected ones of the same mesh as a triangle list
# (reference_test.sh), which the list in ../shared/meshes was made from.
#
#   cgal_reference_test.sh GLAMBER MESH TAG SOURCE_DIR
#
# Exits 77 (skipped) when the package or the expected files are not there.
set -euo pipefail

glamber=$1
mesh=$2
tag=$3
source_dir=$4

archive=$(dpkg -L libcgal-demo 2>/dev/null | grep '/data\.tar\.gz$' | head -n 1 || true)
if [ -z "$archive" ] || [ ! -f "$archive" ]; then
  echo "skipped: libcgal-demo is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar xzf "$archive" -C "$work" "data/meshes/$mesh.off"
status=0
bash "$(dirname "$0")/reference_test.sh" "$glamber" "$mesh" "$tag" "$source_dir" \
  "$work/data/meshes/$mesh.off" || status=$?
exit "$status"
