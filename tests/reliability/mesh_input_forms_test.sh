#!/usr/bin/env bash
# The mesh readers of glamber's own, read by the binary: the same mesh with LF, CR or CR LF line
# ends gives the same scene and console in every text format; numbers that run together, indices
# that are not integers or too large to hold, STL files that are neither binary nor ascii, inputs
# that are no regular file (/dev/zero), material libraries outside the OBJ's folder, and the
# requests to a console that cannot be written.
#
#   mesh_input_forms_test.sh GLAMBER [--sanitized]
set -uo pipefail

source "$(dirname "$0")/outcome.sh"
begin_script "$@"

rippled_grid 30 > "$work/grid.txt"

# The grid in each text format, every triangle with corners of its own (white).
awk '{ printf "v %s %s %s\nv %s %s %s\nv %s %s %s\nf -3 -2 -1\n", $1, $2, $3, $4, $5, $6,
       $7, $8, $9 }' "$work/grid.txt" > "$work/grid.obj"
triangles=$(wc -l < "$work/grid.txt")
{ printf 'ply\nformat ascii 1.0\ncomment the grid\nelement vertex %d\n' $((3 * triangles))
  printf 'property float x\nproperty float y\nproperty float z\n'
  printf 'element face %d\nproperty list uchar int vertex_indices\nend_header\n' "$triangles"
  awk '{ printf "%s %s %s\n%s %s %s\n%s %s %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' \
    "$work/grid.txt"
  awk '{ printf "3 %d %d %d\n", 3 * (NR - 1), 3 * (NR - 1) + 1, 3 * (NR - 1) + 2 }' \
    "$work/grid.txt"; } > "$work/grid.ply"
{ printf 'OFF\n# the grid\n%d %d 0\n' $((3 * triangles)) "$triangles"
  awk '{ printf "%s %s %s\n%s %s %s\n%s %s %s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' \
    "$work/grid.txt"
  awk '{ printf "3 %d %d %d\n", 3 * (NR - 1), 3 * (NR - 1) + 1, 3 * (NR - 1) + 2 }' \
    "$work/grid.txt"; } > "$work/grid.off"
{ printf 'solid grid\n'
  awk '{ printf "facet normal 0 0 1\nouter loop\nvertex %s %s %s\nvertex %s %s %s\n" \
         "vertex %s %s %s\nendloop\nendfacet\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }' \
    "$work/grid.txt"
  printf 'endsolid grid\n'; } > "$work/grid.stl"

tried=0

# --- One mesh, three kinds of line ends, in each text format.
for format in obj ply off stl; do
  mkdir "$work/ref-$format"
  cp "$work/grid.$format" "$work/ref-$format/in.$format"
  run_glamber "$work/ref-$format" "in.$format" out.dat
  expect_scene "$format with LF" "$work/ref-$format" out.dat
  grep -q "Triangles = $triangles," "$work/ref-$format/stdout" ||
    fail "$format with LF: not $triangles triangles"
  for form in cr crlf; do
    fresh_dir
    case $form in
      cr) tr '\n' '\r' < "$work/grid.$format" > "$dir/in.$format" ;;
      crlf) sed 's/$/\r/' "$work/grid.$format" > "$dir/in.$format" ;;
    esac
    run_glamber "$dir" "in.$format" out.dat
    tried=$((tried + 1))
    expect_scene "$format with $form" "$dir" out.dat
    cmp -s "$dir/out.dat" "$work/ref-$format/out.dat" || fail "$format with $form: the scene differs"
    cmp -s "$dir/stdout" "$work/ref-$format/stdout" || fail "$format with $form: the console differs"
  done
done

# --- Malformed lines, as a lone CR ends them too: file, line ends, what to put in, message.
while IFS='|' read -r format ends edit message; do
  fresh_dir
  sed "$edit" "$work/grid.$format" > "$work/edited"
  if [ "$ends" = cr ]; then tr '\n' '\r' < "$work/edited" > "$dir/in.$format"
  else cp "$work/edited" "$dir/in.$format"; fi
  run_glamber "$dir" "in.$format" out.dat
  tried=$((tried + 1))
  expect_failure "$format ($ends): $edit" "$dir" "Error in input file in.$format: $message"
done << 'EOF'
obj|lf|5s/.*/v 1.5.5 0 0/|line 5: "1.5.5" is not a number
obj|cr|5s/.*/v 1 0-2 0/|line 5: "0-2" is not a number
obj|lf|8s/.*/f 1 2 3.5/|line 8: "3.5" is not a face corner (i, i/t, i//n or i/t/n)
obj|cr|8s/.*/f 1 2 99999999999999999999999/|line 8: face names vertex 99999999999999999999999 of 6
ply|lf|12s/.*/1.5.5 0 0/|vertex 1 (line 12): "1.5.5" is not a number
ply|cr|$s/.*/3 0 1 2.5/|face 1681 (line 6738): "2.5" is not an integer
ply|lf|$s/.*/3 0 1 99999999999999999999999/|face 1681 names vertex 99999999999999999999999 of 5046
off|cr|5s/.*/1-2 0 0/|vertex 1 (line 5): "1-2" is not a number
off|lf|$s/.*/3 0 1 2.5/|face 1681 (line 6731): "2.5" is not a vertex index
off|lf|3s/.*/99999999999999999999999 1 0/|OFF header claims 99999999999999999999999 vertices and 1 faces, more than the file holds
stl|lf|2s/.*/This is not a facet./|not an STL file: line 2: "This" where "facet" or "endsolid" belongs
stl|cr|3s/.*/outer space/|not an STL file: line 3: "space" where "loop" belongs
EOF

# --- Binary STL: a header that starts with "solid" and names facets decides nothing; the size
# does. Cut short, the file is neither binary nor ascii.
binary_stl() {
  perl -e 'printf "%-80s", $ARGV[0]; print pack("V", $ARGV[1])' "$1" "$triangles"
  perl -ne '@v = (split)[0 .. 8]; print pack("f<12", 0, 0, 0, @v) . "\0\0"' "$work/grid.txt"
}
mkdir "$work/ref-binary"
binary_stl "made by a binary exporter" > "$work/ref-binary/in.stl"
run_glamber "$work/ref-binary" in.stl out.dat
expect_scene "binary STL" "$work/ref-binary" out.dat
cmp -s "$work/ref-binary/out.dat" "$work/ref-stl/out.dat" || fail "binary STL: not the ascii's scene"
fresh_dir
binary_stl "solid grid, $triangles facets" > "$dir/in.stl"
run_glamber "$dir" in.stl out.dat
tried=$((tried + 1))
expect_scene "binary STL whose header starts with solid" "$dir" out.dat
cmp -s "$dir/out.dat" "$work/ref-binary/out.dat" || fail "binary STL with solid: the scene differs"
fresh_dir
binary_stl "solid grid, $triangles facets" | head -c 50000 > "$dir/in.stl"
run_glamber "$dir" in.stl out.dat
tried=$((tried + 1))
[ "$status" -eq 1 ] && last_message "$dir" | grep -q '^Error in input file in.stl: not an STL file: ' ||
  fail "binary STL cut short: status $status, $(last_message "$dir")"

# --- /dev/zero, which never ends, in each format: refused at once by its first bytes.
while IFS='|' read -r format message; do
  fresh_dir
  ln -s /dev/zero "$dir/in.$format"
  (cd "$dir" && limit_memory &&
    exec /usr/bin/time -o ../peak -f %M timeout -s KILL 60 "$glamber" "in.$format" out.dat \
    > stdout 2> stderr)
  status=$?
  tried=$((tried + 1))
  rm "$dir/in.$format"
  expect_failure "/dev/zero as .$format" "$dir" "Error in input file in.$format: $message"
  peak=$(tail -n 1 "$work/peak")
  [ "${peak:-0}" -lt 200000 ] 2> /dev/null || fail "/dev/zero as .$format: peak memory $peak KiB"
done << 'EOF'
ply|not a PLY file: it does not start with "ply"
obj|not an OBJ file: it starts with neither a statement nor a comment
off|not an OFF file: it does not start with OFF, COFF or NOFF
stl|not an STL file: it does not start with "solid", and more follows than the 84 bytes that its header's facet count needs
EOF

# --- A material library named by an absolute path is refused however the input is named.
fresh_dir
mkdir "$dir/mesh"
printf 'newmtl red\nKd 1 0 0\n' > "$work/paint.mtl"
{ printf 'mtllib %s\nusemtl red\n' "$work/paint.mtl"; cat "$work/grid.obj"; } > "$dir/mesh/x.obj"
refused="glamber: material library \"$work/paint.mtl\" is not read: it is an absolute path"
for name in x.obj ./x.obj; do
  (cd "$dir/mesh" && exec timeout -s KILL "$run_limit" "$glamber" "$name" out.dat \
    > ../stdout 2> ../stderr)
  status=$?
  tried=$((tried + 1))
  [ "$status" -eq 0 ] || fail "absolute mtllib, input $name: status $status"
  [ "$(cat "$dir/stderr")" = "$refused" ] ||
    fail "absolute mtllib, input $name: standard error: $(head -c 300 "$dir/stderr")"
  cmp -s "$dir/mesh/out.dat" "$work/ref-obj/out.dat" ||
    fail "absolute mtllib, input $name: the scene is not the white grid's"
done

# --- The requests to a console that cannot be written.
for request in --help -? --version; do
  "$glamber" "$request" > /dev/full 2> "$work/stderr"
  status=$?
  tried=$((tried + 1))
  [ "$status" -eq 1 ] || fail "$request to /dev/full: status $status"
  [ "$(wc -l < "$work/stderr")" -eq 1 ] && grep -q "standard output" "$work/stderr" ||
    fail "$request to /dev/full: standard error: $(head -c 300 "$work/stderr")"
done

finish "mesh input forms: all $tried cases as expected"
