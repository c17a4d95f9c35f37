#!/usr/bin/env bash
# The speed and memory benchmark: glamber against the I/O floor (bench/floor.cc) on the real
# meshes and on synthetic inputs (bench/generate.py). See usage below; the results go into
# bench/RESULTS.md. Build trees and inputs live in bench/build, bench/build-ref and bench/work.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [--quick] [--runs N] [--threads N] [--glamber-opt OPTION]...
                    [--only REGEX] [--floor-only] [--strict] [--timeout SECONDS] [--meshes DIR]
  Builds glamber in Release (bench/build) and as the normal build (bench/build-ref), builds the
  floor, generates the synthetic inputs into bench/work/inputs, then runs glamber and the floor
  alternately on every workload and writes bench/RESULTS.md.
  --quick            2 runs of each program per workload instead of 9
  --runs N           N runs of each program per workload
  --threads N        time a Release build configured with GLAMBER_THREADS=N (bench/build-threadsN)
                     and run it and the floor on N processors only; --threads 1 gives the
                     single-threaded figure. Default: bench/build, the project's thread count
  --glamber-opt OPT  pass OPT to glamber in the timed runs too (repeatable)
  --only REGEX       only the workloads whose name matches REGEX; RESULTS.md is left alone
  --floor-only       time the floor alone (no glamber build); RESULTS.md is left alone
  --strict           exit with status 4 when a time or memory goal is missed
  --timeout SECONDS  fail when one run takes longer (default 600)
  --meshes DIR       the real meshes (default: ../shared/meshes beside the repository)
Exit status: 0 all ran and every output matched the normal build's; 1 a build or run failed;
3 an output differed from the normal build's; 4 (--strict) a goal was missed.
EOF
}

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
command_line="bench/run.sh"
[[ $# -gt 0 ]] && command_line+=$(printf ' %q' "$@")

runs=9
cpus=""
glamber_opts=()
only=""
floor_only=0
strict=0
timeout=600
meshes="$root/../shared/meshes"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) runs=2 ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --threads) cpus=${2:?--threads needs a number}; shift ;;
    --glamber-opt) glamber_opts+=("${2:?--glamber-opt needs an option}"); shift ;;
    --only) only=${2:?--only needs a pattern}; shift ;;
    --floor-only) floor_only=1 ;;
    --strict) strict=1 ;;
    --timeout) timeout=${2:?--timeout needs seconds}; shift ;;
    --meshes) meshes=${2:?--meshes needs a directory}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --runs needs a positive number" >&2; exit 2; }
if [[ -n $cpus && ! $cpus =~ ^[1-9][0-9]*$ ]]; then
  echo "run.sh: --threads needs a positive number" >&2
  exit 2
fi

work="$bench/work"
bin="$work/bin"
logs="$work/logs"
inputs="$work/inputs"
out="$work/out"
mkdir -p "$bin" "$logs" "$inputs" "$out"
jobs=$(nproc)

die() { echo "run.sh: $*" >&2; exit 1; }

# --- tools -------------------------------------------------------------------------------------
cxxflags=(-std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off)
# The floor is linked like glamber (the C++ runtime linked in), so that neither pays for the
# other's way of starting.
g++ "${cxxflags[@]}" -static-libstdc++ -static-libgcc -o "$bin/floor" "$bench/floor.cc" ||
  die "the floor does not build"
g++ "${cxxflags[@]}" -o "$bin/runstat" "$bench/runstat.cc" || die "runstat does not build"

# build_glamber DIR [CMAKE ARGS...]: configures and builds the glamber target into DIR.
build_glamber() {
  local dir=$1 log="$logs/$(basename "$1").log"
  shift
  echo "run.sh: building glamber in ${dir#"$root"/} ($*)"
  if ! { cmake -S "$root" -B "$dir" -DGLAMBER_TESTS=OFF "$@" &&
         cmake --build "$dir" --target glamber -j "$jobs"; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    die "glamber does not build (${dir#"$root"/}); the full log is $log"
  fi
  [[ -x "$dir/glamber" ]] || die "the build in $dir made no glamber executable"
}
release="$bench/build"
release_args=(-DCMAKE_BUILD_TYPE=Release)
if [[ -n $cpus ]]; then
  # A tree of its own, so that bench/build keeps the project's default thread count.
  release="$bench/build-threads$cpus"
  release_args+=(-DGLAMBER_THREADS="$cpus")
fi
if [[ $floor_only == 0 ]]; then
  build_glamber "$release" "${release_args[@]}"
  # The normal build: the project's default build type.
  build_glamber "$bench/build-ref"
fi

# --- inputs ------------------------------------------------------------------------------------
python3 "$bench/generate.py" "$inputs" || die "generating the synthetic inputs failed"
for mesh in armadillo camel elephant wuson; do
  [[ -f "$meshes/$mesh.txt" ]] || die "$meshes/$mesh.txt not found (see --meshes)"
done
meshes=$(cd "$meshes" && pwd)

# Workloads: name, input, glamber options (blank-separated), goal for glamber/floor ("-": none).
workloads=()
for mesh in armadillo camel elephant wuson; do
  workloads+=("$mesh|$meshes/$mesh.txt||1.5" "$mesh -b|$meshes/$mesh.txt|-b|1.5"
              "$mesh -s60|$meshes/$mesh.txt|-s60|1.5")
done
workloads+=("grid_rows|$inputs/grid_rows.txt||2" "grid_columns|$inputs/grid_columns.txt||2"
            "grid_flat|$inputs/grid_flat.txt||2" "ribbon|$inputs/ribbon.txt||2"
            "colors|$inputs/colors.txt||2" "fan -s60|$inputs/fan.txt|-s60|-"
            "grid_double|$inputs/grid_double.txt||-"
            "fan_double -s60|$inputs/fan_double.txt|-s60|-")

# --- runs --------------------------------------------------------------------------------------
# measure STATFILE OUTPUT COMMAND...: runs COMMAND under runstat and leaves "peak_kib
# wall_seconds" in STATFILE; any failure ends the benchmark, showing what COMMAND printed (its
# stdout and stderr go to files in bench/work/logs). OUTPUT, the file that COMMAND writes, is
# removed first: rewriting a truncated file makes the file system write it back to disk at
# close, which would add a disk write to some runs and not to others.
measure() {
  local stat=$1 rc=0
  rm -f "$2"
  shift 2
  "$bin/runstat" -o "$stat" -t "$timeout" ${cpus:+-c "$cpus"} -- "$@" \
    </dev/null >"$logs/last_stdout" 2>"$logs/last_stderr" || rc=$?
  if [[ $rc != 0 ]]; then
    echo "run.sh: FAILED with status $rc: $*" >&2
    tail -n 20 "$logs/last_stdout" "$logs/last_stderr" >&2
    exit 1
  fi
}

# median: the median of the numbers on stdin, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_start=$(cut -d' ' -f1 /proc/loadavg)
declare -A g_time f_time count
rows=()
mismatches=0
missed=0
for entry in "${workloads[@]}"; do
  IFS='|' read -r name input opts goal <<<"$entry"
  [[ -z $only || $name =~ $only ]] || continue
  read -ra opt <<<"$opts"
  id=${name// /_}
  n=$(wc -l <"$input")
  count[$name]=$n
  gout="$out/$id.glamber.dat"
  fout="$out/$id.floor.dat"
  rout="$out/$id.ref.dat"
  : >"$out/g.times"
  : >"$out/f.times"
  peak=0

  if [[ $floor_only == 0 ]]; then
    # The normal build's output, which also brings the input into the page cache.
    measure "$out/stat" "$rout" "$bench/build-ref/glamber" "$input" "$rout" "${opt[@]}"
  fi
  for ((r = 1; r <= runs; r++)); do
    if [[ $floor_only == 0 ]]; then
      measure "$out/stat" "$gout" "$release/glamber" "$input" "$gout" "${opt[@]}" \
        "${glamber_opts[@]}"
      read -r kib secs <"$out/stat"
      echo "$secs" >>"$out/g.times"
      if ((kib > peak)); then peak=$kib; fi
    fi
    measure "$out/stat" "$fout" "$bin/floor" "$input" "$fout"
    read -r kib secs <"$out/stat"
    echo "$secs" >>"$out/f.times"
  done
  lines=$(wc -l <"$fout")
  [[ $lines == "$n" ]] || die "the floor wrote $lines lines for the $n triangles of $input"

  f_time[$name]=$(median <"$out/f.times")
  if [[ $floor_only == 1 ]]; then
    rows+=("$(printf '| %s | %s | %.4f |' "$name" "$n" "${f_time[$name]}")")
    echo "run.sh: $name: floor ${f_time[$name]} s"
    rm -f "$fout"
    continue
  fi

  g_time[$name]=$(median <"$out/g.times")
  if cmp -s "$gout" "$rout"; then same=yes; else same=NO; mismatches=$((mismatches + 1)); fi
  rm -f "$gout" "$fout" "$rout"
  ratio=$(awk -v g="${g_time[$name]}" -v f="${f_time[$name]}" 'BEGIN { printf "%.2f", g / f }')
  if [[ $goal == - ]]; then
    met="—"
    goal_text="—"
  else
    goal_text="≤ $goal"
    if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then met=yes; else
      met=NO; missed=$((missed + 1)); fi
  fi
  # Memory limit: 5 MB plus 150 bytes per triangle, MB being 10^6 bytes.
  read -r peak_mb limit_mb within < <(awk -v k="$peak" -v n="$n" 'BEGIN {
    b = k * 1024; l = 5e6 + 150 * n
    printf "%.2f %.2f %s\n", b / 1e6, l / 1e6, b <= l ? "yes" : "NO" }')
  [[ $within == yes ]] || missed=$((missed + 1))
  rows+=("$(printf '| %s | %s | %.4f | %.4f | %s | %s | %s | %s | %s | %s | %s |' "$name" "$n" \
    "${g_time[$name]}" "${f_time[$name]}" "$ratio" "$goal_text" "$met" "$peak_mb" "$limit_mb" \
    "$within" "$same")")
  echo "run.sh: $name: glamber ${g_time[$name]} s, floor ${f_time[$name]} s, ratio $ratio," \
    "peak $peak_mb MB (limit $limit_mb), same output: $same"
done

# --- report ------------------------------------------------------------------------------------
if [[ $floor_only == 1 ]]; then
  echo
  echo "| Workload | Triangles | floor (s) |"
  echo "|---|---:|---:|"
  printf '%s\n' "${rows[@]}"
  exit 0
fi

doubling=()
for pair in "grid_rows|grid_double" "fan -s60|fan_double -s60"; do
  IFS='|' read -r base double <<<"$pair"
  [[ -n ${g_time[$base]:-} && -n ${g_time[$double]:-} ]] || continue
  doubling+=("$(awk -v b="$base" -v d="$double" -v nb="${count[$base]}" -v nd="${count[$double]}" \
    -v gb="${g_time[$base]}" -v gd="${g_time[$double]}" -v fb="${f_time[$base]}" \
    -v fd="${f_time[$double]}" \
    'BEGIN { printf "| %s → %s | %d → %d | %.2f | %.2f |", b, d, nb, nd, gd / gb, fd / fb }')")
done

report="$bench/RESULTS.md"
[[ -n $only ]] && report="$work/RESULTS.partial.md"
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "none")
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh\`; each run replaces this file."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Machine: $(nproc) cores (nproc)${cpu_model:+, $cpu_model}"
  if [[ -n $cpus ]]; then
    echo "- Threads: glamber built with GLAMBER_THREADS=$cpus; every run on $cpus processor(s)"
  else
    echo "- Threads: glamber as configured by default; every run on all processors"
  fi
  echo "- Load average (1 min) at the start and at the end: $load_start," \
    "$(cut -d' ' -f1 /proc/loadavg) (other work on the machine makes the times noisy)"
  echo "- Compiler: $(g++ --version | head -n 1)"
  echo "- Commit: $commit"
  echo "- Command: \`$command_line\`"
  echo "- Runs: $runs of glamber (Release, ${release#"$root"/}) and $runs of the floor per" \
    "workload, alternating; times are medians of wall time, peak memory is the largest" \
    "resident set of the glamber runs"
  echo "- Same output: glamber's output compared with cmp to the normal build's" \
    "(default build type, bench/build-ref)"
  echo "- Memory limit: 5 MB + 150 bytes per triangle, MB = 10^6 bytes"
  echo
  echo "| Workload | Triangles | glamber (s) | floor (s) | glamber/floor | Goal | Met |" \
    "Peak memory (MB) | Limit (MB) | Within | Same output |"
  echo "|---|---:|---:|---:|---:|---|---|---:|---:|---|---|"
  printf '%s\n' "${rows[@]}"
  if [[ ${#doubling[@]} -gt 0 ]]; then
    echo
    echo "Doubling (time of the doubled input over time of the input; n log n growth gives" \
      "about 2.1, the floor shows the linear part):"
    echo
    echo "| Inputs | Triangles | glamber ratio | floor ratio |"
    echo "|---|---:|---:|---:|"
    printf '%s\n' "${doubling[@]}"
  fi
} >"$report"
echo
cat "$report"
echo
echo "run.sh: wrote ${report#"$root"/}"

if [[ $mismatches -gt 0 ]]; then
  echo "run.sh: $mismatches workload(s) gave output different from the normal build's" >&2
  exit 3
fi
if [[ $strict == 1 && $missed -gt 0 ]]; then
  echo "run.sh: $missed goal(s) missed" >&2
  exit 4
fi
exit 0
