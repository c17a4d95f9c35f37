#!/usr/bin/env bash
# Times glamber -s60 against the floor (bench/floor.cc) on the two inputs of bench/high_valence.py,
# whose apex is shared by every triangle, with hyperfine; prints the medians and their ratio.
# Inputs, the floor and the timings live in bench/work/high_valence.
#
# Usage: bench/high_valence.sh GLAMBER [RUNS]   (GLAMBER: the binary to time; RUNS: default 21)
set -euo pipefail
bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
glamber=${1:?usage: bench/high_valence.sh GLAMBER [RUNS]}
runs=${2:-21}
command -v hyperfine > /dev/null || { echo "high_valence.sh: hyperfine is needed" >&2; exit 1; }
work="$bench/work/high_valence"
mkdir -p "$work"
python3 "$bench/high_valence.py" "$work" > /dev/null
# Built as bench/run.sh builds it.
g++ -std=c++20 -O2 -Wall -Wextra -Wshadow -ffp-contract=off -static-libstdc++ -static-libgcc \
  -o "$work/floor" "$bench/floor.cc"
for input in cone random_fan; do
  hyperfine -N -w 3 -r "$runs" --export-json "$work/$input.json" \
    "$glamber $work/$input.txt $work/$input.dat -s60" \
    "$work/floor $work/$input.txt $work/$input.floor.dat" > /dev/null
  python3 - "$work/$input.json" "$input" <<'PY'
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
glamber, floor = results[0]["median"], results[1]["median"]
print(f"{sys.argv[2]}: glamber -s60 {glamber:.4f} s, floor {floor:.4f} s, "
      f"ratio {glamber / floor:.2f} (medians of {len(results[0]['times'])})")
PY
done
