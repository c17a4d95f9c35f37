#!/usr/bin/env bash
# What a run leaves of its output file, and of an earlier file under the output's name, when
# the name is long, the disk has no inode left, a file size limit stops the writing, two runs
# write one name at once, another run finishes the name while this one is stopped, the output
# names the input, or the folder takes no new file. An earlier file is never changed by a run
# that fails; no run leaves a torn scene or a temporary file.
#
#   output_faults_test.sh GLAMBER
#
# The small file system (a tmpfs mount) and the folder without write permission (a run as the
# user "nobody", through setpriv) need root; without them those cases are left out, and the
# test reports itself skipped (77) when nothing else was tried.
set -uo pipefail
set -m  # background runs keep the default dispositions of SIGINT and SIGQUIT

glamber=$(realpath "$1")
source "$(dirname "$0")/outcome.sh"
work=$(mktemp -d)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2> /dev/null
  chmod -R u+rwx "$work" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
ulimit -c 0

source "$(dirname "$0")/../rippled_grid.sh"
# 6,962 triangles: a scene of about 1.2 MB; and a different, smaller one.
rippled_grid 60 > "$work/big.txt"
rippled_grid 40 > "$work/small.txt"
printf 'earlier scene\n' > "$work/earlier"
mkdir "$work/ref"
for mesh in big small; do
  cp "$work/$mesh.txt" "$work/ref/in.txt"
  run_glamber "$work/ref" in.txt "$mesh.dat"
  expect_scene "reference $mesh" "$work/ref" "$mesh.dat"
  mv "$work/ref/$mesh.dat" "$work/$mesh.dat"
  rm -f "$work/ref/stdout" "$work/ref/stderr" "$work/ref/in.txt"
done

# Names in DIR other than the console files, sorted on one line.
left_in() {
  (cd "$1" && ls -A | grep -v -x -e stdout -e stderr | sort | tr '\n' ' ')
}

# expect_left CASE DIR NAMES...: the directory holds exactly NAMES (and the console files).
expect_left() {
  local name=$1 dir=$2
  shift 2
  local want got
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  got=$(left_in "$dir")
  [ "$got" = "$want" ] || fail "$name: left '$got', expected '$want'"
}

# expect_reason CASE DIR: standard error holds exactly one line, naming the system's reason.
expect_reason() {
  local lines
  lines=$(wc -l < "$2/stderr")
  [ "$lines" -eq 1 ] || fail "$1: $lines lines on standard error: $(head -c 300 "$2/stderr")"
}

tried=0
long=$(printf 'x%.0s' $(seq 1 246)).dat  # 250 bytes: a name fits, a longer temporary one would not

# --- A long name: the scene replaces the earlier file whole, and a file size limit that stops
# the writing leaves the earlier file intact (the run ends by SIGXFSZ, status 153).
fresh_open_dir
cp "$work/big.txt" "$dir/in.txt"
cp "$work/earlier" "$dir/$long"
run_glamber "$dir" in.txt "$long"
tried=$((tried + 1))
expect_scene "long name" "$dir" "$long"
cmp -s "$dir/$long" "$work/big.dat" || fail "long name: the scene differs from the reference"
cp "$work/earlier" "$dir/$long"
(ulimit -f 100 && run_glamber "$dir" in.txt "$long") 2> /dev/null
status=$?
[ "$status" -eq 153 ] || fail "long name, file size limit: status $status, expected 153"
cmp -s "$dir/$long" "$work/earlier" || fail "long name, file size limit: the earlier file changed"
expect_left "long name, file size limit" "$dir" in.txt "$long"

# --- The same with a new name: nothing is left.
fresh_open_dir
cp "$work/big.txt" "$dir/in.txt"
(ulimit -f 100 && run_glamber "$dir" in.txt out.dat) 2> /dev/null
status=$?
[ "$status" -eq 153 ] || fail "new name, file size limit: status $status, expected 153"
expect_left "new name, file size limit" "$dir" in.txt

# --- The output names the input, under any name: refused before anything is read or written.
for form in same derived hard soft soft-input; do
  fresh_open_dir
  cp "$work/small.txt" "$dir/a.txt"
  case $form in
    same) args=(a.txt a.txt); names=(a.txt) ;;
    derived) mv "$dir/a.txt" "$dir/a.dat"; args=(a.dat); names=(a.dat) ;;
    hard) ln "$dir/a.txt" "$dir/b.dat"; args=(a.txt b.dat); names=(a.txt b.dat) ;;
    soft) ln -s a.txt "$dir/b.dat"; args=(a.txt b); names=(a.txt b.dat) ;;
    soft-input) ln -s a.txt "$dir/b.dat"; args=(b.dat ./a.txt); names=(a.txt b.dat) ;;
  esac
  run_glamber "$dir" "${args[@]}"
  tried=$((tried + 1))
  [ "$status" -eq 1 ] || fail "output is the input ($form): status $status"
  [ "$(last_message "$dir")" = "Error opening output file." ] ||
    fail "output is the input ($form): last line '$(last_message "$dir")'"
  ! grep -q "Reading input file" "$dir/stdout" || fail "output is the input ($form): the input was read"
  cmp -s "$dir/${names[0]}" "$work/small.txt" || fail "output is the input ($form): input changed"
  expect_reason "output is the input ($form)" "$dir"
  expect_left "output is the input ($form)" "$dir" "${names[@]}"
done

# --- A derived name replaces the last extension only: model.v2.txt gives model.v2.dat.
fresh_open_dir
cp "$work/small.txt" "$dir/model.v2.txt"
cp "$work/earlier" "$dir/model.dat"
run_glamber "$dir" model.v2.txt
tried=$((tried + 1))
[ "$status" -eq 0 ] || fail "model.v2.txt: status $status"
cmp -s "$dir/model.v2.dat" "$work/small.dat" || fail "model.v2.txt: model.v2.dat is not the scene"
cmp -s "$dir/model.dat" "$work/earlier" || fail "model.v2.txt: model.dat changed"

# --- A named pipe as the output: opened once, when the scene is written, so that its reader
# takes the whole scene.
fresh_open_dir
cp "$work/small.txt" "$dir/in.txt"
mkfifo "$dir/out.dat"
cat "$dir/out.dat" > "$work/piped.dat" &
reader=$!
run_glamber "$dir" in.txt out.dat
tried=$((tried + 1))
[ "$status" -eq 0 ] || fail "named pipe: status $status"
wait "$reader"
cmp -s "$work/piped.dat" "$work/small.dat" || fail "named pipe: the reader did not get the scene"

# --- Two runs writing one long name at once, 20 times: each time the file is one whole scene,
# either run's, and both runs succeed. The two grids are about as large (43,808 and 43,218
# triangles), so that the runs write at the same time.
fresh_open_dir
rippled_grid 149 > "$dir/in.big.txt"
rippled_grid 148 > "$dir/in.small.txt"
for mesh in big small; do
  (cd "$dir" && "$glamber" "in.$mesh.txt" "ref.$mesh.dat" > /dev/null)
  mv "$dir/ref.$mesh.dat" "$work/pair.$mesh.dat"
done
mixed=0
for round in $(seq 1 20); do
  (cd "$dir" && exec "$glamber" in.big.txt "$long" > /dev/null 2> stderr.big) &
  first=$!
  (cd "$dir" && exec "$glamber" in.small.txt "$long" > /dev/null 2> stderr.small) &
  second=$!
  wait "$first"
  first_status=$?
  wait "$second"
  second_status=$?
  if [ "$first_status" -ne 0 ] || [ "$second_status" -ne 0 ]; then
    fail "two runs, round $round: status $first_status and $second_status"
  fi
  if ! cmp -s "$dir/$long" "$work/pair.big.dat" && ! cmp -s "$dir/$long" "$work/pair.small.dat"; then
    mixed=$((mixed + 1))
  fi
done
tried=$((tried + 1))
[ "$mixed" -eq 0 ] || fail "two runs: $mixed of 20 rounds left a file that is neither scene"
rm -f "$dir"/stderr.big "$dir"/stderr.small
expect_left "two runs" "$dir" in.big.txt in.small.txt "$long"

# --- Run A is stopped while it writes out.dat; run B writes out.dat whole; A then ends by
# SIGTERM: B's scene stays, and nothing of A's.
caught=0
for attempt in 1 2 3 4 5; do
  fresh_open_dir
  rippled_grid 200 > "$dir/in.big.txt"
  cp "$work/small.txt" "$dir/in.small.txt"
  (cd "$dir" && exec "$glamber" in.big.txt out.dat > /dev/null 2> /dev/null) &
  pid=$!
  if ! stop_while_writing "$pid" "$dir"; then
    wait "$pid"
    continue
  fi
  caught=1
  run_glamber "$dir" in.small.txt out.dat
  b_status=$status
  kill -s TERM "$pid"
  kill -s CONT "$pid"
  wait_after_stop "$pid"
  a_status=$status
  [ "$b_status" -eq 0 ] || fail "stopped run: run B's status $b_status"
  [ "$a_status" -eq 143 ] || fail "stopped run: run A's status $a_status, expected 143"
  cmp -s "$dir/out.dat" "$work/small.dat" || fail "stopped run: out.dat is not run B's scene"
  expect_left "stopped run" "$dir" in.big.txt in.small.txt out.dat
  break
done
tried=$((tried + 1))
[ "$caught" -eq 1 ] || fail "stopped run: run A was never caught while writing"

# --- A disk without a free inode: no temporary file can be made, so the run fails before it
# reads, and the earlier file stays whole.
mkdir "$work/disk"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=4m,nr_inodes=8 tmpfs "$work/disk" 2> /dev/null; then
  mounted=$work/disk
  chmod 777 "$work/disk"
  cp "$work/earlier" "$work/disk/keep.dat"
  for i in $(seq 1 16); do touch "$work/disk/f$i" 2> /dev/null || break; done
  fresh_open_dir
  cp "$work/small.txt" "$dir/in.txt"
  for target in keep.dat new.dat; do
    run_glamber "$dir" in.txt "../disk/$target"
    tried=$((tried + 1))
    [ "$status" -eq 1 ] || fail "no inode ($target): status $status"
    [ "$(last_message "$dir")" = "Error writing output file." ] ||
      fail "no inode ($target): last line '$(last_message "$dir")'"
    expect_reason "no inode ($target)" "$dir"
  done
  cmp -s "$work/disk/keep.dat" "$work/earlier" || fail "no inode: the earlier file changed"
  [ ! -e "$work/disk/new.dat" ] || fail "no inode: new.dat was made"
  [ -z "$(cd "$work/disk" && ls -A | grep -v -e '^f[0-9]*$' -e '^keep.dat$')" ] ||
    fail "no inode: left on the disk: $(ls -A "$work/disk" | tr '\n' ' ')"
  umount "$work/disk"
  mounted=
else
  echo "no tmpfs mount here: the full inode table is not tried"
fi

# --- A folder that takes no new file, holding a file that may be written (as "nobody"): the
# scene is written in place; stopped by a file size limit, no torn scene is left (the file is
# emptied, since the folder forbids its removal).
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null && id nobody > /dev/null 2>&1 &&
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups true 2> /dev/null; then
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  cp "$glamber" "$work/glamber.user"
  chmod 755 "$work/glamber.user"
  fresh_open_dir
  cp "$work/big.txt" "$dir/in.txt"
  chmod 644 "$dir/in.txt"
  mkdir "$dir/locked"
  cp "$work/earlier" "$dir/locked/out.dat"
  chmod 666 "$dir/locked/out.dat"
  chmod 555 "$dir/locked"
  (cd "$dir" && "${as_user[@]}" "$work/glamber.user" in.txt locked/out.dat > stdout 2> stderr)
  status=$?
  tried=$((tried + 1))
  [ "$status" -eq 0 ] || fail "locked folder: status $status"
  cmp -s "$dir/locked/out.dat" "$work/big.dat" || fail "locked folder: the scene differs"
  (ulimit -f 100 && cd "$dir" &&
    "${as_user[@]}" "$work/glamber.user" in.txt locked/out.dat > stdout 2> stderr) 2> /dev/null
  status=$?
  [ "$status" -eq 153 ] || fail "locked folder, file size limit: status $status, expected 153"
  [ ! -s "$dir/locked/out.dat" ] ||
    fail "locked folder, file size limit: $(wc -c < "$dir/locked/out.dat") bytes left"
  [ "$(ls -A "$dir/locked" | tr '\n' ' ')" = "out.dat " ] ||
    fail "locked folder: left $(ls -A "$dir/locked" | tr '\n' ' ')"
  # Two runs in place at once: one may be refused while the other writes, never mixed.
  cp "$work/pair.big.dat" "$work/pair.small.dat" "$dir/"
  rippled_grid 149 > "$dir/in.big.txt"
  rippled_grid 148 > "$dir/in.small.txt"
  chmod 644 "$dir"/in.*.txt
  mixed=0
  for round in $(seq 1 10); do
    (cd "$dir" && exec "${as_user[@]}" "$work/glamber.user" in.big.txt locked/out.dat \
      > /dev/null 2> stderr.big) &
    first=$!
    (cd "$dir" && exec "${as_user[@]}" "$work/glamber.user" in.small.txt locked/out.dat \
      > /dev/null 2> stderr.small) &
    second=$!
    wait "$first"
    first_status=$?
    wait "$second"
    second_status=$?
    for mesh in big small; do
      if [ -s "$dir/stderr.$mesh" ] && ! grep -q "being written by another run" "$dir/stderr.$mesh"; then
        fail "locked folder, two runs: $(head -c 200 "$dir/stderr.$mesh")"
      fi
    done
    if [ "$first_status" -ne 0 ] && [ "$second_status" -ne 0 ]; then
      fail "locked folder, two runs, round $round: status $first_status and $second_status"
    fi
    if ! cmp -s "$dir/locked/out.dat" "$dir/pair.big.dat" &&
      ! cmp -s "$dir/locked/out.dat" "$dir/pair.small.dat"; then
      mixed=$((mixed + 1))
    fi
  done
  [ "$mixed" -eq 0 ] || fail "locked folder, two runs: $mixed of 10 rounds mixed the scenes"
else
  echo "no user to drop to: the folder without write permission is not tried"
fi

[ "$tried" -gt 0 ] || exit 77
finish "output faults: all $tried cases as expected"
