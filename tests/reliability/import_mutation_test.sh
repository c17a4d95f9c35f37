#!/usr/bin/env bash
# A mutation run through the import library: small files of several of its formats (ASE, NFF,
# AC3D, SMD, Collada, glTF, binary glTF, DirectX text), made here, each mutated a number of times
# (bytes replaced, dropped, inserted or repeated; a fixed seed, so every run tries the same
# files), and glamber run on every one. Each run must end with status 0 and a scene, or status 1
# and a message as its last line; a death of glamber itself by a signal, another status or a run
# beyond its time fails the test, with the mutant kept in the message.
#
#   import_mutation_test.sh GLAMBER [MUTANTS_PER_FILE]
set -uo pipefail

glamber=$(realpath "$1")
per_file=${2:-400}
command -v python3 > /dev/null || { echo "no python3 to write the files"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A mutant that hangs the library ends at this limit, as a failure with its message.
export GLAMBER_IMPORT_LIMIT_SECONDS=4
run_limit=60

python3 - "$work" "$per_file" << 'EOF'
import base64, json, os, random, struct, sys
out, per_file = sys.argv[1], int(sys.argv[2])
corners = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
gltf = {"asset": {"version": "2.0"},
        "buffers": [{"uri": "data:application/octet-stream;base64,"
                     + base64.b64encode(corners).decode(), "byteLength": 36}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "max": [1, 1, 0], "min": [0, 0, 0]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "nodes": [{"mesh": 0, "children": [1]}, {"mesh": 0, "translation": [1, 2, 3]}],
        "scenes": [{"nodes": [0]}], "scene": 0}
glb_json = dict(gltf, buffers=[{"byteLength": 36}])
js = json.dumps(glb_json).encode()
js += b" " * (-len(js) % 4)
chunks = struct.pack("<II", len(js), 0x4E4F534A) + js + struct.pack("<II", 36, 0x004E4942) + corners
seeds = {
    "ase": "*3DSMAX_ASCIIEXPORT 200\n*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n"
           "*MATERIAL_DIFFUSE 0.5 0.2 0.1\n}\n}\n*GEOMOBJECT {\n*NODE_NAME \"a\"\n*NODE_TM {\n"
           "*TM_ROW0 1 0 0\n*TM_ROW1 0 1 0\n*TM_ROW2 0 0 1\n*TM_ROW3 0 0 0\n}\n*MESH {\n"
           "*MESH_NUMVERTEX 4\n*MESH_NUMFACES 2\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n"
           "*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n*MESH_VERTEX 3 1 1 0\n}\n"
           "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 1 B: 3 C: 2\n}\n"
           "}\n*MATERIAL_REF 0\n}\n",
    "nff": "v\nfrom 0 0 5\nat 0 0 0\nup 0 1 0\nangle 45\nhither 1\nresolution 8 8\n"
           "f 1 0.5 0.2 1 0 0 0\np 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\ns 0 0 0 1\n",
    "ac": "AC3Db\nMATERIAL \"m\" rgb 1 0.5 0.2  amb 0.2 0.2 0.2  emis 0 0 0  "
          "shi 10  trans 0\nOBJECT world\nkids 1\nOBJECT poly\nname \"q\"\nnumvert 4\n0 0 0\n"
          "1 0 0\n1 1 0\n0 1 0\nnumsurf 1\nSURF 0x10\nmat 0\nrefs 4\n0 0 0\n1 0 0\n2 0 0\n"
          "3 0 0\nkids 0\n",
    "smd": "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n"
           "triangles\nmat\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n0 0 1 0 0 0 1 0 0\nend\n",
    "dae": '<?xml version="1.0"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema"'
           ' version="1.4.1"><library_geometries><geometry id="g"><mesh>'
           '<source id="p"><float_array id="a" count="9">0 0 0 1 0 0 0 1 0</float_array>'
           '<technique_common><accessor source="#a" count="3" stride="3"><param name="X" '
           'type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
           '</accessor></technique_common></source><vertices id="v"><input semantic="POSITION"'
           ' source="#p"/></vertices><triangles count="1"><input semantic="VERTEX" source="#v"'
           ' offset="0"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>'
           '<library_visual_scenes><visual_scene id="s"><node><matrix>1 0 0 0 0 1 0 0 0 0 1 0 '
           '0 0 0 1</matrix><instance_geometry url="#g"/><node><instance_geometry url="#g"/>'
           '</node></node></visual_scene></library_visual_scenes><scene>'
           '<instance_visual_scene url="#s"/></scene></COLLADA>\n',
    "gltf": json.dumps(gltf),
    "glb": struct.pack("<III", 0x46546C67, 2, 12 + len(chunks)) + chunks,
    "x": "xof 0303txt 0032\nMesh m {\n4;\n0;0;0;,\n1;0;0;,\n1;1;0;,\n0;1;0;;\n2;\n3;0,1,2;,\n"
         "3;0,2,3;;\n}\n",
}
rng = random.Random(20270104)
alphabet = b"0123456789-.e \n{}\";:,<>/&#x\x00\xff"
for extension, text in sorted(seeds.items()):
    data = text if isinstance(text, bytes) else text.encode()
    for index in range(per_file):
        mutant = bytearray(data)
        for _ in range(rng.randint(1, 6)):
            if not mutant:
                break
            at = rng.randrange(len(mutant))
            kind = rng.randrange(5)
            if kind == 0:
                mutant[at] = rng.randrange(256)
            elif kind == 1:
                mutant[at] = rng.choice(alphabet)
            elif kind == 2:
                del mutant[at:at + rng.randint(1, 8)]
            elif kind == 3:
                mutant[at:at] = bytes([rng.choice(alphabet)]) * rng.randint(1, 4)
            else:
                span = mutant[at:at + rng.randint(1, 24)]
                mutant[at:at] = span * rng.randint(1, 6)
        folder = os.path.join(out, "%s_%03d" % (extension, index))
        os.mkdir(folder)
        with open(os.path.join(folder, "in." + extension), "wb") as f:
            f.write(mutant)
EOF
[ $? -eq 0 ] || { echo "the mutants could not be written"; exit 1; }

# run_one FOLDER: one mutant; prints a verdict line for any run that ends otherwise than allowed.
run_one() {
  local folder=$1 input status last
  input=$(cd "$folder" && ls in.*)
  (cd "$folder" && exec timeout -s KILL "$run_limit" "$glamber" "$input" out.dat > stdout 2> stderr)
  status=$?
  last=$(tr '\r' '\n' < "$folder/stdout" | awk 'NF { last = $0 } END { print last }' | sed 's/^\.*//')
  case "$status" in
    0) [ -s "$folder/out.dat" ] || echo "FAIL: $folder: status 0 without a scene" ;;
    # The library's own message may run over several lines.
    1) tr '\r' '\n' < "$folder/stdout" | sed 's/^\.*//' | grep -q '^Error in input file' ||
         echo "FAIL: $folder: status 1 ending with '$last'" ;;
    137) echo "FAIL: $folder: no end within $run_limit s" ;;
    *) echo "FAIL: $folder: status $status ($(head -c 200 "$folder/stderr"))" ;;
  esac
  [ "$status" -eq 0 ] || [ ! -e "$folder/out.dat" ] || echo "FAIL: $folder: a scene after status $status"
}
export -f run_one
export glamber run_limit

start=$SECONDS
count=$(find "$work" -mindepth 1 -maxdepth 1 -type d | wc -l)
verdicts=$(find "$work" -mindepth 1 -maxdepth 1 -type d | sort | xargs -P 4 -I{} bash -c 'run_one {}')
failures=$(printf '%s' "$verdicts" | grep -c '^FAIL' || true)
if [ "$failures" -ne 0 ]; then
  printf '%s\n' "$verdicts" | head -n 20
  # The failing mutants, for a regression case.
  printf '%s\n' "$verdicts" | sed -n 's/^FAIL: \([^:]*\):.*/\1/p' | head -n 5 | while read -r folder; do
    echo "== $(basename "$folder"): $(base64 -w0 < "$folder"/in.*)"
  done
  echo "$failures of $count mutants failed"
  exit 1
fi
echo "$count mutants read through the import library in $((SECONDS - start)) s, each ended as allowed"
