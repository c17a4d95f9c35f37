#!/usr/bin/env bash
# Small hostile files read through the import library, each made here: files that crash the
# library, run it for ever or make it take gigabytes, and files that name files outside their
# folder (an absolute path, a climb, a link out) or a FIFO. Each run must end with status 1, the
# console complete up to the message, nothing written and an earlier scene of the name intact;
# a refused file is named on standard error. Files that name what they may (a file beside them,
# a data: URI) still convert.
#
#   import_hostile_test.sh GLAMBER [--sanitized]
#
# With --sanitized (a sanitizer build, whose child has no address space limit) the resident sizes
# are not checked.
set -uo pipefail

glamber=$(realpath "$1")
sanitized=${2:-}
source "$(dirname "$0")/outcome.sh"
command -v python3 > /dev/null || { echo "no python3 to write the files"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A hang is found within seconds rather than the minute a small file gets.
run_limit=40
export GLAMBER_IMPORT_LIMIT_SECONDS=3

make_files() {
  python3 - "$1" << 'EOF'
import base64, json, os, struct, sys
out = sys.argv[1]
def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
write("face.ase", "*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n*NODE_NAME \"a\"\n*MESH {\n"
      "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n"
      "*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n*MESH_FACE_LIST {\n"
      "*MESH_FACE 0: A: 0 B: 1 C: 99999\n}\n}\n}\n")
write("empty_polygon.nff", "f 1 1 1 0 0 0 0\np 0\np 3\n0 0 0\n1 0 0\n0 1 0\n")
write("surfaces.ac", "AC3Db\nMATERIAL \"\" rgb 1 1 1  amb 0.2 0.2 0.2  emis 0 0 0  "
      "shi 10  trans 0\nOBJECT world\nkids 1\nOBJECT poly\nnumvert 3\n"
      "0 0 0\n1 0 0\n0 1 0\nnumsurf 10x10\nSURF 0x10\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
      "kids 0\n")
write("hang.smd", b'version 1\nnodes\x000 "root" -1\nend\n')
# Found by a mutation run: the library asked for some 12 GB, then failed with std::bad_alloc.
write("gigabytes.smd", b'version 1\nnodes\n0 "root" -1\n1 "b" 0\nend\nskeleton\ntime 0\n'
      b'0 040 0 0 0 0\n1 1 0 0 0 0 0\ntime 1\n0 0 0 0 0 0 0\nend\ntriangles\nmat.bmp\n'
      b'0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nmat.bmp\n'
      b'1 0 0 0 0 0 1 0 0 2 0 0.5 1 0.5\n1 1 0 0 0 0 1 0 0\n1 0 1 0 0 0 10 0\n\x0cnd\n')
n = 20000
write("deep.gltf", json.dumps({"asset": {"version": "2.0"}, "scene": 0,
                               "scenes": [{"nodes": [0]}],
                               "nodes": [{"children": [i + 1]} for i in range(n - 1)] + [{}]}))
write("deep.dae", '<?xml version="1.0"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/'
      'COLLADASchema" version="1.4.1"><library_visual_scenes><visual_scene id="s">'
      + "<node>" * n + "</node>" * n + '</visual_scene></library_visual_scenes><scene>'
      '<instance_visual_scene url="#s"/></scene></COLLADA>\n')
# A binary glTF whose JSON chunk claims 0xFFFFFFF0 bytes.
body = struct.pack("<II", 0xFFFFFFF0, 0x4E4F534A) + b'{"asset":{"version":"2.0"}}  '
glb = struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body
write("huge_chunk.glb", glb + b" " * (444 - len(glb)))
# Entities that each hold ten of the one before.
entities = '<!ENTITY a0 "' + "x" * 64 + '">\n' + "".join(
    '<!ENTITY a%d "%s">\n' % (i, ("&a%d;" % (i - 1)) * 10) for i in range(1, 12))
write("entities.dae", '<?xml version="1.0"?>\n<!DOCTYPE COLLADA [\n' + entities + ']>\n'
      '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
      '<asset><contributor><author>&a11;</author></contributor></asset></COLLADA>\n')
# Vertex and face counts of 900,000,000 in front of one vertex: the library makes room for them.
write("huge_counts.ase", "*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n*MESH {\n"
      "*MESH_NUMVERTEX 900000000\n*MESH_NUMFACES 900000000\n*MESH_VERTEX_LIST {\n"
      "*MESH_VERTEX 0 0 0 0\n}\n}\n}\n")
corners = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
def triangle_gltf(uri):
    return json.dumps({
        "asset": {"version": "2.0"}, "buffers": [{"uri": uri, "byteLength": 36}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "max": [1, 1, 0], "min": [0, 0, 0]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})
write("absolute.gltf", triangle_gltf("/etc/passwd"))
write("climb.gltf", triangle_gltf("../../../../../../etc/passwd"))
write("link_out.gltf", triangle_gltf("link_out.bin"))
write("fifo.gltf", triangle_gltf("fifo.bin"))
write("beside.gltf", triangle_gltf("beside.bin"))
write("beside.bin", corners)
write("data_uri.gltf", triangle_gltf("data:application/octet-stream;base64,"
                                     + base64.b64encode(corners).decode()))
EOF
}
mkdir "$work/files"
make_files "$work/files" || { echo "the files could not be written"; exit 1; }
if (cd "$work/files" && "$glamber" beside.gltf /dev/null 2>&1 | grep -q "without the import library"); then
  echo "this glamber has no import library"
  exit 77
fi

# hostile CASE FILE MESSAGE [NAMED]: FILE, copied as in.EXT into a fresh directory beside an
# earlier scene, fails with "Error in input file in.EXT: MESSAGE"; the earlier scene stays; with
# NAMED, standard error names the refused file NAMED, else it is empty.
hostile() {
  local name=$1 file=$2 message=$3 named=${4:-}
  fresh_dir
  cp "$work/files/$file" "$dir/in.${file##*.}"
  case "$file" in
    link_out.gltf) ln -s /etc/passwd "$dir/link_out.bin" ;;
    fifo.gltf) mkfifo "$dir/fifo.bin" ;;
  esac
  printf 'earlier scene\n' > "$dir/out.dat"
  local start=$SECONDS
  run_glamber "$dir" "in.${file##*.}" out.dat
  local took=$((SECONDS - start))
  local expected="Error in input file in.${file##*.}: $message"
  if [ "$status" -ne 1 ] || [ "$(last_message "$dir")" != "$expected" ]; then
    fail "$name: status $status, last line '$(last_message "$dir")', expected '$expected'"
  fi
  [ "$(cat "$dir/out.dat")" = "earlier scene" ] || fail "$name: the earlier scene changed"
  [ "$took" -le 20 ] || fail "$name: took $took s"
  if [ -n "$named" ]; then
    grep -q -F "open $named: only regular files inside the input file's folder are read" \
      "$dir/stderr" || fail "$name: $named not named on stderr: $(head -c 300 "$dir/stderr")"
    [ "$(sort "$dir/stderr" | uniq -d)" = "" ] || fail "$name: a name printed twice"
  else
    [ ! -s "$dir/stderr" ] || fail "$name: printed on stderr: $(head -c 300 "$dir/stderr")"
  fi
  rm -f "$dir/out.dat" "$dir/link_out.bin" "$dir/fifo.bin"
  [ -z "$(stray_files "$dir" "")" ] || fail "$name: left $(stray_files "$dir" "")"
}

failed="the import library failed"
hostile "face naming vertex 99999 of 3" face.ase "$failed (crashed with signal 11)"
hostile "NFF polygon of no corners" empty_polygon.nff "$failed (crashed with signal 6)"
hostile "AC3D numsurf 10x10" surfaces.ac "$failed (crashed with signal 6)"
hostile "glTF of 20,000 nested nodes" deep.gltf "$failed (crashed with signal 11)"
hostile "Collada of 20,000 nested nodes" deep.dae "$failed (crashed with signal 11)"
hostile "SMD that never ends" hang.smd "$failed (took more than 3 s)"
hostile "glTF buffer /etc/passwd" absolute.gltf \
  'GLTF: could not open referenced file "/etc/passwd"' /etc/passwd
hostile "glTF buffer ../../../../../../etc/passwd" climb.gltf \
  'GLTF: could not open referenced file "../../../../../../etc/passwd"' \
  ../../../../../../etc/passwd
hostile "glTF buffer linked to /etc/passwd" link_out.gltf \
  'GLTF: could not open referenced file "link_out.bin"' link_out.bin
hostile "glTF buffer that is a FIFO" fifo.gltf \
  'GLTF: could not open referenced file "fifo.bin"' fifo.bin

# glamber ended by a signal while its child hangs: the child ends with it (it is killed when its
# parent ends), SIGTERM and SIGKILL alike.
for signal in TERM KILL; do
  fresh_dir
  cp "$work/files/hang.smd" "$dir/in.smd"
  (cd "$dir" && GLAMBER_IMPORT_LIMIT_SECONDS=60 exec "$glamber" in.smd out.dat > stdout 2> stderr) &
  parent=$!
  child=""
  for tries in $(seq 1 200); do
    child=$(pgrep -P "$parent" | head -n 1)
    [ -n "$child" ] && break
    sleep 0.05
  done
  if [ -z "$child" ]; then
    fail "SIG$signal: no child of glamber seen"
    kill -KILL "$parent" 2> /dev/null
    wait "$parent" 2> /dev/null
    continue
  fi
  kill -s "$signal" "$parent"
  wait "$parent" 2> /dev/null
  # Gone, or a zombie left to init to reap: not running.
  for tries in $(seq 1 100); do
    state=$(awk '{ print $3 }' "/proc/$child/stat" 2> /dev/null)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.05
  done
  if [ -n "$state" ] && [ "$state" != Z ]; then
    fail "SIG$signal: the child $child still runs (state $state)"
    kill -KILL "$child" 2> /dev/null
  fi
done

# memory_bound CASE FILE MESSAGE: fails as `hostile` says, its largest resident size (the time
# tool's, of glamber and the child alike) under 1.5 GB.
memory_bound() {
  local name=$1 file=$2 message=$3
  if ! [ -x /usr/bin/time ] || [ "$sanitized" = --sanitized ]; then
    echo "skipped $name: no /usr/bin/time, or a sanitizer build"
    return
  fi
  fresh_dir
  cp "$work/files/$file" "$dir/in.${file##*.}"
  (cd "$dir" && exec /usr/bin/time -o time.txt -f '%M' timeout -s KILL "$run_limit" "$glamber" \
    "in.${file##*.}" out.dat > stdout 2> stderr)
  status=$?
  local kilobytes
  kilobytes=$(tail -n 1 "$dir/time.txt")
  [ "$kilobytes" -lt 1500000 ] || fail "$name: $kilobytes KB resident"
  [ "$status" -eq 1 ] && [ "$(last_message "$dir")" = "Error in input file in.${file##*.}: $message" ] ||
    fail "$name: status $status, last line '$(last_message "$dir")'"
}
memory_bound "ASE counts of 900,000,000" huge_counts.ase \
  "the import library failed (used more than 1024 MB)"
memory_bound "SMD of 260 bytes asking for gigabytes" gigabytes.smd \
  "the import library failed (used more than 1024 MB)"
memory_bound "GLB chunk of 0xFFFFFFF0 bytes" huge_chunk.glb \
  'No suitable reader found for the file format of file "in.glb".'
memory_bound "Collada entities" entities.dae \
  "Collada: File came out empty. Something is wrong here."

# Files that name only what they may convert, with nothing on stderr.
for file in beside.gltf data_uri.gltf; do
  fresh_dir
  cp "$work/files/$file" "$dir/in.gltf"
  [ "$file" = beside.gltf ] && cp "$work/files/beside.bin" "$dir/"
  run_glamber "$dir" in.gltf out.dat
  rm -f "$dir/beside.bin"
  expect_scene "$file" "$dir" out.dat
  grep -q "^Triangles = 1," "$dir/stdout" || fail "$file: not one triangle"
done

finish "import library: hostile files contained"
