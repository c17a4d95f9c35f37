#!/usr/bin/env bash
# Line ends, byte order marks and numbers that run together, read by the binary; and lines that
# never end, which must cost neither unbounded memory nor an endless wait when what is read
# already decides the line. The same mesh with LF, CRLF, CR or mixed line ends, or after a
# UTF-8 byte order mark, must give the same scene and console as with LF line ends.
#
#   input_forms_test.sh GLAMBER [--sanitized]
#
# Without --sanitized, the endless inputs also run under a 4 GB address space limit, so that a
# reader that keeps them cannot take the machine's memory (the sanitizers reserve more than that).
set -uo pipefail

source "$(dirname "$0")/outcome.sh"
begin_script "$@"

rippled_grid 40 > "$work/grid.txt"
reference_run "$work/ref"

# The peak memory of a run, in KiB, is held below this; a run that kept a 300 MB line, or
# everything /dev/zero gives, would pass it.
memory_cap=200000

# --- One mesh, several line ends.
tried=0
for form in crlf cr mixed bom bom-crlf; do
  fresh_dir
  case $form in
    crlf) sed 's/$/\r/' "$work/grid.txt" > "$dir/in.txt" ;;
    cr) tr '\n' '\r' < "$work/grid.txt" > "$dir/in.txt" ;;
    mixed) awk '{ printf "%s%s", $0, (NR % 3 == 0 ? "\n" : NR % 3 == 1 ? "\r" : "\r\n") }' \
      "$work/grid.txt" > "$dir/in.txt" ;;
    bom) { printf '\357\273\277'; cat "$work/grid.txt"; } > "$dir/in.txt" ;;
    bom-crlf) { printf '\357\273\277'; sed 's/$/\r/' "$work/grid.txt"; } > "$dir/in.txt" ;;
  esac
  run_glamber "$dir" in.txt out.dat
  tried=$((tried + 1))
  expect_scene "$form" "$dir" out.dat
  cmp -s "$dir/out.dat" "$work/ref/out.dat" || fail "$form: the scene differs from LF's"
  cmp -s "$dir/stdout" "$work/ref/stdout" || fail "$form: the console differs from LF's"
done

# --- Lines that are malformed, with what they are read as.
while IFS='|' read -r form text line; do
  fresh_dir
  { head -n 5 "$work/grid.txt"; printf "$text"; cat "$work/grid.txt"; } > "$dir/in.txt"
  run_glamber "$dir" in.txt out.dat
  tried=$((tried + 1))
  expect_failure "$form" "$dir" "Error in input file, line #$line"
done << 'EOF'
a number running into the next|0 0 0 1.5.5 0 0 1 0\n|6
a color running into the next|0 0 0 1 0 0 0 1 0 1-1 1\n|6
a ninth number running into a tenth|0 0 0 1 0 0 0 1 0-1 1 1\n|6
an empty line between CR line ends|0 0 0 1 0 0 0 1 0\r\r|7
EOF

# --- /dev/zero: the first line is malformed from its first byte, whatever follows.
fresh_dir
ln -s /dev/zero "$dir/in.txt"
(cd "$dir" && limit_memory &&
  exec /usr/bin/time -o ../peak -f %M timeout -s KILL 60 "$glamber" in.txt out.dat \
  > stdout 2> stderr)
status=$?
tried=$((tried + 1))
expect_failure "/dev/zero" "$dir" "Error in input file, line #1"
peak=$(tail -n 1 "$work/peak")
[ "${peak:-0}" -lt "$memory_cap" ] 2> /dev/null || fail "/dev/zero: peak memory $peak KiB"

# --- A pipe that gives a 300 MB line: after twelve numbers the rest is passed over as it comes,
# and after three the line fails at once. The run's scene is that of the lines without the tail.
for form in twelve three; do
  fresh_dir
  mkfifo "$dir/in.txt"
  if [ "$form" = twelve ]; then
    first='0 0 0 5 0 0 0 5 0 1 0 0 '
  else
    first='0 0 0 '
  fi
  (cd "$dir" && limit_memory &&
    exec /usr/bin/time -o ../peak -f %M timeout -s KILL 120 "$glamber" in.txt out.dat \
    > stdout 2> stderr) &
  pid=$!
  # In a subshell of its own: a writer that the run leaves behind ends by SIGPIPE.
  (printf '%s' "$first"; head -c 300000000 /dev/zero | tr '\0' 'x'; printf '\n'
    cat "$work/grid.txt") > "$dir/in.txt" 2> /dev/null
  wait "$pid"
  status=$?
  tried=$((tried + 1))
  peak=$(tail -n 1 "$work/peak")
  [ "${peak:-0}" -lt "$memory_cap" ] 2> /dev/null || fail "300 MB line ($form): peak memory $peak KiB"
  if [ "$form" = twelve ]; then
    mkdir "$work/ref12"
    { printf '0 0 0 5 0 0 0 5 0 1 0 0\n'; cat "$work/grid.txt"; } > "$work/ref12/in.txt"
    run_glamber "$work/ref12" in.txt out.dat
    status_ref=$status
    status=0
    [ "$status_ref" -eq 0 ] || fail "300 MB line: the reference run failed"
    cmp -s "$dir/out.dat" "$work/ref12/out.dat" || fail "300 MB line (twelve): the scene differs"
  else
    rm -f "$dir/in.txt"
    expect_failure "300 MB line (three)" "$dir" "Error in input file, line #1"
  fi
done

finish "input forms: all $tried cases as expected"
