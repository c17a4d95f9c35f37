#!/usr/bin/env bash
# SIGTERM or SIGINT while a large scene file is being written: the run dies of the signal, no
# temporary file is left, an earlier scene file of the same name is intact, and a scene file that
# the run itself created is gone.
#
#   interrupt_test.sh GLAMBER [SIDE]
#
# SIDE is the number of grid vertices along each side of the input (230 when not given: 104,882
# triangles); a slow build needs fewer for the same time spent writing.
set -uo pipefail
set -m  # background jobs keep the default SIGINT disposition

glamber=$1
side=${2:-230}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A rippled grid of SIDE x SIDE vertices: 2 (SIDE - 1)^2 triangles, about 175 bytes of scene each.
source "$(dirname "$0")/../rippled_grid.sh"
rippled_grid "$side" > "$work/grid.txt"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# One interrupted run in a fresh directory; returns 2 when the signal came too late to test.
interrupted_run() {
  local signal=$1 earlier=$2 run=$3
  rm -rf "$run"
  mkdir "$run"
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$run/out.dat"
  (cd "$run" && exec "$glamber" ../grid.txt out.dat > ../stdout.$signal.$earlier) &
  local pid=$! caught=0 temp
  # Wait until the scene is being written: its temporary file holds text.
  while kill -0 "$pid" 2> /dev/null; do
    for temp in "$run"/.glamber-*; do
      if [ -s "$temp" ]; then
        caught=1
        break 2
      fi
    done
  done
  if [ "$caught" -eq 1 ]; then
    kill -s "$signal" "$pid"
  fi
  wait "$pid"
  local status=$?
  if [ "$caught" -eq 0 ]; then
    return 2
  fi
  local expected_status=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected_status" ] ||
    fail "SIG$signal (earlier file: $earlier): status $status, expected $expected_status"
  local left
  left=$(cd "$run" && ls -A | tr '\n' ' ')
  if [ "$earlier" = yes ]; then
    [ "$left" = "out.dat " ] || fail "SIG$signal (earlier file: yes): left behind: $left"
    [ "$(cat "$run/out.dat" 2> /dev/null)" = "earlier scene" ] ||
      fail "SIG$signal: the earlier out.dat was changed"
  else
    [ -z "$left" ] || fail "SIG$signal (earlier file: no): left behind: $left"
  fi
  return 0
}

for signal in TERM INT; do
  for earlier in yes no; do
    tested=0
    for attempt in 1 2 3; do
      if interrupted_run "$signal" "$earlier" "$work/run"; then
        tested=1
        break
      fi
    done
    [ "$tested" -eq 1 ] || fail "SIG$signal (earlier file: $earlier): the write was never caught"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "interrupted writes: all clean"
