#!/usr/bin/env bash
# Runs the executor's tests, the shared normal search's, the reader's shared parsing's, the
# shared ordering's and the shared optimizer's tests, and converts inputs that take every step
# shared between threads (the parsing in pieces, the ordering beside the smoothing tables, the
# optimizer's subtrees on several threads with the writing beside them, the shared writing after
# it, in parts) with a ThreadSanitizer build, and checks that it reports
# no race and that glamber writes the same scene as the normal build in build/ (made first by
# scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B build-thread -DGLAMBER_THREAD_SANITIZE=ON -DGLAMBER_TESTS=ON -DGLAMBER_WERROR=ON \
  > /dev/null
cmake --build build-thread --target glamber parallel_test smooth_test formats_test hierarchy_test \
  writer_test mesh_test -j"$jobs" > /dev/null

# tsan_tests BINARY FILTER WHAT: runs the tests of build-thread/BINARY that FILTER selects (all
# with "*") under ThreadSanitizer; a race or a failure ends the check, naming WHAT.
tsan_tests() {
  TSAN_OPTIONS="halt_on_error=1 exitcode=66" "build-thread/$1" --gtest_brief=1 \
    --gtest_filter="$2" || {
    echo "thread-check: $3 failed under ThreadSanitizer"
    exit 1
  }
}

# The executor's own tests: every thread count, failures, nesting, background tasks.
tsan_tests parallel_test '*' "the executor's tests"
# The groups of own normals at a vertex of many triangles, grouped and summed on several threads.
tsan_tests smooth_test \
  'NormalSearch.CornerNormalsAtAnApex*:NormalSearch.PreparedOnSeveralThreads*:GroupOwnRun.Shared*' \
  "the shared normal search"
# The corner normals on two threads and in pieces, as beside the shared ordering.
tsan_tests smooth_test 'CornerNormals.TwoThreads*:CornerNormals.WorkInPieces*' \
  "the shared corner normals"
# The list reader's parsing in slices, and its shared intake, whose slices take their lines in
# themselves: blocks and slices of every size, every thread count, the table limits.
tsan_tests formats_test 'ReadTriangles.Shared*:ReadTriangles.*WhenShared' \
  "the reader's shared parsing tests"
# The first occurrences that several threads offer at once.
tsan_tests mesh_test 'FirstOccurrences.*:InsertAbsentVector.*' "the shared first occurrences"
# The mesh files read on several threads: equal positions found at once, binary faces and
# facets in blocks, the textured colors made once the images are decoded.
tsan_tests mesh_test 'FindFirstEqual.*:SharedColorIntake.*:DeferredColors.*' \
  "the shared equal positions and color intake"
tsan_tests formats_test \
  'IndexedNumbering.*:ReadStl.*SeveralThreads*:ReadPly.*InBlocks*:DeferredTexturing.*' \
  "the mesh files' shared reading"
# The formatting of the scene in parts on several threads, in the ring of ranges after the
# optimizer, and the vertex texts in runs of blocks.
tsan_tests writer_test 'SharedFormatting.*:FormattingRing.*:SceneTables.*' "the shared formatting"
# The color budget's conversion, median cut, assignment and centres on 1 to 64 threads.
tsan_tests mesh_test 'LimitColors.TheSameColors*:MedianCutSeeds.TheSameSeeds*' \
  "the shared color budget"
# The axis lists ordered on 1 to 8 threads, the three lists and their runs at the same time, and
# the queue of runs that their threads share.
tsan_tests hierarchy_test 'OrderAxisLists.*:AxisRunQueue.*' "the shared ordering"
# The optimizer's subtrees on 2 to 8 threads, with a writer's walk following them.
tsan_tests hierarchy_test 'Inputs/SharedOptimizer.*:OptimizeGroup.OneThreadOrSignedZeros*' \
  "the shared optimizer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/rippled_grid.sh
rippled_grid 100 > "$work/small.txt"  # 19,602 triangles: only the writing beside the optimizer
rippled_grid 160 > "$work/large.txt"  # 50,562 triangles: every shared step, the optimizer too
# 140,450 triangles: each window formatted in three parts; 4.3 MB, parsed in pieces.
rippled_grid 266 > "$work/wide.txt"

failures=0
runs=0
for input in small large wide; do
  for options in "" "-s60" "-b" "-s30 -b"; do
    [ "$input" = wide ] && [ "$options" = "-b" -o "$options" = "-s30 -b" ] && continue
    runs=$((runs + 1))
    read -ra opt <<< "$options"
    status=0
    TSAN_OPTIONS="halt_on_error=1 exitcode=66" build-thread/glamber "$work/$input.txt" \
      "$work/checked.dat" "${opt[@]}" > "$work/log" 2>&1 || status=$?
    build/glamber "$work/$input.txt" "$work/normal.dat" "${opt[@]}" > /dev/null
    if [ "$status" != 0 ]; then
      echo "thread-check: $input $options: status $status"
      grep -A 30 "WARNING: ThreadSanitizer" "$work/log" | head -n 60 || tail -n 20 "$work/log"
      failures=$((failures + 1))
    elif ! cmp -s "$work/checked.dat" "$work/normal.dat"; then
      echo "thread-check: $input $options: the scene differs from the normal build's"
      failures=$((failures + 1))
    fi
  done
done
if [ "$failures" != 0 ]; then
  echo "thread-check: $failures of $runs runs failed"
  exit 1
fi
echo "thread-check: $runs runs without a race, each scene the same as the normal build's"
