#!/usr/bin/env bash
# Inputs that cannot be read, or stop existing: the message, the exit status and what is left on
# disk. An input that "vanishes" means here what it can mean on Linux:
#   - its name is gone before the run opens it (a dangling link): it cannot be opened;
#   - its name is removed while the run reads it (a regular file deleted at some moment during
#     the run, a pipe unlinked half-way): an open file stays readable to its end, so the run must
#     complete with exactly the scene that the whole input gives, or, deleted before it was
#     opened, report that it cannot be opened;
#   - its writer stops in the middle of a line (a pipe closed early): the cut line is malformed;
#   - reading it fails (an I/O error, made here by reading the run's own memory from address 0
#     through /proc/self/mem): "Error reading input file".
# Inputs without read permission are tried by unreadable_input_test.sh.
#
#   input_faults_test.sh GLAMBER
set -uo pipefail

source "$(dirname "$0")/outcome.sh"
begin_script "$@"

# A rippled grid of 100 x 100 vertices: 19,602 triangles, about 500 KiB of input.
rippled_grid 100 > "$work/grid.txt"
grid_lines=$(wc -l < "$work/grid.txt")

# The scene and console of the whole grid, read from a regular file.
reference_run "$work/reference"

# Same scene and console as the reference run.
expect_reference() {
  local name=$1
  expect_scene "$name" "$dir" out.dat
  cmp -s "$dir/out.dat" "$work/reference/out.dat" ||
    fail "$name: the scene differs from the whole input's"
  cmp -s "$dir/stdout" "$work/reference/stdout" ||
    fail "$name: the console differs from the whole input's"
}

ran=0

# --- A read error: "Error reading input file", and an earlier scene file of the name intact.
fresh_dir
ln -s /proc/self/mem "$dir/in.txt"
printf 'earlier scene\n' > "$dir/out.dat"
run_glamber "$dir" in.txt out.dat
ran=$((ran + 1))
if [ "$status" -eq 1 ] && [ "$(last_message "$dir")" = "Error reading input file in.txt" ]; then
  [ "$(cat "$dir/out.dat")" = "earlier scene" ] || fail "read error: the earlier scene file changed"
else
  fail "read error: status $status, last line '$(last_message "$dir")'"
fi
fresh_dir
ln -s /proc/self/mem "$dir/in.txt"
run_glamber "$dir" in.txt out.dat
expect_failure "read error" "$dir" "Error reading input file in.txt"

# --- Gone before it is opened: a dangling link.
fresh_dir
ln -s "$dir/removed.txt" "$dir/in.txt"
run_glamber "$dir" in.txt out.dat
ran=$((ran + 1))
expect_failure "dangling link" "$dir" "Error opening input file in.txt"

# --- A pipe whose name is removed half-way through the input: the whole input is still read.
fresh_dir
mkfifo "$dir/in.txt"
run_glamber "$dir" in.txt out.dat &
pid=$!
{
  head -n $((grid_lines / 2)) "$work/grid.txt"
  rm "$dir/in.txt"
  tail -n +$((grid_lines / 2 + 1)) "$work/grid.txt"
} > "$dir/in.txt"
wait "$pid"
status=$?
ran=$((ran + 1))
expect_reference "pipe unlinked while read"

# --- A pipe whose writer stops in the middle of a line: that line is malformed.
fresh_dir
mkfifo "$dir/in.txt"
run_glamber "$dir" in.txt out.dat &
pid=$!
{
  head -n 1000 "$work/grid.txt"
  printf '3 4 5 6 7'
} > "$dir/in.txt"
wait "$pid"
status=$?
rm -f "$dir/in.txt"
ran=$((ran + 1))
expect_failure "pipe cut mid-line" "$dir" "Error in input file, line #1001"

# --- A regular file deleted at some moment of the run (spread from before the open to after the
# end): either it could not be opened, or the whole input was read.
before_open=0
for delay in 0 0.005 0.01 0.02 0.05 0.1 0.2 0.5; do
  fresh_dir
  cp "$work/grid.txt" "$dir/in.txt"
  run_glamber "$dir" in.txt out.dat &
  pid=$!
  sleep "$delay"
  rm -f "$dir/in.txt"
  wait "$pid"
  status=$?
  ran=$((ran + 1))
  if [ "$status" -eq 1 ] && [ "$(last_message "$dir")" = "Error opening input file in.txt" ]; then
    expect_failure "deleted after ${delay}s" "$dir" "Error opening input file in.txt"
    before_open=$((before_open + 1))
  else
    expect_reference "deleted after ${delay}s"
  fi
done
echo "a regular file deleted during the run: $before_open of 8 deletions came before the open"

finish "input faults: $ran runs, all as expected"
