#!/usr/bin/env bash
# Times this tree's glamber against the glamber of an earlier commit, side by side: both built in
# Release, run alternately (the order reversed every other round) on the same inputs, pinned to
# the same processors, so that the load of a shared machine falls on both alike. Prints a
# Markdown table of medians, their ratio, the peaks and whether scene and console are the same.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/compare.sh REV [--runs N] [--threads LIST] [--cpus N] INPUT[:OPTIONS]...
  REV            the commit to compare with (built in bench/work/compare/REV)
  --runs N       runs of each binary per row (default 7)
  --threads LIST thread counts, comma-separated (default 1,2,8)
  --cpus N       pin every run to the first N processors of this process (default 8, or fewer
                 when the machine has fewer)
  INPUT:OPTIONS  an input file and the glamber options for it, separated by spaces after the
                 colon (e.g. bench/work/inputs/elephant_x64.txt:-s60)
Exit status: 0 when every row gave the same scene and console from both binaries, 3 otherwise.
EOF
}

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
[[ $# -ge 1 && $1 != -h && $1 != --help ]] || { usage; exit 2; }
rev=$1
shift
runs=7
thread_list=1,2,8
cpus=$(($(nproc) < 8 ? $(nproc) : 8))
inputs=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?}; shift ;;
    --threads) thread_list=${2:?}; shift ;;
    --cpus) cpus=${2:?}; shift ;;
    -*) usage >&2; exit 2 ;;
    *) inputs+=("$1") ;;
  esac
  shift
done
[[ ${#inputs[@]} -gt 0 ]] || { usage >&2; exit 2; }

work="$bench/work/compare"
mkdir -p "$work/out"
base_tree="$work/$rev"
if [[ ! -d $base_tree ]]; then
  git -C "$root" worktree add --detach "$base_tree" "$rev" >/dev/null
fi
build_release() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DGLAMBER_TESTS=OFF -DGLAMBER_PREVIEW=OFF \
    >/dev/null
  cmake --build "$2" -j"$(nproc)" --target glamber >/dev/null
}
build_release "$base_tree" "$base_tree/build-compare"
build_release "$root" "$work/build-current"
g++ -O2 -o "$work/runstat" "$bench/runstat.cc"
base_bin="$base_tree/build-compare/glamber"
current_bin="$work/build-current/glamber"

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# run_one BIN NAME INPUT THREADS OPTIONS...: one timed run; appends "seconds kib" to
# $work/out/NAME.times and keeps the console in $work/out/NAME.stdout.
run_one() {
  local bin=$1 name=$2 input=$3 t=$4
  shift 4
  # One output name for both binaries: the console shows it.
  rm -f "$work/out/scene.dat" "$work/out/$name.dat"
  "$work/runstat" -o "$work/out/stat" -c "$cpus" -- "$bin" "$input" "$work/out/scene.dat" "$@" \
    "-t$t" </dev/null >"$work/out/$name.stdout" 2>/dev/null || true
  mv "$work/out/scene.dat" "$work/out/$name.dat" 2>/dev/null || true
  read -r kib secs <"$work/out/stat"
  echo "$secs $kib" >>"$work/out/$name.times"
}

echo "compare.sh $rev ($(git -C "$root" rev-parse --short "$rev")) against $(git -C "$root" \
  describe --always --dirty), $runs runs a row, pinned to $cpus processors, $(grep -m1 \
  'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "| input | options | threads | $rev s | current s | current/$rev | peak MB $rev | current | same |"
echo "|---|---|---|---|---|---|---|---|---|"
differ=0
for entry in "${inputs[@]}"; do
  input=${entry%%:*}
  opts=""
  [[ $entry == *:* ]] && opts=${entry#*:}
  read -ra opt <<<"$opts"
  cat "$input" >/dev/null
  for t in ${thread_list//,/ }; do
    : >"$work/out/base.times"
    : >"$work/out/current.times"
    for ((r = 1; r <= runs; r++)); do
      if ((r % 2)); then
        run_one "$base_bin" base "$input" "$t" "${opt[@]}"
        run_one "$current_bin" current "$input" "$t" "${opt[@]}"
      else
        run_one "$current_bin" current "$input" "$t" "${opt[@]}"
        run_one "$base_bin" base "$input" "$t" "${opt[@]}"
      fi
    done
    same=yes
    cmp -s "$work/out/base.dat" "$work/out/current.dat" || same=NO
    cmp -s "$work/out/base.stdout" "$work/out/current.stdout" || same=NO
    [[ $same == yes ]] || differ=1
    b=$(cut -d' ' -f1 "$work/out/base.times" | median)
    c=$(cut -d' ' -f1 "$work/out/current.times" | median)
    bk=$(cut -d' ' -f2 "$work/out/base.times" | sort -g | tail -n 1)
    ck=$(cut -d' ' -f2 "$work/out/current.times" | sort -g | tail -n 1)
    printf '| %s | %s | %s | %.3f | %.3f | %.3f | %.1f | %.1f | %s |\n' "$(basename "$input")" \
      "${opts:-—}" "$t" "$b" "$c" "$(echo "$c / $b" | bc -l)" "$(echo "$bk * 1.024 / 1000" | bc -l)" \
      "$(echo "$ck * 1.024 / 1000" | bc -l)" "$same"
  done
done
rm -f "$work/out/base.dat" "$work/out/current.dat"
exit $((differ ? 3 : 0))
