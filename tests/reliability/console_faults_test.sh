#!/usr/bin/env bash
# The console is part of a run. Closed standard descriptors: the run goes on as with a console
# that discards its text, and the scene file holds the scene alone. A console that cannot be
# written (a full device, a pipe without a reader, a descriptor open for reading only): the run
# fails with status 1, one line on standard error, no scene file and no temporary file, and an
# earlier file under the output's name stays as it was.
#
#   console_faults_test.sh GLAMBER
set -uo pipefail

source "$(dirname "$0")/outcome.sh"
begin_script "$@"

# 19,602 triangles: some 80 KB of console text, more than one hand-over of its buffer.
rippled_grid 100 > "$work/grid.txt"
reference_run "$work/ref"

# An empty run directory with the grid as its input.
fresh_grid_dir() {
  fresh_dir
  cp "$work/grid.txt" "$dir/in.txt"
}

# Names in DIR other than the input and the error file, on one line.
left_in() {
  (cd "$1" && ls -A | grep -v -x -e in.txt -e stderr | tr '\n' ' ')
}

tried=0

# --- Closed descriptors: 0 and 1, 1 alone, 1 and 2, all three.
for closed in "0 1" "1" "1 2" "0 1 2"; do
  for earlier in no yes; do
    fresh_grid_dir
    [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
    redirections=""
    for fd in $closed; do redirections+=" $fd>&-"; done
    (cd "$dir" && eval "exec timeout -s KILL $run_limit \"\$glamber\" in.txt out.dat $redirections")
    status=$?
    tried=$((tried + 1))
    name="descriptors $closed closed (earlier file: $earlier)"
    [ "$status" -eq 0 ] || fail "$name: status $status"
    cmp -s "$dir/out.dat" "$work/ref/out.dat" || fail "$name: out.dat is not the scene alone"
    [ "$(left_in "$dir")" = "out.dat " ] || fail "$name: left $(left_in "$dir")"
  done
done

# expect_console_failure CASE: the run that just ended failed for its console.
expect_console_failure() {
  local name=$1
  [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
  local lines
  lines=$(wc -l < "$dir/stderr")
  [ "$lines" -eq 1 ] || fail "$name: $lines lines on standard error: $(head -c 300 "$dir/stderr")"
  grep -q "standard output" "$dir/stderr" || fail "$name: the error line: $(cat "$dir/stderr")"
  if [ "$earlier" = yes ]; then
    [ "$(cat "$dir/out.dat" 2> /dev/null)" = "earlier scene" ] || fail "$name: out.dat changed"
    [ "$(left_in "$dir")" = "out.dat " ] || fail "$name: left $(left_in "$dir")"
  else
    [ -z "$(left_in "$dir")" ] || fail "$name: left $(left_in "$dir")"
  fi
}

for earlier in no yes; do
  # --- A full device.
  fresh_grid_dir
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
  (cd "$dir" && exec timeout -s KILL "$run_limit" "$glamber" in.txt out.dat > /dev/full 2> stderr)
  status=$?
  tried=$((tried + 1))
  expect_console_failure "/dev/full (earlier file: $earlier)"

  # --- A pipe whose reader is gone before the run writes: the write fails with EPIPE.
  fresh_grid_dir
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
  mkfifo "$work/pipe"
  exec {reader}<> "$work/pipe"
  exec {writer}> "$work/pipe"
  exec {reader}<&-
  (cd "$dir" && exec timeout -s KILL "$run_limit" "$glamber" in.txt out.dat >&"$writer" 2> stderr)
  status=$?
  exec {writer}>&-
  rm -f "$work/pipe"
  tried=$((tried + 1))
  expect_console_failure "pipe without a reader (earlier file: $earlier)"

  # --- A pipe whose reader stops after 10 bytes.
  fresh_grid_dir
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
  (cd "$dir" && exec timeout -s KILL "$run_limit" "$glamber" in.txt out.dat 2> stderr) |
    head -c 10 > /dev/null
  status=${PIPESTATUS[0]}
  tried=$((tried + 1))
  expect_console_failure "head -c 10 (earlier file: $earlier)"

  # --- Standard output open for reading only: every write fails with EBADF.
  fresh_grid_dir
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
  (cd "$dir" && exec timeout -s KILL "$run_limit" "$glamber" in.txt out.dat 1< in.txt 2> stderr)
  status=$?
  tried=$((tried + 1))
  expect_console_failure "read-only standard output (earlier file: $earlier)"
done

finish "console faults: all $tried cases as expected"
