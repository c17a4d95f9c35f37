#!/usr/bin/env bash
# The mesh formats' benchmark: glamber reading one mesh as binary PLY, ascii PLY, OFF, OBJ and
# binary STL, side by side with glamber and the I/O floor (bench/floor.cc) on the triangle list of
# the same mesh, runs alternating. Prints, for each thread count, a table of medians and ratios
# (wall time, peak memory).
#
#   bench/formats.sh [--runs N] [--subdivide N] [--meshes DIR] [--threads LIST]
#
# --threads: the thread counts to measure, comma-separated (default 8,15). A run with N threads
# is pinned to the first N processors that the benchmark may use (runstat -c N) and given -tN;
# the thread counts alternate run by run with the rows.
# The mesh is DIR/elephant.txt (default ../shared/meshes beside the repository), cut into four
# --subdivide times (formats_mesh.py; 2 gives the elephant x16 of 1,422,848 triangles, 0 the
# elephant itself). Every format's scene file must equal the list's (the STL's that of the list
# without colors, as STL carries none); the benchmark fails otherwise. Builds and inputs live in
# bench/work-formats.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/processor_line.sh"

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
runs=9
steps=0
meshes="$root/../shared/meshes"
thread_list=8,15
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --subdivide) steps=${2:?--subdivide needs a number}; shift ;;
    --meshes) meshes=${2:?--meshes needs a directory}; shift ;;
    --threads) thread_list=${2:?--threads needs a list}; shift ;;
    *) echo "usage: bench/formats.sh [--runs N] [--subdivide N] [--meshes DIR] [--threads LIST]" >&2
       exit 2 ;;
  esac
  shift
done

work="$bench/work-formats"
bin="$work/bin"
inputs="$work/inputs-x$steps"
out="$work/out"
mkdir -p "$bin" "$inputs" "$out"
die() { echo "formats.sh: $*" >&2; exit 1; }

cxxflags=(-std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off)
g++ "${cxxflags[@]}" -static-libstdc++ -static-libgcc -o "$bin/floor" "$bench/floor.cc" ||
  die "the floor does not build"
g++ "${cxxflags[@]}" -o "$bin/runstat" "$bench/runstat.cc" || die "runstat does not build"
build="$work/build"
{ cmake -S "$root" -B "$build" -DGLAMBER_TESTS=OFF -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target glamber -j "$(nproc)"; } > "$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; die "glamber does not build"; }
glamber="$build/glamber"

[[ -f "$meshes/elephant.txt" ]] || die "$meshes/elephant.txt not found (see --meshes)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if [[ ! -f "$inputs/done" || ! -f "$inputs/mesh.off" ]]; then
  python3 "$bench/formats_mesh.py" --subdivide "$steps" "$meshes/elephant.txt" "$inputs" ||
    die "writing the formats failed"
  touch "$inputs/done"
fi

# name|program|input|scene to compare with
rows=("list|glamber|mesh.txt|" "floor on the list|floor|mesh.txt|"
      "binary PLY|glamber|mesh.ply|list" "ascii PLY|glamber|mesh_ascii.ply|list"
      "OFF|glamber|mesh.off|list" "OBJ|glamber|mesh.obj|list"
      "binary STL|glamber|mesh.stl|white list"
      "white list|glamber|mesh_white.txt|")

IFS=',' read -r -a thread_counts <<< "$thread_list"
for threads in "${thread_counts[@]}"; do
  [[ $threads =~ ^[1-9][0-9]*$ ]] || die "--threads: \"$threads\" is not a thread count"
done

declare -A times peaks
for ((run = 1; run <= runs; ++run)); do
  for threads in "${thread_counts[@]}"; do
    for row in "${rows[@]}"; do
      IFS='|' read -r name program input _ <<< "$row"
      output="$out/$(echo "$name" | tr ' ' '_')-t$threads.dat"
      rm -f "$output"
      if [[ $program == floor ]]; then
        command=("$bin/floor" "$inputs/$input" "$output")
      else
        command=("$glamber" "-t$threads" "$inputs/$input" "$output")
      fi
      "$bin/runstat" -o "$work/stat" -t 600 -c "$threads" -- "${command[@]}" < /dev/null \
        > "$work/stdout" 2>&1 || { tail -n 5 "$work/stdout" >&2; die "$name failed"; }
      read -r peak wall < "$work/stat"
      times[$name/$threads]+="$wall "
      peaks[$name/$threads]+="$peak "
    done
  done
done

for threads in "${thread_counts[@]}"; do
  for row in "${rows[@]}"; do
    IFS='|' read -r name _ _ compare <<< "$row"
    scene() { echo "$out/$(echo "$1" | tr ' ' '_')-t$threads.dat"; }
    if [[ -n $compare ]] && ! cmp -s "$(scene "$name")" "$(scene "$compare")"; then
      die "the scene file of $name differs from that of the $compare (-t$threads)"
    fi
    if [[ $name != floor* ]] && ! cmp -s "$(scene "$name")" \
        "$out/$(echo "$name" | tr ' ' '_')-t${thread_counts[0]}.dat"; then
      die "the scene file of $name differs between -t$threads and -t${thread_counts[0]}"
    fi
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
triangles=$(wc -l < "$inputs/mesh.txt")
processor_line
echo "Load before the runs: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
for threads in "${thread_counts[@]}"; do
  echo
  echo "elephant x$((4 ** steps)): $triangles triangles, -t$threads on $threads processors (runstat -c)," \
    "$runs runs of each, medians"
  printf '%-18s %10s %9s %9s %10s %9s %12s\n' "input" "size MB" "wall s" "/list" "/floor" \
    "peak MB" "peak-size MB"
  list_time=$(echo "${times[list/$threads]}" | median)
  floor_time=$(echo "${times[floor on the list/$threads]}" | median)
  for row in "${rows[@]}"; do
    IFS='|' read -r name _ input _ <<< "$row"
    t=$(echo "${times[$name/$threads]}" | median)
    p=$(echo "${peaks[$name/$threads]}" | median)
    size=$(stat -c %s "$inputs/$input")
    awk -v n="$name" -v s="$size" -v t="$t" -v l="$list_time" -v f="$floor_time" -v p="$p" 'BEGIN {
      printf "%-18s %10.1f %9.3f %9.2f %10.2f %9.1f %12.1f\n", n, s / 1e6, t, t / l, t / f,
             p / 1024, p / 1024 - s / 1e6 }'
  done
done
