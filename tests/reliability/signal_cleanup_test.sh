#!/usr/bin/env bash
# Every signal that ends a run by default, sent while the scene is written: the run removes
# what it made and then ends by that signal, so that no temporary file and no scene file of its
# own are left and an earlier file under the output's name is intact. SIGPIPE, which the run
# ignores so that a console without a reader fails its writes instead, and a signal ignored when
# the run started (as nohup does) leave the run to complete. SIGINT and SIGTERM are tried by
# e2e.interrupted_write.
#
#   signal_cleanup_test.sh GLAMBER
set -uo pipefail
set -m  # background runs keep the default dispositions of SIGINT and SIGQUIT

glamber=$(realpath "$1")
source "$(dirname "$0")/outcome.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0

source "$(dirname "$0")/../rippled_grid.sh"
# 39,204 triangles: a scene of about 7 MB.
rippled_grid 141 > "$work/grid.txt"
mkdir "$work/ref"
cp "$work/grid.txt" "$work/ref/in.txt"
run_glamber "$work/ref" in.txt out.dat
expect_scene "reference run" "$work/ref" out.dat

# signalled_run SIGNAL EARLIER [IGNORED]: a run stopped once its scene holds text, sent SIGNAL,
# then let go on; sets `status` and `left`. Returns 2 when the run was never caught writing.
# With IGNORED, the run starts with SIGNAL ignored.
signalled_run() {
  local signal=$1 earlier=$2 ignored=${3:-}
  dir="$work/run"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$work/grid.txt" "$dir/in.txt"
  [ "$earlier" = yes ] && printf 'earlier scene\n' > "$dir/out.dat"
  if [ -n "$ignored" ]; then
    (trap '' "$signal" && cd "$dir" && exec "$glamber" in.txt out.dat > stdout 2> stderr) &
  else
    (cd "$dir" && exec "$glamber" in.txt out.dat > stdout 2> stderr) &
  fi
  local pid=$! caught=0
  stop_while_writing "$pid" "$dir" && caught=1
  if [ "$caught" -eq 1 ]; then
    kill -s "$signal" "$pid"
    kill -s CONT "$pid"
  fi
  wait_after_stop "$pid"
  left=$(cd "$dir" && ls -A | grep -v -x -e in.txt -e stdout -e stderr | tr '\n' ' ')
  [ "$caught" -eq 1 ] || return 2
  return 0
}

# with_retries SIGNAL EARLIER [IGNORED]: signalled_run until the run is caught writing.
with_retries() {
  local attempt
  for attempt in 1 2 3 4 5; do
    signalled_run "$@" && return 0
  done
  fail "SIG$1 (earlier file: $2): the run was never caught writing"
  return 1
}

tried=0
for signal in HUP QUIT XFSZ USR1 USR2 ALRM VTALRM PROF; do
  for earlier in no yes; do
    name="SIG$signal (earlier file: $earlier)"
    with_retries "$signal" "$earlier" || continue
    tried=$((tried + 1))
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$expected" ] || fail "$name: status $status, expected $expected"
    if [ "$earlier" = yes ]; then
      [ "$left" = "out.dat " ] || fail "$name: left $left"
      [ "$(cat "$dir/out.dat" 2> /dev/null)" = "earlier scene" ] || fail "$name: out.dat changed"
    else
      [ -z "$left" ] || fail "$name: left $left"
    fi
  done
done

# The run goes on to its normal end.
expect_completed() {
  local name=$1
  [ "$status" -eq 0 ] || fail "$name: status $status"
  [ "$left" = "out.dat " ] || fail "$name: left $left"
  cmp -s "$dir/out.dat" "$work/ref/out.dat" || fail "$name: out.dat is not the scene"
}
for earlier in no yes; do
  with_retries PIPE "$earlier" && expect_completed "SIGPIPE (earlier file: $earlier)"
  tried=$((tried + 1))
  with_retries HUP "$earlier" ignored && expect_completed "SIGHUP ignored (earlier file: $earlier)"
  tried=$((tried + 1))
done

finish "signals: all $tried cases as expected"
