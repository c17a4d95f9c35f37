#!/usr/bin/env bash
# Runs the converter on a large input under a range of address-space limits (ulimit -v), from the
# least under which the program starts at all to a little more than a complete run needs. Every
# run must end with status 0 and a complete scene file, or with status 1, one of the
# "Insufficient memory ..." messages as its last line, and no scene or temporary file: never a
# crash or an abort.
#
#   memory_limit_test.sh GLAMBER [OPTION...]   (the options are passed to every conversion)
set -uo pipefail

glamber=$1
shift
options=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A rippled grid of 160 x 160 vertices: 50,562 triangles, two colors; written with six decimals
# (4.7 MB, many blocks of input).
source "$(dirname "$0")/../rippled_grid.sh"
rippled_grid 160 6 > "$work/grid.txt"

failures=0
runs=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The program started without arguments under the limit (KiB) prints its usage and ends with
# status 1 once the limit leaves room for the loader and the language runtime.
starts_under() {
  (ulimit -v "$1" && exec "$glamber") > /dev/null 2>&1
  [ $? -eq 1 ]
}

# One conversion under the limit (KiB), checked; succeeds when the conversion completed.
converts_under() {
  local limit=$1 run="$work/run"
  rm -rf "$run"
  mkdir "$run"
  (cd "$run" && ulimit -v "$limit" && exec "$glamber" ../grid.txt out.dat "${options[@]}" > stdout 2> stderr)
  local status=$?
  runs=$((runs + 1))
  local left
  left=$(cd "$run" && ls -A | tr '\n' ' ')
  case "$status" in
    0)
      [ "$left" = "out.dat stderr stdout " ] || fail "limit $limit KiB: files after success: $left"
      [ "$(tail -n 1 "$run/out.dat")" = "END_COMPOSITE { level 1 }" ] ||
        fail "limit $limit KiB: the scene file is not complete"
      return 0
      ;;
    1)
      [ "$left" = "stderr stdout " ] || fail "limit $limit KiB: files after failure: $left"
      # The message stands on a line of its own, the last one that is not empty.
      local message
      message=$(awk 'NF { last = $0 } END { print last }' "$run/stdout")
      case "$message" in
        "Insufficient memory."* | "Insufficient memory "*.) ;;
        *) fail "limit $limit KiB: status 1 with the last line '$message'" ;;
      esac
      [ ! -s "$run/stderr" ] ||
        fail "limit $limit KiB: printed on stderr: $(head -c 200 "$run/stderr")"
      return 1
      ;;
    *)
      local last
      last=$(tail -c 300 "$run/stdout" | tr '\r' '\n' | tail -n 2)
      fail "limit $limit KiB: status $status: $last $(head -c 300 "$run/stderr")"
      return 1
      ;;
  esac
}

# The least limit under which the program starts.
low=1024
high=$((4 * 1024 * 1024))
if ! starts_under "$high"; then
  echo "skipped: the program does not start under a limit of $high KiB"
  exit 77
fi
while [ $((high - low)) -gt 256 ]; do
  mid=$(((low + high) / 2))
  if starts_under "$mid"; then high=$mid; else low=$mid; fi
done
start=$high

# The least limit under which a conversion completes (every probe is checked as well).
low=$start
high=$((start + 65536))
while ! converts_under "$high"; do
  low=$high
  high=$((high * 2))
  if [ "$high" -gt $((16 * 1024 * 1024)) ]; then
    fail "the conversion does not complete under 16 GiB"
    exit 1
  fi
done
while [ $((high - low)) -gt 512 ]; do
  mid=$(((low + high) / 2))
  if converts_under "$mid"; then high=$mid; else low=$mid; fi
done
enough=$high

# Limits spread evenly from the start to a little above what the conversion needs.
steps=16
span=$((enough + 2048 - start))
for ((k = 0; k <= steps; k++)); do
  converts_under $((start + span * k / steps))
done

echo "limits from $start to $((enough + 2048)) KiB (a complete run needs $enough KiB): $runs runs"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
