#!/usr/bin/env python3
"""Writes two inputs whose apex is shared by every triangle, with normals far apart, for timing
the corner normals (-s60) at a vertex of very many triangles. Deterministic.

Usage: high_valence.py OUTDIR

  cone.txt        60,000 triangles: apex (0, 0, 1) and 60,000 rim points on the unit circle in
                  z = 0 (60,001 vertices). The normals lie on a circle 45 degrees from the axis,
                  so at 60 degrees each one meets about half of the others.
  random_fan.txt  79,800 triangles: the origin and every pair of 400 random unit directions
                  (401 vertices). The normals are spread over the whole sphere; each direction's
                  vertex is shared by 399 triangles.
Each file is read back, every number as a 32-bit float, and checked: the triangle and distinct
vertex counts, and no triangle whose edge cross product is zero in 32-bit floats.
"""

import array
import math
import os
import random
import sys

CONE_SEGMENTS = 60000
FAN_DIRECTIONS = 400
FAN_SEED = 15


def dec(value):
    """`value` at six decimals without trailing zeros ("0" for zero)."""
    text = f"{value:.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def point(p):
    return " ".join(dec(c) for c in p)


def cone():
    apex = point((0.0, 0.0, 1.0))
    rim = [point((math.cos(2 * math.pi * k / CONE_SEGMENTS),
                  math.sin(2 * math.pi * k / CONE_SEGMENTS), 0.0))
           for k in range(CONE_SEGMENTS)]
    return [f"{apex} {rim[k]} {rim[(k + 1) % CONE_SEGMENTS]}" for k in range(CONE_SEGMENTS)]


def random_fan():
    rng = random.Random(FAN_SEED)
    directions = []
    while len(directions) < FAN_DIRECTIONS:
        d = [rng.gauss(0.0, 1.0) for _ in range(3)]
        length = math.sqrt(sum(c * c for c in d))
        if length < 1e-3:
            continue
        directions.append(point(tuple(c / length for c in d)))
    apex = point((0.0, 0.0, 0.0))
    return [f"{apex} {directions[i]} {directions[j]}"
            for i in range(FAN_DIRECTIONS) for j in range(i + 1, FAN_DIRECTIONS)]


def f32(text):
    return array.array("f", [float(text)])[0]


def check(path, triangles, vertices):
    seen = set()
    count = 0
    with open(path) as f:
        for line in f:
            numbers = [f32(t) for t in line.split()]
            if len(numbers) != 9:
                raise SystemExit(f"{path}: line {count + 1} has {len(numbers)} numbers")
            corners = [tuple(numbers[3 * k:3 * k + 3]) for k in range(3)]
            seen.update(corners)
            e1 = [f32(a - b) for a, b in zip(corners[0], corners[1])]
            e2 = [f32(a - b) for a, b in zip(corners[0], corners[2])]
            cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0])
            if all(f32(c) == 0.0 for c in cross):
                raise SystemExit(f"{path}: line {count + 1} is degenerate")
            count += 1
    if count != triangles or len(seen) != vertices:
        raise SystemExit(f"{path}: {count} triangles and {len(seen)} vertices, expected "
                         f"{triangles} and {vertices}")


INPUTS = {
    "cone.txt": (cone, CONE_SEGMENTS, CONE_SEGMENTS + 1),
    "random_fan.txt": (random_fan, FAN_DIRECTIONS * (FAN_DIRECTIONS - 1) // 2,
                       FAN_DIRECTIONS + 1),
}


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (make, triangles, vertices) in INPUTS.items():
        path = os.path.join(out, name)
        with open(path, "w", newline="\n") as f:
            f.write("\n".join(make()) + "\n")
        check(path, triangles, vertices)
        print(f"{path}: {triangles} triangles, {vertices} vertices")


if __name__ == "__main__":
    main()
