#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer,
# stopping at the first report) and runs each for a bounded time on its seed corpus in
# fuzz/corpus/<target>/, the targets side by side. Fails when any run finds a crash, a sanitizer
# report, a leak, an input that runs longer than the timeout or takes more memory than the limit,
# or when a seed (every regression case is one) fails.
#
#   scripts/fuzz.sh [--time SECONDS] [TARGET...]
#
# SECONDS is the fuzzing time per target (60 when not given; $FUZZ_SECONDS also sets it). The
# targets are those of fuzz/targets.cmake that are not readers (the whole conversion, the
# reading of the import child's stream, the texture path's image decoding and sampling) and the
# fuzz target of each reader in src/formats/readers.def, all when none is named. The readers of
# whole files are seeded with the files of their extension among the installed test models
# (assimp-testmodels, libcgal-demo's meshes) as well as their committed corpus. The build lives
# in build-fuzz/; new corpus inputs go to build-fuzz/corpus/<target>/ and failing inputs to
# build-fuzz/artifacts/<target>/, never into the repository: a failing input belongs in
# fuzz/corpus/<target>/ as a regression case once the fault is fixed. The figures of each run are
# printed at the end and kept in build-fuzz/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# The readers' table: one line per reader,
#   READER(format, "extension", read_function, fuzz_target, "usage")
reader_table=src/formats/readers.def
# "fuzz_target extension" for each reader of whole files (the list's read_function is nullptr).
file_readers() {
  grep -v '^READER([^,]*, "[^"]*", nullptr,' "$reader_table" |
    sed -n 's/^READER([A-Za-z]*, "\([a-z0-9]*\)", [A-Za-z_][A-Za-z_0-9]*, \(fuzz_[a-z_]*\),.*/\2 \1/p'
}
# The targets that are not readers (the whole conversion, the import child's stream, the
# texture path), as fuzz/targets.cmake lists them, then the readers'.
other_targets=$(sed -n 's/^set(glamber_fuzz_other_targets \(.*\))$/\1/p' fuzz/targets.cmake)
all_targets=($other_targets $(grep -o '^READER(.*' "$reader_table" | grep -o 'fuzz_[a-z_]*'))

seconds=${FUZZ_SECONDS:-60}
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --time ]; then
    seconds=$2
    shift 2
  elif printf '%s\n' "${all_targets[@]}" | grep -qx -- "$1"; then
    targets+=("$1")
    shift
  else
    echo "usage: $0 [--time SECONDS] [TARGET...]" >&2
    exit 2
  fi
done
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

scripts/install-fuzz-deps.sh
scripts/install-test-models.sh
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLAMBER_FUZZ=ON -DGLAMBER_TESTS=OFF -DGLAMBER_PREVIEW=OFF -DGLAMBER_IMPORT_LIBRARY=OFF > /dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# The conversion target writes its files under $TMPDIR: a directory of this run, in memory when
# /dev/shm is there.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/glamber-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The longest input each target is given: the line parser's inputs are single lines or a few,
# the conversion's a small mesh.
max_len() {
  case "$1" in
    fuzz_line_parser) echo 4096 ;;
    fuzz_conversion) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

# The test models of a reader's format, up to its longest input, as further seeds.
seed_models() {
  local target=$1 extension dir
  extension=$(file_readers | sed -n "s/^$target //p")
  [ -n "$extension" ] || return 0
  dir="$build/seeds/$target"
  rm -rf "$dir"
  mkdir -p "$dir"
  local models archive
  models=$(dpkg -L assimp-testmodels 2>/dev/null | grep -i "\.$extension\$" || true)
  for f in $models; do
    [ -f "$f" ] && [ "$(stat -c %s "$f")" -le "$(max_len "$target")" ] &&
      cp "$f" "$dir/$(echo "$f" | tr '/' '_')"
  done
  archive=$(dpkg -L libcgal-demo 2>/dev/null | grep '/data\.tar\.gz$' | head -n 1 || true)
  if [ -n "$archive" ]; then
    mkdir -p "$build/seeds/cgal"
    [ -d "$build/seeds/cgal/data" ] || tar xzf "$archive" -C "$build/seeds/cgal" data/meshes
    find "$build/seeds/cgal/data/meshes" -iname "*.$extension" -size -"$(max_len "$target")"c \
      -exec cp {} "$dir/" \;
  fi
  echo "$dir"
}

pids=()
for target in "${targets[@]}"; do
  # The artifacts of this run only; the corpus grows from run to run.
  rm -rf "$build/artifacts/$target"
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  seeds=$(seed_models "$target")
  # -timeout: seconds one input may take (a hang); -rss_limit_mb: memory of the whole process.
  TMPDIR="$scratch" "$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
    -dict=fuzz/glamber.dict -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "fuzz/corpus/$target" $seeds > "$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
summary="$build/summary.txt"
: > "$summary"
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/$target.log"
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  elapsed=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  corpus=$(find "$build/corpus/$target" "fuzz/corpus/$target" -type f | wc -l)
  artifacts=$(find "$build/artifacts/$target" -type f | wc -l)
  line="$target: ${executed:-?} inputs in ${elapsed:-?} s, peak ${rss:-?} MB, corpus $corpus files,"
  line+=" status $status"
  echo "$line" >> "$summary"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "== $target failed (status $status), $log says:"
    pattern='fuzz_(line_parser|conversion): |mesh reader: |ERROR: |runtime error: |SUMMARY: |Test unit written'
    grep -E -A2 "$pattern" "$log" | head -n 40 || true
  fi
  if [ "$artifacts" -ne 0 ]; then
    echo "== $target: inputs that failed, kept in $build/artifacts/$target/:"
    find "$build/artifacts/$target" -type f
  fi
done
echo "== fuzzing figures"
cat "$summary"
exit "$failed"
