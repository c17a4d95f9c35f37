# Shared by the reliability tests (sourced, not run): one run of the binary in a directory of
# its own, and the check of its outcome. A run must end either with status 0 and a complete
# scene file whose every number is a number, or with status 1, the expected message as the last
# line of the console and no scene file, never anything else; and it must never hang.

# begin_script GLAMBER [--sanitized]: what every test script starts with: the binary's full path
# in `glamber`, the second argument in `sanitized`, a work folder `work` removed at the end, and
# rippled_grid (tests/rippled_grid.sh) at hand.
begin_script() {
  glamber=$(realpath "$1")
  sanitized=${2:-}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  source "$(dirname "${BASH_SOURCE[0]}")/../rippled_grid.sh"
}

# limit_memory: without --sanitized, holds the address space of what follows to 4 GB, so that a
# reader that keeps an endless input cannot take the machine's memory (the sanitizers reserve
# more than that).
limit_memory() { [ "$sanitized" = --sanitized ] || ulimit -v 4000000; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Seconds one run may take before it counts as hung (the sanitizer build is several times
# slower than the ordinary one; the largest inputs of these tests take a few seconds there).
run_limit=${RUN_LIMIT:-120}

# run_glamber DIR ARGS...: runs the binary inside DIR with console and errors in DIR/stdout and
# DIR/stderr (which the checks do not count as left by the run), sets `status` and returns it (so
# that `wait` gives it for a run in the background).
run_glamber() {
  local dir=$1
  shift
  (cd "$dir" && exec timeout -s KILL "$run_limit" "$glamber" "$@" > stdout 2> stderr)
  status=$?
  return "$status"
}

# The console's last line that is not empty, after the last carriage return and without the
# progress dots that may stand before a message.
last_message() {
  tr '\r' '\n' < "$1/stdout" | awk 'NF { last = $0 } END { print last }' | sed 's/^\.*//'
}

# Files in DIR other than the inputs (in*), the console (stdout, stderr) and SCENE.
stray_files() {
  local dir=$1 scene=$2
  (cd "$dir" && ls -A | grep -v -x -e stdout -e stderr -e "$scene" -e 'in.*' | tr '\n' ' ')
}

# expect_scene CASE DIR SCENE: the run that just ended completed and wrote a sound scene file.
expect_scene() {
  local name=$1 dir=$2 scene=$3
  if [ "$status" -ne 0 ]; then
    if [ "$status" -eq 1 ]; then
      fail "$name: status 1: $(last_message "$dir")"
    elif [ "$status" -eq 137 ]; then
      fail "$name: no end within $run_limit s (killed)"
    else
      fail "$name: status $status: $(head -c 400 "$dir/stderr")"
    fi
    return
  fi
  local strays
  strays=$(stray_files "$dir" "$scene")
  [ -z "$strays" ] || fail "$name: files left beside the scene: $strays"
  if [ ! -f "$dir/$scene" ]; then
    fail "$name: status 0 without a scene file"
    return
  fi
  [ "$(head -n 1 "$dir/$scene")" = "DECLARE Ellipsoid = QUADRIC" ] ||
    fail "$name: the scene file does not start with its header"
  [ "$(tail -c 26 "$dir/$scene")" = "END_COMPOSITE { level 1 }" ] ||
    fail "$name: the scene file does not end with the root's close"
  # printf prints a float that is not a number as nan or inf: no ray tracer reads those.
  local bad
  bad=$(grep -n -m 3 -E 'nan|inf' "$dir/$scene" | cut -c 1-160)
  [ -z "$bad" ] || fail "$name: numbers that are not numbers in the scene: $bad"
  local index
  index=$(last_message "$dir")
  [[ "$index" =~ ^Bounding\ index\ =\ [0-9]+\.[0-9][0-9]$ ]] ||
    fail "$name: the summary ends with '$index'"
  [ ! -s "$dir/stderr" ] || fail "$name: printed on stderr: $(head -c 300 "$dir/stderr")"
}

# expect_failure CASE DIR MESSAGE: the run that just ended failed with MESSAGE as its last line
# and left nothing but its inputs.
expect_failure() {
  local name=$1 dir=$2 message=$3
  if [ "$status" -ne 1 ]; then
    fail "$name: status $status, expected 1 with '$message':" \
      "$(last_message "$dir") $(head -c 300 "$dir/stderr")"
    return
  fi
  local got
  got=$(last_message "$dir")
  [ "$got" = "$message" ] || fail "$name: last line '$got', expected '$message'"
  local strays
  strays=$(stray_files "$dir" "")
  [ -z "$strays" ] || fail "$name: files left after the failure: $strays"
  [ ! -s "$dir/stderr" ] || fail "$name: printed on stderr: $(head -c 300 "$dir/stderr")"
}

# stop_while_writing PID DIR: waits until DIR holds a hidden file with text (the scene of the run
# PID while it is written), stops the run there and returns 0. Returns 1, the run going on, when
# it ended first or its scene had already taken its name when the stop took effect.
stop_while_writing() {
  local pid=$1 dir=$2 state tries
  while kill -0 "$pid" 2> /dev/null; do
    [ -n "$(find "$dir" -maxdepth 1 -name '.*' -type f -size +0 2> /dev/null)" ] || continue
    kill -s STOP "$pid" 2> /dev/null || return 1
    for tries in $(seq 1 2000); do
      state=$(awk '{ print $3 }' "/proc/$pid/stat" 2> /dev/null)
      [ "$state" = T ] && break
      # Ended (a zombie, or reaped) before the stop.
      if [ -z "$state" ] || [ "$state" = Z ]; then
        return 1
      fi
    done
    if [ "$state" = T ] && [ -n "$(find "$dir" -maxdepth 1 -name '.*' -type f -size +0)" ]; then
      return 0
    fi
    kill -s CONT "$pid" 2> /dev/null
    return 1
  done
  return 1
}

# wait_after_stop PID: waits for the run PID, stopped and let go on before, to end, and sets
# `status`. Under job control, the shell may report the stop (147) until it has taken in that the
# run goes on again.
wait_after_stop() {
  local pid=$1 tries
  for tries in $(seq 1 200); do
    wait "$pid" 2> /dev/null
    status=$?
    [ "$status" -eq $((128 + $(kill -l STOP))) ] || return 0
    sleep 0.05
  done
}

# reference_run DIR: the run of $work/grid.txt, read from DIR/in.txt, must write a sound
# scene DIR/out.dat; the later cases compare their scene and console with this one's.
reference_run() {
  mkdir "$1"
  cp "$work/grid.txt" "$1/in.txt"
  run_glamber "$1" in.txt out.dat
  expect_scene "reference run" "$1" out.dat
}

# fresh_dir: sets `dir` to an empty $work/run for the next case.
fresh_dir() {
  dir="$work/run"
  rm -rf "$dir"
  mkdir "$dir"
}

# fresh_open_dir: as fresh_dir, but the directory is one that any user of the runs may write in
# (runs as another user, or after a case that took permissions away inside it).
fresh_open_dir() {
  dir="$work/run"
  chmod -R u+rwx "$dir" 2> /dev/null
  rm -rf "$dir"
  mkdir "$dir"
  chmod 777 "$dir"
}

# Ends the test with its verdict; the arguments are the line printed on success.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
  fi
  echo "${*:-all passed}"
  exit 0
}
