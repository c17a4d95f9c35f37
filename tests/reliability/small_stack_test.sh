#!/usr/bin/env bash
# Long sorted runs and the deepest hierarchies that the optimizer builds, converted under a
# stack of 256 KiB (`ulimit -s 256`, which also sizes the stacks of the helper threads): the
# ordering, the optimizer, the cost, the smoothing and the writer must not recurse with their
# input. Every run must end with a complete scene file.
#
#   small_stack_test.sh GLAMBER SOURCE_DIR [N]
#
# N is the length of the sorted runs (32000 when not given: 64,000 triangles, about as many
# vertices as the table holds; one triangle repeated 30 N times, which needs no more vertices).
set -uo pipefail

glamber=$(realpath "$1")
source_dir=$2
n=${3:-32000}
source "$(dirname "$0")/outcome.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each generator prints one input on standard output.
ascending_strip() {  # 2n triangles along x, in ascending order of their centroids
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) {
    printf "%d 0 0 %d 0 0 %d 1 0\n", i, i + 1, i
    printf "%d 1 0 %d 0 0 %d 1 0\n", i + 1, i + 1, i } }'
}
descending_strip() {  # the same strip from its far end
  awk -v n="$n" 'BEGIN { for (i = n - 1; i >= 0; i--) {
    printf "%d 1 0 %d 0 0 %d 1 0\n", i + 1, i + 1, i
    printf "%d 0 0 %d 0 0 %d 1 0\n", i, i + 1, i } }'
}
one_triangle_repeated() {  # 30n copies of one triangle: every key equal on every axis
  awk -v n="$n" 'BEGIN { for (i = 0; i < 30 * n; i++) print "0 0 0 1 0 0 0 1 0 0.5 0.5 0.5" }'
}
diagonal() {  # 2n triangles sorted along all three axes at once
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) {
    printf "%d %d %d %d %d %d %d %d %d\n", i, i, i, i + 1, i + 1, i + 1, i + 1, i, i
    printf "%d %d %d %d %d %d %d %d %d\n",
      i + 1, i, i, i + 1, i + 1, i + 1, i + 2, i + 1, i + 1 } }'
}
nested_gaps() {  # 2^14 triangles in clusters within clusters: the deepest trees found
  awk 'BEGIN { count = 1; p[0] = 0
    for (d = 0; d < 14; d++) {
      step = 3 ^ (13 - d)
      for (k = count - 1; k >= 0; k--) { p[2 * k + 1] = p[k] + step; p[2 * k] = p[k] }
      count *= 2
    }
    for (k = 0; k < count; k++) printf "%d 0 0 %.1f 0 0 %d 0.5 0.5\n", p[k], p[k] + 0.4, p[k] }'
}
example_mesh() {
  cat "$source_dir/examples/wuson.txt"
}

runs=0
deepest=0
inputs=(ascending_strip descending_strip one_triangle_repeated diagonal nested_gaps example_mesh)
for input in "${inputs[@]}"; do
  for options in "" "-s60"; do
    dir="$work/run"
    rm -rf "$dir"
    mkdir "$dir"
    "$input" > "$dir/in.txt"
    # shellcheck disable=SC2086  # the option set is split on purpose
    (cd "$dir" && ulimit -s 256 && exec timeout -s KILL "$run_limit" "$glamber" in.txt out.dat \
      $options > stdout 2> stderr)
    status=$?
    runs=$((runs + 1))
    expect_scene "$input ${options:-(no options)}" "$dir" out.dat
    if [ -f "$dir/out.dat" ]; then
      level=$(grep -o '^COMPOSITE { level [0-9]*' "$dir/out.dat" | awk '{ print $4 }' |
        sort -n | tail -n 1)
      [ "${level:-0}" -gt "$deepest" ] && deepest=$level
    fi
  done
done

finish "small stack: $runs runs of up to $((30 * n)) triangles," \
  "hierarchies up to $deepest levels, all complete"
