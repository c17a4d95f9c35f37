#!/usr/bin/env bash
# The textured models' benchmark: glamber on a grid of 1,401,138 triangles with a 4096 x 4096
# PNG (bench/textured_model.py), as OBJ and as PLY, textured, white (the same file without its
# image) and with a color per vertex, each without options and with -c119, on 8 threads pinned
# to the first 8 processors (runstat -c 8), runs alternating. Prints a Markdown table of medians
# with each time's ratio to the white model of the same format, and the goals: textured at most
# 1.3x white, -c119 adding at most 0.2x. The textured OBJ's and PLY's scene files must be equal
# (cmp), the benchmark fails otherwise.
#
#   bench/textured.sh [--runs N] [--glamber BINARY] [--quads N] [--image SIZE]
#
# Without --glamber, builds glamber in Release into bench/build as bench/run.sh does. The models
# live in bench/work/textured (made once per --quads and --image).
set -euo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
command_line="bench/textured.sh"
[[ $# -gt 0 ]] && command_line+=$(printf ' %q' "$@")
runs=5
glamber=""
quads=837
image=4096
usage() { echo "usage: bench/textured.sh [--runs N] [--glamber BINARY] [--quads N] [--image SIZE]"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --glamber) glamber=${2:?--glamber needs a binary}; shift ;;
    --quads) quads=${2:?--quads needs a number}; shift ;;
    --image) image=${2:?--image needs a size}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "textured.sh: --runs needs a positive number" >&2; exit 2; }

work="$bench/work/textured"
bin="$work/bin"
models="$work/models-$quads-$image"
out="$work/out"
mkdir -p "$bin" "$out"
die() { echo "textured.sh: $*" >&2; exit 1; }

g++ -std=c++20 -O2 -Wall -Wextra -o "$bin/runstat" "$bench/runstat.cc" ||
  die "runstat does not build"
if [[ -z $glamber ]]; then
  build="$bench/build"
  { cmake -S "$root" -B "$build" -DGLAMBER_TESTS=OFF -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$build" --target glamber -j "$(nproc)"; } >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; die "glamber does not build; see $work/build.log"; }
  glamber="$build/glamber"
fi
[[ -x $glamber ]] || die "$glamber is not an executable"

if [[ ! -f $models/done ]]; then
  echo "textured.sh: writing the models into ${models#"$root"/}"
  python3 "$bench/textured_model.py" "$models" "$quads" "$image" || die "writing the models failed"
  touch "$models/done"
fi

threads=8
cpus=$threads
(($(nproc) < cpus)) && cpus=$(nproc)
# name|file|white model of the same format
rows=("textured OBJ|textured.obj|white OBJ" "colors OBJ|colors.obj|white OBJ"
      "white OBJ|white.obj|white OBJ" "textured PLY|textured.ply|white PLY"
      "colors PLY|colors.ply|white PLY" "white PLY|white.ply|white PLY")
options=("" "-c119")

load_start=$(cut -d' ' -f1 /proc/loadavg)
for f in "$models"/*; do cat "$f" >/dev/null; done
declare -A times
for ((run = 1; run <= runs; ++run)); do
  for opt in "${options[@]}"; do
    for row in "${rows[@]}"; do
      IFS='|' read -r name file _ <<<"$row"
      key="$name|$opt"
      output="$out/${name// /_}${opt}.dat"
      # A new file each run: rewriting a truncated one makes some runs pay a write-back.
      rm -f "$output"
      "$bin/runstat" -o "$work/stat" -t 600 -c "$cpus" -- "$glamber" "$models/$file" "$output" \
        "-t$threads" $opt </dev/null >"$work/stdout" 2>&1 ||
        { tail -n 5 "$work/stdout" >&2; die "$name $opt failed"; }
      read -r _ wall <"$work/stat"
      times[$key]+="$wall "
      # Only the textured scenes are compared; the others would take 250 MB each.
      [[ $name == textured* ]] || rm -f "$output"
    done
  done
  echo "textured.sh: run $run of $runs done" >&2
done
load_end=$(cut -d' ' -f1 /proc/loadavg)

for opt in "${options[@]}"; do
  cmp -s "$out/textured_OBJ$opt.dat" "$out/textured_PLY$opt.dat" ||
    die "the textured OBJ's and PLY's scenes differ${opt:+ with $opt}"
done
rm -f "$out"/*.dat

median() {
  tr ' ' '\n' | grep . | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A med
for opt in "${options[@]}"; do
  for row in "${rows[@]}"; do
    IFS='|' read -r name _ _ <<<"$row"
    med[$name|$opt]=$(echo "${times[$name|$opt]}" | median)
  done
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "missed" }'; }

source "$bench/processor_line.sh"
echo "Command: \`$command_line\`; glamber -t$threads on processors 0-$((cpus - 1)) (runstat -c $cpus)," \
  "$runs runs of each row, alternating, medians of wall time"
echo "$(processor_line)"
echo "Load average (1 min) at the start and at the end: $load_start, $load_end"
echo "Models: $(((quads) * (quads) * 2)) triangles, a ${image} x ${image} RGB PNG of" \
  "$(du -m "$models/texture.png" | cut -f1) MB; white = the same file without its image"
echo
echo "| Model | Options | Median (s) | Ratio to white, same format, no options |"
echo "|---|---|---:|---:|"
for opt in "${options[@]}"; do
  for row in "${rows[@]}"; do
    IFS='|' read -r name _ white <<<"$row"
    printf '| %s | %s | %.3f | %s |\n' "$name" "${opt:-—}" "${med[$name|$opt]}" \
      "$(ratio "${med[$name|$opt]}" "${med[$white|]}")"
  done
done
echo
echo "Scenes: textured OBJ and PLY identical (cmp), without options and with -c119"
for format in OBJ PLY; do
  r=$(ratio "${med[textured $format|]}" "${med[white $format|]}")
  rc=$(ratio "${med[textured $format|-c119]}" "${med[white $format|]}")
  added=$(awk -v a="$rc" -v b="$r" 'BEGIN { printf "%.2f", a - b }')
  echo "- $format: textured ${r}x white (goal ≤ 1.3: $(verdict "$r" 1.3)); -c119 adds" \
    "${added}x (goal ≤ 0.2: $(verdict "$added" 0.2))"
done
