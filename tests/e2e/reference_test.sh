#!/usr/bin/env bash
# Converts a reference mesh with one option set and compares the console output and the scene
# file byte for byte with the expected ones, which were computed independently of this code.
#
#   reference_test.sh GLAMBER MESH TAG SOURCE_DIR [INPUT] [OPTION...]
#
# INPUT, when given, is the same mesh in another format: it is converted as MESH.<its extension>
# and must give the same console and scene file as the list. Any further OPTIONs (those that start
# with '-', such as a thread count) follow the option set on the command line and must change
# nothing.
# TAG is the option set: plain (none), b (-b), s60 (-s60), s30b (-s30 -b). The small meshes and
# their expected files live in SOURCE_DIR/tests/data; the large ones in the shared directory
# ($GLAMBER_SHARED_DIR or SOURCE_DIR/../shared: meshes/, as M.txt or compressed as M.txt.gz, and
# expected/), whose scene files are compared with expected/M.TAG.dat.gz where there is one, else
# known by their sha256 in expected/SHA256SUMS. Exits 77 (skipped) when the mesh is in neither
# place.
set -euo pipefail

glamber=$1
mesh=$2
tag=$3
source_dir=$4
shift 4
other_input=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  other_input=$1
  shift
fi
extra=("$@")
data="$source_dir/tests/data"

case "$tag" in
  plain) options=() ;;
  b) options=(-b) ;;
  s60) options=(-s60) ;;
  s30b) options=(-s30 -b) ;;
  *) echo "unknown option set $tag" >&2; exit 2 ;;
esac
options+=("${extra[@]}")

sums="$data/SHA256SUMS"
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
  if [ -n "$shared" ] && [ -f "$shared/meshes/$mesh.txt" ]; then
    input="$shared/meshes/$mesh.txt"
  elif [ -n "$shared" ] && [ -f "$shared/meshes/$mesh.txt.gz" ]; then
    input="$shared/meshes/$mesh.txt.gz"
  else
    echo "skipped: $mesh.txt is not available"
    exit 77
  fi
  expected_stdout="$shared/expected/$mesh.$tag.stdout"
  expected_scene=
  [ -f "$shared/expected/$mesh.$tag.dat.gz" ] && expected_scene="$shared/expected/$mesh.$tag.dat.gz"
  sums="$shared/expected/SHA256SUMS"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name="$mesh.txt"
if [ -n "$other_input" ]; then
  input=$other_input
  name="$mesh.${other_input##*.}"
fi
case "$input" in
  *.txt.gz) gunzip -c "$input" > "$work/$name" ;;
  *) cp "$input" "$work/$name" ;;
esac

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
  want=$(awk -v key="$mesh.$tag.dat" '$2 == key { print $1 }' "$sums")
  got=$(sha256sum "$scene" | cut -d' ' -f1)
  if [ -z "$want" ]; then
    echo "no sha256 for $mesh.$tag.dat in $sums"
    failed=1
  elif [ "$got" != "$want" ]; then
    echo "scene file $mesh.dat has sha256 $got, expected $want"
    failed=1
  fi
fi
exit "$failed"
