#!/usr/bin/env bash
# Converts a reference mesh with one option set and compares the console output and the scene
# file byte for byte with the expected ones, which were computed independently of this code.
#
#   reference_test.sh GLAMBER MESH TAG SOURCE_DIR [INPUT]
#
# INPUT, when given, is the same mesh in another format: it is converted as MESH.<its extension>
# and must give the same console and scene file as the list.
# TAG is the option set: plain (none), b (-b), s60 (-s60), s30b (-s30 -b). The small meshes and
# their expected files live in SOURCE_DIR/tests/data; the large ones in the shared directory
# ($GLAMBER_SHARED_DIR, or SOURCE_DIR/../shared: meshes/ and expected/), whose scene
# files are known by their sha256 in tests/data/SHA256SUMS. Exits 77 (skipped) when the mesh is
# in neither place.
set -euo pipefail

glamber=$1
mesh=$2
tag=$3
source_dir=$4
other_input=${5:-}
data="$source_dir/tests/data"

case "$tag" in
  plain) options=() ;;
  b) options=(-b) ;;
  s60) options=(-s60) ;;
  s30b) options=(-s30 -b) ;;
  *) echo "unknown option set $tag" >&2; exit 2 ;;
esac

if [ -f "$data/$mesh.txt" ]; then
  input="$data/$mesh.txt"
  expected_stdout="$data/$mesh.$tag.stdout"
  expected_scene="$data/$mesh.$tag.dat.gz"
else
  shared=
  for candidate in "${GLAMBER_SHARED_DIR:-}" "$source_dir/../shared"; do
    if [ -n "$candidate" ] && [ -d "$candidate/meshes" ] && [ -d "$candidate/expected" ]; then
      shared=$candidate
      break
    fi
  done
  if [ -z "$shared" ] || [ ! -f "$shared/meshes/$mesh.txt" ]; then
    echo "skipped: $mesh.txt is not available"
    exit 77
  fi
  input="$shared/meshes/$mesh.txt"
  expected_stdout="$shared/expected/$mesh.$tag.stdout"
  expected_scene=
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name="$mesh.txt"
if [ -n "$other_input" ]; then
  input=$other_input
  name="$mesh.${other_input##*.}"
fi
cp "$input" "$work/$name"

status=0
(cd "$work" && "$glamber" "$name" "${options[@]}" > stdout) || status=$?
failed=0
if [ "$status" -ne 0 ]; then
  echo "glamber $name ${options[*]} ended with status $status"
  failed=1
fi

# The banner's third line is the free author line.
sed '3s/.*/<author line>/' "$work/stdout" > "$work/stdout.compared"
if ! cmp -s "$work/stdout.compared" "$expected_stdout"; then
  echo "console output differs from $expected_stdout (carriage returns shown as line ends):"
  diff <(tr '\r' '\n' < "$expected_stdout") <(tr '\r' '\n' < "$work/stdout.compared") |
    head -20 || true
  failed=1
fi

scene="$work/$mesh.dat"
if [ ! -f "$scene" ]; then
  echo "no scene file $mesh.dat"
  exit 1
fi
if [ -n "$expected_scene" ]; then
  gunzip -c "$expected_scene" > "$work/expected.dat"
  if ! cmp -s "$scene" "$work/expected.dat"; then
    echo "scene file differs from $expected_scene:"
    diff "$work/expected.dat" "$scene" | head -20 || true
    failed=1
  fi
else
  want=$(awk -v key="$mesh.$tag.dat" '$2 == key { print $1 }' "$data/SHA256SUMS")
  got=$(sha256sum "$scene" | cut -d' ' -f1)
  if [ -z "$want" ]; then
    echo "no sha256 for $mesh.$tag.dat in $data/SHA256SUMS"
    failed=1
  elif [ "$got" != "$want" ]; then
    echo "scene file $mesh.dat has sha256 $got, expected $want"
    failed=1
  fi
fi
exit "$failed"
