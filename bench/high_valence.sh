#!/usr/bin/env bash
# Times glamber -s60 -tN against the one-thread floor (bench/floor.cc) on the two inputs of
# bench/high_valence.py, whose apex is shared by every triangle, with each kernel of the corner
# sums that the processor has forced through GLAMBER_SIMD. Every program runs pinned to the same
# processors (taskset), the programs of a round alternate (the order reversed every other round);
# prints the processor line, then per input and kernel the medians and their ratio, and checks
# that every kernel writes the same scene at -s1, -s30, -s60, -s120 and -s179. Inputs, the floor
# and the outputs live in bench/work/high_valence.
#
# Usage: bench/high_valence.sh GLAMBER [RUNS] [THREADS] [CPUS]
#   GLAMBER: the binary to time; RUNS: rounds, default 21 (after 3 not counted); THREADS: glamber's
#   -tN, default 8; CPUS: the taskset list, default 0-(THREADS - 1)
set -euo pipefail
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage="usage: bench/high_valence.sh GLAMBER [RUNS] [THREADS] [CPUS]"
glamber=$(realpath "${1:?$usage}")
runs=${2:-21}
threads=${3:-8}
cpus=${4:-0-$((threads - 1))}
[[ $runs =~ ^[1-9][0-9]*$ && $threads =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
command -v taskset > /dev/null || { echo "high_valence.sh: taskset is needed" >&2; exit 1; }
source "$bench/processor_line.sh"
work="$bench/work/high_valence"
mkdir -p "$work"
python3 "$bench/high_valence.py" "$work" > /dev/null
# Built as bench/run.sh builds it.
g++ -std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off -static-libstdc++ -static-libgcc \
  -o "$work/floor" "$bench/floor.cc"
line=$(processor_line)
kernels=(portable)
[[ $line == *"AVX2 yes"* ]] && kernels+=(avx2)
[[ $line == *"AVX-512 yes"* ]] && kernels+=(avx512)
echo "$line"
echo "Pinned: taskset -c $cpus; glamber -s60 -t$threads; medians of $runs alternated rounds"
for input in cone random_fan; do
  for angle in 1 30 60 120 179; do
    for kernel in "${kernels[@]}"; do
      GLAMBER_SIMD=$kernel taskset -c "$cpus" "$glamber" "$work/$input.txt" \
        "$work/$input.$kernel.dat" "-s$angle" "-t$threads" > /dev/null
      cmp -s "$work/$input.$kernel.dat" "$work/$input.${kernels[0]}.dat" || {
        echo "high_valence.sh: $input: the $kernel kernel writes another scene at -s$angle" >&2
        exit 3
      }
    done
  done
  python3 - "$work" "$input" "$glamber" "$threads" "$cpus" "$runs" "${kernels[@]}" <<'PY'
import os
import statistics
import subprocess
import sys
import time

work, name, glamber, threads, cpus, runs = sys.argv[1:7]
kernels = sys.argv[7:]
source = os.path.join(work, name + ".txt")
pin = ["taskset", "-c", cpus]
programs = [("floor", pin + [os.path.join(work, "floor"), source,
                             os.path.join(work, name + ".floor.dat")], None)]
for kernel in kernels:
    env = dict(os.environ, GLAMBER_SIMD=kernel)
    programs.append((kernel, pin + [glamber, source, os.path.join(work, name + ".timed.dat"),
                                    "-s60", "-t" + threads], env))
times = {label: [] for label, _, _ in programs}
for round_ in range(3 + int(runs)):
    for label, command, env in programs if round_ % 2 == 0 else reversed(programs):
        start = time.monotonic()
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, check=True)
        if round_ >= 3:
            times[label].append(time.monotonic() - start)
floor = statistics.median(times["floor"])
for kernel in kernels:
    median = statistics.median(times[kernel])
    print(f"{name}: {kernel}: glamber {median:.4f} s, floor {floor:.4f} s, "
          f"ratio {median / floor:.2f}")
PY
done
