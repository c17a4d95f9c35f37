#!/usr/bin/env bash
# Inputs at the edges of float arithmetic, each converted with every option set: coordinates
# near the float limits, boxes wider than the float range, products and areas that overflow,
# subnormal coordinates, costs whose shares are inf/inf. Every run must end with a complete scene
# file in which every number is a number, and must not hang; in the sanitizer build any undefined
# behaviour ends the run with a report, which fails the test.
#
#   arithmetic_edges_test.sh GLAMBER
set -uo pipefail

glamber=$(realpath "$1")
source "$(dirname "$0")/outcome.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cases"

# The cases: "== name: what it tries", then the input's lines. Every case is a small mesh whose
# triangles are not degenerate unless the case says so.
awk -v dir="$work/cases" '
  /^== / { name = substr($2, 1, length($2) - 1); print name; next }
  { print > (dir "/" name ".txt") }' > "$work/names" << 'END_OF_CASES'
== coordinates-1e30: products of 1e60 overflow floats, the box area too
0 0 0 1e30 0 0 0 1e30 0
1e30 1e30 1e30 -1e30 1e30 1e30 1e30 -1e30 1e30
5 5 5 6 5 5 5 6 5
== beyond-the-empty-box: every coordinate beyond the empty-box values (1e37), of either sign
2e37 2e37 2e37 3e37 2e37 2e37 2e37 3e37 2e37
2e37 2e37 3e37 3e37 2e37 3e37 2e37 3e37 3e37
-2e37 -2e37 -2e37 -3e37 -2e37 -2e37 -2e37 -3e37 -2e37
== near-the-largest-float: near the largest float on one side, where max + min overflows
3.3e38 0 0 3.4e38 0 0 3.3e38 1 0
3.3e38 0 1 3.4e38 0 1 3.3e38 1 1
== largest-float: the largest float itself on every axis, and its negative
3.4028235e38 0 0 0 3.4028235e38 0 0 0 3.4028235e38
-3.4028235e38 0 0 0 -3.4028235e38 0 0 0 -3.4028235e38
== box-wider-than-floats: a box whose max - min overflows to inf
0 0 0 3e38 0 0 0 3e38 0
0 0 0 -3e38 0 0 0 -3e38 0
== cross-product-overflow: a normal of infinite length among ordinary neighbours
0 0 0 3e38 0 0 0 3e38 0
0 0 0 1 0 0 0 1 0
0 0 0 0 0 1 1 0 0
1 0 0 0 1 0 0 0 1
== area-overflow: box areas that overflow while the extents do not; shares of inf/inf
0 0 0 1e20 0 0 0 1e20 0
0 0 1e20 1e20 0 1e20 0 1e20 1e20
1 1 1 2 1 1 1 2 1
3 3 3 4 3 3 3 4 3
1e20 1e20 0 1e20 1e20 1 1e20 0 0
7 7 7 8 7 7 7 8 7
== flat-and-wide: an extent of 0 beside an extent whose square overflows
-1e25 0 0 1e25 0 0 0 1e25 0
-1e25 0 0 1e25 0 0 0 -1e25 0
1 0 0 2 0 0 1 1 0
== subnormal-corners: subnormal coordinates beside ordinary ones
1e-40 0 0 0 1 0 0 0 1
0 0 0 1e-45 1 0 1 1e-45 1
1.4e-45 1 1 1 1.4e-45 1 1 1 1.4e-45
== tiny-triangles: cross products that are subnormal or underflow, degenerate or not
0 0 0 1e-20 0 0 0 1e-20 0
0 0 0 1e-19 0 0 0 1e-19 0
0 0 0 1e-38 0 0 0 1 0
0 0 0 1 0 0 0 1 0
== only-underflowing-triangles: every triangle degenerate through underflow, an empty scene
0 0 0 1e-30 0 0 0 1e-30 0
1e-40 1e-40 1e-40 2e-40 1e-40 1e-40 1e-40 2e-40 1e-40
== colors-at-the-limits: color components at the float limits and signed zeros
0 0 0 1 0 0 0 1 0 3.4028235e38 -3.4028235e38 1.4e-45
0 0 1 1 0 1 0 1 1 -0 0 -0
0 0 2 1 0 2 0 1 2 0 -0 0
== repeated-huge: copies of one huge triangle and a tiny one: equal keys, overflowing areas
0 0 0 3e38 0 0 0 3e38 0
0 0 0 3e38 0 0 0 3e38 0
0 0 0 3e38 0 0 0 3e38 0
0 0 0 3e38 0 0 0 3e38 0
0 0 0 1e-20 0 0 0 1e-20 1e-20
== opposite-normals: corner normals that cancel but for a subnormal rest (angles above 180)
0 0 0 1 0 0 0 1 0
0 0 0 0 1 0 1 0 1e-39
END_OF_CASES

# The smoothing angles include one that overflows (taken as infinity) and the least subnormal.
option_sets=("" "-b" "-s60" "-s30 -b" "-s1e39" "-s1e-45")

runs=0
while read -r name; do
  for options in "${option_sets[@]}"; do
    dir="$work/run"
    rm -rf "$dir"
    mkdir "$dir"
    cp "$work/cases/$name.txt" "$dir/in.txt"
    # shellcheck disable=SC2086  # the option set is split on purpose
    run_glamber "$dir" in.txt out.dat $options
    runs=$((runs + 1))
    expect_scene "$name ${options:-(no options)}" "$dir" out.dat
  done
done < "$work/names"

[ "$runs" -eq $((14 * ${#option_sets[@]})) ] || fail "only $runs runs: the case table was not read"
finish "arithmetic edges: $runs runs, all sound"
