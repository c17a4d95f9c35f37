#!/usr/bin/env bash
# The speed and memory benchmark: glamber against the I/O floors (bench/floor.cc, on one thread
# and on N) on the real meshes, on synthetic inputs (bench/generate.py) and on large meshes made
# by subdivision (bench/subdivide.py), at several thread counts. See usage below; the results go
# into bench/RESULTS.md and bench/scaling.svg. Build trees and inputs live in bench/build*,
# bench/build-ref and bench/work.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run.sh [--quick] [--runs N] [--threads LIST] [--glamber-opt OPTION]...
                    [--only REGEX] [--floor-only] [--strict] [--timeout SECONDS] [--meshes DIR]
  Builds glamber in Release (bench/build) and as the normal build (bench/build-ref), builds the
  floor, generates the inputs into bench/work/inputs (the large ones once; they are kept), then
  runs glamber and the floors alternately on every workload and writes bench/RESULTS.md and
  bench/scaling.svg.
  --quick            2 runs of each program per workload instead of 9
  --runs N           N runs of each program per workload
  --threads LIST     thread counts of the thread rows, comma-separated (default 1,2,8 and every
                     processor, as far as the machine has them)
  --glamber-opt OPT  pass OPT to glamber in the timed runs too (repeatable)
  --only REGEX       only the workloads whose name matches REGEX (e.g. 'x64 -s60$'); the
                     results go to bench/work/RESULTS.partial.md and scaling.partial.svg
  --floor-only       time the floors alone (no glamber build); results as with --only
  --strict           exit with status 4 when a time or memory goal is missed
  --timeout SECONDS  fail a run that takes longer (default 600)
  --meshes DIR       the real meshes (default: ../shared/meshes beside the repository)
Exit status: 0 all ran and every output matched the normal build's; 1 a build, the floor or
the inputs failed; 3 an output differed from the normal build's (a glamber run that fails where
the normal build fails the same way is a row marked failed, not a difference); 4 (--strict) a
goal was missed.
EOF
}

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
command_line="bench/run.sh"
[[ $# -gt 0 ]] && command_line+=$(printf ' %q' "$@")

runs=9
thread_list=""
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
    --threads) thread_list=${2:?--threads needs a list of numbers}; shift ;;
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
available=$(nproc)
if [[ -z $thread_list ]]; then
  thread_list="1,2,8,$available"
elif [[ ! $thread_list =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]]; then
  echo "run.sh: --threads needs positive numbers separated by commas" >&2
  exit 2
fi
# Ascending, each once, none beyond the processors this process may use.
threads=()
skipped_threads=()
for t in $(tr ',' '\n' <<<"$thread_list" | sort -n -u); do
  if ((t <= available)); then threads+=("$t"); else skipped_threads+=("$t"); fi
done
partial=0
[[ -n $only || $floor_only == 1 ]] && partial=1

work="$bench/work"
bin="$work/bin"
logs="$work/logs"
inputs="$work/inputs"
out="$work/out"
mkdir -p "$bin" "$logs" "$inputs" "$out"
jobs=$available

die() { echo "run.sh: $*" >&2; exit 1; }

# --- tools -------------------------------------------------------------------------------------
cxxflags=(-std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off)
# The floor is linked like glamber (the C++ runtime linked in), so that neither pays for the
# other's way of starting.
g++ "${cxxflags[@]}" -pthread -static-libstdc++ -static-libgcc -o "$bin/floor" "$bench/floor.cc" ||
  die "the floor does not build"
g++ "${cxxflags[@]}" -o "$bin/runstat" "$bench/runstat.cc" || die "runstat does not build"
# The floor's pieces are cut at line ends: on inputs with a line end just before, at and just
# after the boundary of its 1 MiB pieces, and without a line end after the last line, -j3 must
# write what the floor writes on one thread.
mkdir -p "$work/floor_check"
python3 - "$work/floor_check" <<'PY' || die "writing the floor's check inputs failed"
import os, sys
line = "1 2 3 4 5 6 7 8 9\n"
for shift in (-1, 0, 1):
    # Short lines up to 60 to 77 bytes before 1 MiB + shift, then one line padded to end there.
    text = line * ((2**20 + shift - 60) // len(line))
    pad = 2**20 + shift - len(text) - len(line)
    text += "1." + "0" * (pad - 1) + line[1:] + line * 99
    with open(os.path.join(sys.argv[1], f"boundary{shift}.txt"), "w") as f:
        f.write(text + line.rstrip("\n") if shift == 1 else text)
PY
for check in "$work"/floor_check/boundary*.txt; do
  "$bin/floor" "$check" "$work/floor_check/one.dat" &&
    "$bin/floor" -j3 "$check" "$work/floor_check/three.dat" &&
    cmp -s "$work/floor_check/one.dat" "$work/floor_check/three.dat" ||
    die "the floor with -j3 does not write what it writes on one thread for $check"
done
rm -rf "$work/floor_check"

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
thread_option=0
if [[ $floor_only == 0 ]]; then
  build_glamber "$release" -DCMAKE_BUILD_TYPE=Release
  # The normal build: the project's default build type.
  build_glamber "$bench/build-ref"
  # Whether this glamber takes a thread count on its command line: -t1 on one triangle must
  # convert, not end with "Invalid option".
  printf '0 0 0 1 0 0 0 1 0\n' >"$work/probe.txt"
  if probe=$("$release/glamber" "$work/probe.txt" "$work/probe.dat" -t1 </dev/null 2>&1) &&
     ! grep -q "Invalid option" <<<"$probe"; then
    thread_option=1
  fi
  rm -f "$work/probe.dat"
fi

# glamber_with_threads T: sets glamber_bin and glamber_threads (options) for a run of glamber
# with at most T threads, or as it comes when T is empty. The one place that knows how a thread
# count reaches glamber: the -tN option when the binary takes it, else a Release build of its own
# configured with GLAMBER_THREADS=T (bench/build-threadsT, built on first use).
glamber_with_threads() {
  local t=$1
  glamber_bin="$release/glamber"
  glamber_threads=()
  [[ -z $t ]] && return 0
  if [[ $thread_option == 1 ]]; then
    glamber_threads=("-t$t")
    return 0
  fi
  local dir="$bench/build-threads$t"
  if [[ -z ${built[$dir]:-} ]]; then
    build_glamber "$dir" -DCMAKE_BUILD_TYPE=Release -DGLAMBER_THREADS="$t"
    built[$dir]=1
  fi
  glamber_bin="$dir/glamber"
}
declare -A built

# --- inputs ------------------------------------------------------------------------------------
for mesh in armadillo camel elephant wuson; do
  [[ -f "$meshes/$mesh.txt" ]] || die "$meshes/$mesh.txt not found (see --meshes)"
done
[[ -f "$meshes/armadillo_x4.txt.gz" ]] || die "$meshes/armadillo_x4.txt.gz not found"
meshes=$(cd "$meshes" && pwd)

# Workloads: name, input, glamber options (blank-separated), kind. Kind "default": glamber as it
# comes on every processor against the single-threaded floor, goal the ratio given ("-": none).
# Kind "threads": a row per thread count against both floors.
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
# The elephant and its subdivisions make the size series of the doubling table and the plot.
series=(elephant elephant_x4 elephant_x16 elephant_x64)
for name in "${series[@]}" armadillo_x4; do
  input="$inputs/$name.txt"
  [[ $name == elephant ]] && input="$meshes/elephant.txt"
  workloads+=("$name|$input||threads" "$name -s60|$input|-s60|threads")
done
workloads+=("scan_colors|$inputs/scan_colors.txt||threads")

selected=()
for entry in "${workloads[@]}"; do
  [[ -z $only || ${entry%%|*} =~ $only ]] && selected+=("$entry")
done
[[ ${#selected[@]} -gt 0 ]] || die "no workload matches --only '$only'"

# Only the inputs that the selected workloads need are made.
small=0
large=()
for entry in "${selected[@]}"; do
  IFS='|' read -r _ input _ _ <<<"$entry"
  case "$input" in
    "$inputs"/elephant_x*|"$inputs"/scan_colors.txt)
      n=$(basename "$input" .txt)
      [[ " ${large[*]} " == *" $n "* ]] || large+=("$n") ;;
    "$inputs"/armadillo_x4.txt) ;;
    "$inputs"/*) small=1 ;;
  esac
done
if [[ $small == 1 ]]; then
  python3 "$bench/generate.py" "$inputs" || die "generating the synthetic inputs failed"
fi
if [[ ${#large[@]} -gt 0 ]]; then
  python3 "$bench/subdivide.py" "$inputs" "$meshes" "${large[@]}" ||
    die "making the subdivided inputs failed"
fi
if [[ ! -f $inputs/armadillo_x4.txt || $meshes/armadillo_x4.txt.gz -nt $inputs/armadillo_x4.txt ]]
then
  gzip -dc "$meshes/armadillo_x4.txt.gz" >"$inputs/armadillo_x4.txt.part" &&
    mv "$inputs/armadillo_x4.txt.part" "$inputs/armadillo_x4.txt" ||
    die "unpacking armadillo_x4.txt.gz failed"
fi

# --- runs --------------------------------------------------------------------------------------
# measure CPUS STATFILE OUTPUT COMMAND...: runs COMMAND under runstat (on the first CPUS
# processors of this process's affinity, every one when CPUS is empty), leaves "peak_kib
# wall_seconds" in STATFILE and the status in $status; its stdout and stderr go to
# bench/work/logs/last_stdout and last_stderr. OUTPUT, the file that COMMAND writes, is removed
# first: rewriting a truncated file makes the file system write it back to disk at close, which
# would add a disk write to some runs and not to others.
measure() {
  local cpus=$1 stat=$2
  rm -f "$3"
  shift 3
  status=0
  "$bin/runstat" -o "$stat" -t "$timeout" ${cpus:+-c "$cpus"} -- "$@" \
    </dev/null >"$logs/last_stdout" 2>"$logs/last_stderr" || status=$?
}

# measure_floor CPUS STATFILE OUTPUT COMMAND...: measure, and any failure ends the benchmark.
measure_floor() {
  measure "$@"
  if [[ $status != 0 ]]; then
    echo "run.sh: FAILED with status $status: ${*:4}" >&2
    tail -n 20 "$logs/last_stdout" "$logs/last_stderr" >&2
    exit 1
  fi
}

# failure_message: what the last measured run said last (runstat's own message, such as a
# timeout, else stdout, else stderr), and its status.
failure_message() {
  local text
  text=$(grep '^runstat: ' "$logs/last_stderr" | tail -n 1 || true)
  [[ -z $text ]] &&
    text=$(tr '\r' '\n' <"$logs/last_stdout" | grep -v '^[[:space:]]*$' | tail -n 1 || true)
  [[ -z $text ]] && text=$(grep -v '^[[:space:]]*$' "$logs/last_stderr" | tail -n 1 || true)
  echo "${text:-no message} (status $status)"
}

# median: the median of the numbers on stdin, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load_start=$(cut -d' ' -f1 /proc/loadavg)
# Per row key "name|threads" (threads empty for the default rows): the medians, the peak, the
# failure message (empty when every run converted) and whether the output was the normal build's.
declare -A g_time f1_time fn_time peak_kib failed same count goal_of
row_keys=()
mismatches=0

# run_row NAME INPUT OPTIONS THREADS GOAL: times one row; THREADS empty for glamber as it comes
# on every processor against the single-threaded floor alone, with GOAL for their ratio.
run_row() {
  local name=$1 input=$2 opts=$3 t=$4 key="$1|$4" id=${1// /_} r kib secs
  goal_of[$key]=$5
  local opt=() n gout rout fout pout
  read -ra opt <<<"$opts"
  n=$(wc -l <"$input")
  count[$name]=$n
  gout="$out/$id.glamber.dat"
  rout="$out/$id.ref.dat"
  fout="$out/$id.floor.dat"
  pout="$out/$id.floorN.dat"
  row_keys+=("$key")
  failed[$key]=""
  same[$key]="—"
  : >"$out/g.times"
  : >"$out/f1.times"
  : >"$out/fn.times"
  local peak=0 ref_failed=0 run_glamber=1
  [[ $floor_only == 1 ]] && run_glamber=0

  # The input in the page cache before the first timed run, also when glamber stops early.
  cat "$input" >/dev/null
  if [[ $run_glamber == 1 ]]; then
    glamber_with_threads "$t"
    # The normal build's output and console, once per workload (they never depend on the thread
    # count). It writes to the timed runs' file name, which the console shows, then renamed.
    if [[ ! -f "$out/$id.ref.stdout" ]]; then
      measure "" "$out/stat" "$gout" "$bench/build-ref/glamber" "$input" "$gout" "${opt[@]}"
      rm -f "$rout"
      [[ -f $gout ]] && mv "$gout" "$rout"
      cp "$logs/last_stdout" "$out/$id.ref.stdout"
      echo "$status" >"$out/$id.ref.status"
    fi
    [[ $(cat "$out/$id.ref.status") != 0 ]] && ref_failed=1
  fi
  for ((r = 1; r <= runs; r++)); do
    if [[ $run_glamber == 1 ]]; then
      measure "$t" "$out/stat" "$gout" "$glamber_bin" "$input" "$gout" "${opt[@]}" \
        "${glamber_threads[@]}" "${glamber_opts[@]}"
      read -r kib secs <"$out/stat"
      local row_same=yes
      cmp -s "$logs/last_stdout" "$out/$id.ref.stdout" || row_same=NO
      if [[ $status == 0 && $ref_failed == 0 ]]; then
        cmp -s "$gout" "$rout" || row_same=NO
      elif [[ $status == 124 ]]; then
        row_same="—"  # killed by the timeout: nothing to compare, the row says so
      elif [[ $status == 0 || $ref_failed == 0 ]]; then
        row_same=NO
      fi
      [[ ${same[$key]} == NO ]] || same[$key]=$row_same
      if [[ $status != 0 ]]; then
        # A failed run is not timed again: the row says why.
        failed[$key]=$(failure_message)
        run_glamber=0
      else
        echo "$secs" >>"$out/g.times"
        if ((kib > peak)); then peak=$kib; fi
      fi
    fi
    measure_floor "$t" "$out/stat" "$fout" "$bin/floor" "$input" "$fout"
    read -r kib secs <"$out/stat"
    echo "$secs" >>"$out/f1.times"
    if [[ -n $t && $t -gt 1 ]]; then
      measure_floor "$t" "$out/stat" "$pout" "$bin/floor" "-j$t" "$input" "$pout"
      read -r kib secs <"$out/stat"
      echo "$secs" >>"$out/fn.times"
    fi
  done
  local lines
  lines=$(wc -l <"$fout")
  [[ $lines == "$n" ]] || die "the floor wrote $lines lines for the $n triangles of $input"
  if [[ -f $pout ]] && ! cmp -s "$fout" "$pout"; then
    die "the floor with -j$t wrote other bytes than on one thread for $input"
  fi
  rm -f "$gout" "$fout" "$pout"

  f1_time[$key]=$(median <"$out/f1.times")
  fn_time[$key]=""
  [[ -s $out/fn.times ]] && fn_time[$key]=$(median <"$out/fn.times")
  g_time[$key]=""
  [[ -s $out/g.times && -z ${failed[$key]} ]] && g_time[$key]=$(median <"$out/g.times")
  peak_kib[$key]=$peak
  [[ ${same[$key]} == NO ]] && mismatches=$((mismatches + 1))
  echo "run.sh: $name, ${t:-default} thread(s): glamber ${g_time[$key]:-${failed[$key]:-not run}}," \
    "floor ${f1_time[$key]} s${fn_time[$key]:+, floor on $t threads ${fn_time[$key]} s}," \
    "same output: ${same[$key]}"
  return 0
}

# remove_references: the normal build's outputs, kept while the rows of one workload run.
remove_references() {
  local entry id
  for entry in "${selected[@]}"; do
    id=${entry%%|*}
    id=${id// /_}
    rm -f "$out/$id.ref.dat" "$out/$id.ref.stdout" "$out/$id.ref.status"
  done
}
remove_references
for entry in "${selected[@]}"; do
  IFS='|' read -r name input opts kind <<<"$entry"
  if [[ $kind == threads ]]; then
    for t in "${threads[@]}"; do run_row "$name" "$input" "$opts" "$t" -; done
  else
    run_row "$name" "$input" "$opts" "" "$kind"
  fi
done
remove_references

# --- report ------------------------------------------------------------------------------------
# ratio A B: A / B to two decimals, empty when either is missing.
ratio() {
  [[ -n $1 && -n $2 ]] || return 0
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
# goal VALUE LIMIT: "≤ LIMIT: met" or "≤ LIMIT: missed" (missed also when VALUE is empty, the
# row having failed). The misses are counted in the finished tables.
goal() {
  if [[ -n $1 ]] && awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; then
    echo "≤ $2: met"
  else
    echo "≤ $2: missed"
  fi
}
# memory KEY: "peak MB | bytes per triangle | limit MB | met/missed", the limit being 5 MB plus
# 100 bytes per triangle (MB = 10^6 bytes).
memory() {
  local key=$1 n=${count[${1%|*}]}
  if [[ -n ${failed[$key]} || $floor_only == 1 ]]; then
    awk -v n="$n" 'BEGIN { printf "— | — | %.2f | —", (5e6 + 100 * n) / 1e6 }'
    return 0
  fi
  awk -v k="${peak_kib[$key]}" -v n="$n" 'BEGIN { b = k * 1024; l = 5e6 + 100 * n
    printf "%.2f | %.0f | %.2f | %s", b / 1e6, b / n, l / 1e6, b <= l ? "met" : "missed" }'
}
# glamber_cell KEY: the median time, or "failed: MESSAGE".
glamber_cell() {
  if [[ -n ${failed[$1]} ]]; then echo "failed: ${failed[$1]}"
  elif [[ -n ${g_time[$1]} ]]; then printf '%.4f' "${g_time[$1]}"
  else echo "—"; fi
}

default_rows=()
thread_rows=()
for key in "${row_keys[@]}"; do
  name=${key%|*}
  t=${key#*|}
  g=${g_time[$key]}
  f1=${f1_time[$key]}
  fn=${fn_time[$key]}
  r1=$(ratio "$g" "$f1")
  rn=$(ratio "$g" "$fn")
  if [[ -z $t ]]; then
    target=${goal_of[$key]}
    met="—"
    [[ $target != - && $floor_only == 0 ]] && met=$(goal "$r1" "$target")
    default_rows+=("$(printf '| %s | %s | %s | %.4f | %s | %s | %s | %s |' "$name" \
      "${count[$name]}" "$(glamber_cell "$key")" "$f1" "${r1:-—}" "$met" "$(memory "$key")" \
      "${same[$key]}")")
    continue
  fi
  # The time goals hold at the largest size, without and with -s60.
  goal1="—"
  goaln="—"
  if [[ $name == elephant_x64* && $floor_only == 0 ]]; then
    case $t in
      1) goal1=$(goal "$r1" 1.3) ;;
      2) goal1=$(goal "$r1" 0.7) ;;
      8) goal1=$(goal "$r1" 0.35); goaln=$(goal "$rn" 1.5) ;;
    esac
  fi
  thread_rows+=("$(printf '| %s | %s | %s | %s | %.4f | %s | %s | %s | %s | %s | %s | %s |' \
    "$name" "${count[$name]}" "$t" "$(glamber_cell "$key")" "$f1" \
    "$([[ -n $fn ]] && printf '%.4f' "$fn" || echo —)" "${r1:-—}" "$goal1" "${rn:-—}" "$goaln" \
    "$(memory "$key")" "${same[$key]}")")
done

# Growth per doubling of the input from one size of the series to the next: the time ratio to
# the power 1 / log2 of the triangle ratio.
per_doubling() {
  [[ -n $1 && -n $2 ]] || return 0
  awk -v a="$1" -v b="$2" -v na="$3" -v nb="$4" \
    'BEGIN { printf "%.2f", exp(log(b / a) * log(2) / log(nb / na)) }'
}
doubling_rows=()
for opts in "" " -s60"; do
  for t in "${threads[@]}"; do
    for ((s = 0; s + 1 < ${#series[@]}; s++)); do
      a="${series[s]}$opts"
      b="${series[s + 1]}$opts"
      [[ -n ${f1_time[$a|$t]:-} && -n ${f1_time[$b|$t]:-} ]] || continue
      na=${count[$a]}
      nb=${count[$b]}
      gd=$(per_doubling "${g_time[$a|$t]}" "${g_time[$b|$t]}" "$na" "$nb")
      if [[ -z $gd ]]; then
        gd="failed ($([[ -n ${failed[$a|$t]} ]] && echo "$a" || echo "$b"))"
        [[ $floor_only == 1 ]] && gd="—"
      fi
      goald="—"
      if [[ ${series[s + 1]} == elephant_x64 && $floor_only == 0 ]]; then
        goald=$(goal "${gd%% *}" 2.2)
        [[ $gd == failed* ]] && goald="≤ 2.2: missed"
      fi
      f1d=$(per_doubling "${f1_time[$a|$t]}" "${f1_time[$b|$t]}" "$na" "$nb")
      fnd=$(per_doubling "${fn_time[$a|$t]}" "${fn_time[$b|$t]}" "$na" "$nb")
      doubling_rows+=("$(printf '| %s → %s | %s → %s | %s | %s | %s | %s | %s |' "$a" "$b" \
        "$na" "$nb" "$t" "$gd" "$goald" "$f1d" "${fnd:-—}")")
    done
  done
done
old_doubling=()
for pair in "grid_rows|grid_double" "fan -s60|fan_double -s60"; do
  IFS='|' read -r base double <<<"$pair"
  [[ -n ${g_time[$base|]:-} && -n ${g_time[$double|]:-} ]] || continue
  old_doubling+=("$(awk -v b="$base" -v d="$double" -v nb="${count[$base]}" \
    -v nd="${count[$double]}" -v gb="${g_time[$base|]}" -v gd="${g_time[$double|]}" \
    -v fb="${f1_time[$base|]}" -v fd="${f1_time[$double|]}" \
    'BEGIN { printf "| %s → %s | %d → %d | %.2f | %.2f |", b, d, nb, nd, gd / gb, fd / fb }')")
done

missed=$(printf '%s\n' "${thread_rows[@]}" "${default_rows[@]}" "${doubling_rows[@]}" |
  grep -o 'missed' | wc -l || true)

# The plot: the elephant series without options, glamber at 1, 2 and every thread and the
# floors on one and on every thread.
report="$bench/RESULTS.md"
svg="$bench/scaling.svg"
if [[ $partial == 1 ]]; then
  report="$work/RESULTS.partial.md"
  svg="$work/scaling.partial.svg"
fi
plot_data="$work/plot.tsv"
: >"$plot_data"
low=${threads[0]}
high=${threads[${#threads[@]} - 1]}
plot_threads=()
for t in 1 2 "$high"; do
  [[ " ${threads[*]} " == *" $t "* && " ${plot_threads[*]} " != *" $t "* ]] && plot_threads+=("$t")
done
for t in "${plot_threads[@]}"; do
  label="glamber, $t thread$([[ $t == 1 ]] || echo s)"
  printf '%s\t-\t-\n' "$label" >>"$plot_data"
  for name in "${series[@]}"; do
    [[ -n ${g_time[$name|$t]:-} ]] && printf '%s\t%s\t%s\n' "$label" "${count[$name]}" \
      "${g_time[$name|$t]}" >>"$plot_data"
  done
done
printf 'floor, 1 thread\t-\t-\n' >>"$plot_data"
printf 'floor, %s threads\t-\t-\n' "$high" >>"$plot_data"
for name in "${series[@]}"; do
  [[ -n ${f1_time[$name|$low]:-} ]] && printf 'floor, 1 thread\t%s\t%s\n' "${count[$name]}" \
    "${f1_time[$name|$low]}" >>"$plot_data"
  [[ -n ${fn_time[$name|$high]:-} ]] && printf 'floor, %s threads\t%s\t%s\n' "$high" \
    "${count[$name]}" "${fn_time[$name|$high]}" >>"$plot_data"
done
python3 "$bench/plot.py" "$plot_data" "$svg" "The elephant and its subdivisions" ||
  die "drawing $svg failed"

# Sections that other scripts' figures fill by hand (a heading naming the script, such as
# "## Mesh formats (bench/formats.sh)") stay, after the ones written here.
kept=""
if [[ $partial == 0 && -f $report ]]; then
  kept=$(awk '/^## .*\(bench\/[A-Za-z0-9_]+\.sh\)$/ && !/bench\/run\.sh/ { keep = 1 } keep' \
    "$report")
fi

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "none")
source "$bench/processor_line.sh"
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh\`; each run replaces this file and \`scaling.svg\`."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- $(processor_line)"
  echo "- Load average (1 min) at the start and at the end: $load_start," \
    "$(cut -d' ' -f1 /proc/loadavg) (other work on the machine makes the times noisy)"
  echo "- Compiler: $(g++ --version | head -n 1)"
  echo "- Commit: $commit"
  echo "- Command: \`$command_line\`"
  echo "- Runs: $runs of each program per row, alternating; times are medians of wall time," \
    "peak memory is the largest resident set of the glamber runs"
  if [[ $floor_only == 1 ]]; then
    echo "- glamber: not run (--floor-only)"
  elif [[ $thread_option == 1 ]]; then
    echo "- Thread count: glamber's option -tN (bench/build, Release)"
  else
    echo "- Thread count: glamber takes no -tN option, so a Release build configured with" \
      "GLAMBER_THREADS=N (bench/build-threadsN) for each thread row"
  fi
  echo "- Rows of N threads: glamber, the floor and the floor with -jN all run on the same first N" \
    "processors of the affinity (runstat -c N)${skipped_threads[*]:+; left out, beyond this machine: ${skipped_threads[*]}}"
  echo "- Same output: glamber's scene file and console compared with cmp to the normal build's" \
    "(default build type, bench/build-ref); a failed row compares the console"
  echo "- Memory: within 5 MB + 100 bytes per triangle (MB = 10^6 bytes)"
  echo "- Floors: \`floor\` reads, parses, formats and writes on one thread; \`floor -jN\` does" \
    "the same with the parsing and formatting cut into pieces at line ends on N threads at once"
  echo
  if [[ ${#thread_rows[@]} -gt 0 ]]; then
    echo "## Threads and size"
    echo
    echo "Goals at 5,691,392 triangles (elephant_x64), without and with -s60: on 1 thread at" \
      "most 1.3x the floor, on 2 at most 0.7x, on 8 at most 0.35x the floor and 1.5x the" \
      "floor on 8 threads. A failed row misses its goals."
    echo
    echo "| Workload | Triangles | Threads | glamber (s) | floor (s) | floor -jN (s) |" \
      "glamber/floor | Goal | glamber/floor -jN | Goal | Peak memory (MB) | Bytes per triangle |" \
      "Limit (MB) | Memory | Same output |"
    echo "|---|---:|---:|---|---:|---:|---:|---|---:|---|---:|---:|---:|---|---|"
    printf '%s\n' "${thread_rows[@]}"
    echo
  fi
  if [[ ${#doubling_rows[@]} -gt 0 ]]; then
    echo "## Doubling"
    echo
    echo "Time ratio per doubling of the input, from one size to the next (each step is two" \
      "doublings: the time ratio's square root). Goal: at most 2.2 up to 5,691,392 triangles." \
      "n log n growth gives about 2.1; the floors show the linear part."
    echo
    echo "| Inputs | Triangles | Threads | glamber | Goal | floor | floor -jN |"
    echo "|---|---:|---:|---|---|---:|---:|"
    printf '%s\n' "${doubling_rows[@]}"
    echo
    echo "![time against triangles](scaling.svg)"
    echo
  fi
  if [[ ${#default_rows[@]} -gt 0 ]]; then
    echo "## Real meshes and synthetic inputs"
    echo
    echo "glamber with its default thread count on every processor, against the floor on one" \
      "thread."
    echo
    echo "| Workload | Triangles | glamber (s) | floor (s) | glamber/floor | Goal | Peak memory" \
      "(MB) | Bytes per triangle | Limit (MB) | Memory | Same output |"
    echo "|---|---:|---|---:|---:|---|---:|---:|---:|---|---|"
    printf '%s\n' "${default_rows[@]}"
    if [[ ${#old_doubling[@]} -gt 0 ]]; then
      echo
      echo "Doubling on the synthetic inputs (one doubling each):"
      echo
      echo "| Inputs | Triangles | glamber ratio | floor ratio |"
      echo "|---|---:|---:|---:|"
      printf '%s\n' "${old_doubling[@]}"
    fi
  fi
  if [[ -n $kept ]]; then
    echo
    echo "$kept"
  fi
} >"$report.part"
mv "$report.part" "$report"
echo
cat "$report"
echo
echo "run.sh: wrote ${report#"$root"/} and ${svg#"$root"/}"

if [[ $mismatches -gt 0 ]]; then
  echo "run.sh: $mismatches row(s) gave output different from the normal build's" >&2
  exit 3
fi
if [[ $strict == 1 && $missed -gt 0 ]]; then
  echo "run.sh: $missed goal(s) missed" >&2
  exit 4
fi
exit 0
