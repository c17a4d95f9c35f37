#!/usr/bin/env python3
"""Writes the synthetic benchmark inputs into a directory, deterministically, and checks them.

Usage: generate.py [--force] OUTDIR

Each input is a triangle list (one triangle per line, 9 numbers or 12 with a color, single
blanks, LF line ends). After writing, every file is read back and checked as the converter will
see it, with each number rounded to a 32-bit float: the triangle and vertex counts, no two equal
corners and no cross product of two edges that is zero (computed in 32-bit floats, and with a
safe margin in double), and the property the input is there to exercise. OUTDIR/manifest.txt
lists the files with their triangle counts, sizes and SHA-256 digests; when it is up to date
(same generator, same digests) nothing is written again unless --force is given.

The inputs:
  grid_rows     256 x 256 vertex grid (65,536 vertices, 130,050 triangles), gentle z relief,
                written row by row, each cell's lower triangle before its upper one
  grid_columns  the same triangles written column by column, each column's lower triangles
                before its upper ones (long runs of equal centroid x)
  grid_flat     grid_rows with every z exactly 0 (all centroid z equal)
  ribbon        65,534 triangles in a strip between y=0 and y=1 (65,536 vertices), centroid x
                strictly ascending in file order
  colors        65,000 triangles of a 250 x 130 cell grid, each with its own color (12 numbers)
  fan           60,000 triangles around one apex: a flat cone, apex (0, 0, 0.05) and 60,000 rim
                points on the unit circle; every pair of normals within a few degrees
  grid_double   twice grid_rows' triangles on the same 65,536 vertices: every cell split along
                both diagonals (4 overlapping triangles per cell), row by row
  fan_double    twice fan's triangles on the same 60,001 vertices: apex, rim k, rim k+1 and
                apex, rim k, rim k+2 for every k
The doubled inputs reuse the vertices because a grid or fan twice as large would pass the
converter's limit of 65,536 vertices.
"""

import array
import hashlib
import math
import os
import sys

GRID = 256  # vertices per side of the grid inputs
RIBBON_TRIANGLES = 65534
COLOR_CELLS = (250, 130)  # cells along x and y of the colors input: 65,000 triangles
FAN_RIM = 60000
VERTEX_LIMIT = 65536


def dec(units, places):
    """Formats the integer `units` / 10**places as a short decimal: no trailing zeros, "0" for 0."""
    sign = "-" if units < 0 else ""
    units = abs(units)
    whole, frac = divmod(units, 10 ** places)
    if frac == 0:
        return sign + str(whole)
    digits = str(frac).rjust(places, "0").rstrip("0")
    return f"{sign}{whole}.{digits}"


def relief(i, j):
    """Height of grid vertex (i, j) in millionths: 0.1 * sin(x) * cos(y) at x = i/10, y = j/10."""
    return round(1e6 * 0.1 * math.sin(i / 10) * math.cos(j / 10))


def grid_vertices(flat):
    """Text of the corner "x y z" of every vertex of the GRID x GRID grid, indexed [i][j]."""
    return [[f"{dec(i, 1)} {dec(j, 1)} {'0' if flat else dec(relief(i, j), 6)}"
             for j in range(GRID)] for i in range(GRID)]


def cell_triangles(v, i, j):
    """The lower and upper triangle of cell (i, j), counterclockwise seen from +z."""
    a, b, c, d = v[i][j], v[i + 1][j], v[i + 1][j + 1], v[i][j + 1]
    return f"{a} {b} {c}", f"{a} {c} {d}"


def grid_rows(flat=False):
    v = grid_vertices(flat)
    lines = []
    for j in range(GRID - 1):
        for i in range(GRID - 1):
            lines.extend(cell_triangles(v, i, j))
    return lines


def grid_columns():
    v = grid_vertices(False)
    lines = []
    for i in range(GRID - 1):
        cells = [cell_triangles(v, i, j) for j in range(GRID - 1)]
        lines.extend(lower for lower, _ in cells)
        lines.extend(upper for _, upper in cells)
    return lines


def grid_double():
    v = grid_vertices(False)
    lines = []
    for j in range(GRID - 1):
        for i in range(GRID - 1):
            a, b, c, d = v[i][j], v[i + 1][j], v[i + 1][j + 1], v[i][j + 1]
            lines += [f"{a} {b} {c}", f"{a} {c} {d}", f"{a} {b} {d}", f"{b} {c} {d}"]
    return lines


def ribbon():
    # Bottom points (k, 0), top points (k + 0.5, 1): the triangles' centroid x runs 0.5, 1, 1.5...
    half = RIBBON_TRIANGLES // 2 + 1
    bottom = [f"{k} 0 0" for k in range(half)]
    top = [f"{dec(10 * k + 5, 1)} 1 0" for k in range(half)]
    lines = []
    for k in range(half - 1):
        lines.append(f"{bottom[k]} {bottom[k + 1]} {top[k]}")
        lines.append(f"{bottom[k + 1]} {top[k + 1]} {top[k]}")
    return lines


def colors():
    # Color number n has the base-41 digits of n as its red, green and blue in 40ths, so every
    # triangle's color differs from every other's in at least one component by 0.025.
    nx, ny = COLOR_CELLS
    v = [[f"{dec(i, 1)} {dec(j, 1)} {dec(relief(i, j), 6)}" for j in range(ny + 1)]
         for i in range(nx + 1)]
    lines = []
    for j in range(ny):
        for i in range(nx):
            for tri in cell_triangles(v, i, j):
                n = len(lines)
                r, g, b = n % 41, n // 41 % 41, n // 1681
                lines.append(f"{tri} {dec(25 * r, 3)} {dec(25 * g, 3)} {dec(25 * b, 3)}")
    return lines


def rim_points():
    return [f"{dec(round(1e6 * math.cos(2 * math.pi * k / FAN_RIM)), 6)} "
            f"{dec(round(1e6 * math.sin(2 * math.pi * k / FAN_RIM)), 6)} 0"
            for k in range(FAN_RIM)]


APEX = "0 0 0.05"


def fan():
    rim = rim_points()
    return [f"{APEX} {rim[k]} {rim[(k + 1) % FAN_RIM]}" for k in range(FAN_RIM)]


def fan_double():
    rim = rim_points()
    lines = []
    for k in range(FAN_RIM):
        lines.append(f"{APEX} {rim[k]} {rim[(k + 1) % FAN_RIM]}")
        lines.append(f"{APEX} {rim[k]} {rim[(k + 2) % FAN_RIM]}")
    return lines


# name: (lines, triangles, distinct vertices, numbers per line)
INPUTS = {
    "grid_rows": (grid_rows, 130050, 65536, 9),
    "grid_columns": (grid_columns, 130050, 65536, 9),
    "grid_flat": (lambda: grid_rows(flat=True), 130050, 65536, 9),
    "ribbon": (ribbon, 65534, 65536, 9),
    "colors": (colors, 65000, 251 * 131, 12),
    "fan": (fan, 60000, 60001, 9),
    "grid_double": (grid_double, 260100, 65536, 9),
    "fan_double": (fan_double, 120000, 60001, 9),
}


class CheckError(Exception):
    pass


def f32(values):
    """Each value rounded to the nearest 32-bit float (ties to even), as a list of floats."""
    return array.array("f", values).tolist()


def check(name, path, triangles, vertices, width):
    """Reads `path` back and raises CheckError for any fault of the input `name`."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n") or b"\r" in data or b"\n\n" in data or b"  " in data:
        raise CheckError("line ends or blanks are not single LF and single blanks")
    rows = data.decode("ascii").split("\n")[:-1]
    if len(rows) != triangles:
        raise CheckError(f"{len(rows)} triangles, expected {triangles}")
    texts = [row.split(" ") for row in rows]
    for k, t in enumerate(texts):
        if len(t) != width:
            raise CheckError(f"line {k + 1} has {len(t)} numbers, expected {width}")
        for s in t:
            if "." in s and len(s.split(".")[1]) > 6:
                raise CheckError(f"line {k + 1}: {s} has more than 6 decimals")
    # cols[c] is column c of every line, rounded to float.
    cols = [f32([float(t[c]) for t in texts]) for c in range(width)]
    corners = [list(zip(cols[3 * k], cols[3 * k + 1], cols[3 * k + 2])) for k in range(3)]

    distinct = len(set(corners[0]) | set(corners[1]) | set(corners[2]))
    if distinct != vertices or distinct > VERTEX_LIMIT:
        raise CheckError(f"{distinct} distinct vertices, expected {vertices}")
    for k in range(triangles):
        a, b, c = corners[0][k], corners[1][k], corners[2][k]
        if a == b or b == c or a == c:
            raise CheckError(f"line {k + 1}: two equal corners")

    # The cross product of the edges from the first corner, every operation rounded to float.
    e = [[f32([q - p for p, q in zip(cols[a], cols[b])]) for a, b in ((0, 3), (1, 4), (2, 5))],
         [f32([q - p for p, q in zip(cols[a], cols[b])]) for a, b in ((0, 6), (1, 7), (2, 8))]]

    def prod(u, v):
        return f32([x * y for x, y in zip(u, v)])

    def diff(u, v):
        return f32([x - y for x, y in zip(u, v)])

    cross = [diff(prod(e[0][1], e[1][2]), prod(e[0][2], e[1][1])),
             diff(prod(e[0][2], e[1][0]), prod(e[0][0], e[1][2])),
             diff(prod(e[0][0], e[1][1]), prod(e[0][1], e[1][0]))]
    for k in range(triangles):
        if cross[0][k] == 0 and cross[1][k] == 0 and cross[2][k] == 0:
            raise CheckError(f"line {k + 1}: degenerate in 32-bit floats")
    # Margin: twice the area over the longest edge squared (the sine of the sharpest angle,
    # roughly) far above float precision, so that no way of computing the normal loses it.
    for k in range(triangles):
        a, b, c = corners[0][k], corners[1][k], corners[2][k]
        u = [q - p for p, q in zip(a, b)]
        v = [q - p for p, q in zip(a, c)]
        w = [q - p for p, q in zip(b, c)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        longest = max(sum(x * x for x in u), sum(x * x for x in v), sum(x * x for x in w))
        if math.sqrt(sum(x * x for x in n)) < 1e-5 * longest:
            raise CheckError(f"line {k + 1}: nearly degenerate")

    if name == "grid_flat" and any(z != 0 for k in range(3) for z in cols[3 * k + 2]):
        raise CheckError("a z is not 0")
    if name == "ribbon":
        cx = [(corners[0][k][0] + corners[1][k][0] + corners[2][k][0]) / 3
              for k in range(triangles)]
        if any(p >= q for p, q in zip(cx, cx[1:])):
            raise CheckError("centroid x not strictly ascending")
    if name == "colors":
        rgb = list(zip(cols[9], cols[10], cols[11]))
        if len(set(rgb)) != triangles:
            raise CheckError("colors are not all distinct")
        if any(not 0 <= x <= 1 for x in cols[9] + cols[10] + cols[11]):
            raise CheckError("a color component outside [0, 1]")
    if name.startswith("fan"):
        apex = corners[0][0]
        if any(p != apex for p in corners[0]):
            raise CheckError("not every triangle has the apex as its first corner")
        # Every normal within 3 degrees of +z, so every pair within 6 degrees.
        for k in range(triangles):
            n = [float(cross[c][k]) for c in range(3)]
            if n[2] <= 0 or math.hypot(n[0], n[1]) > math.tan(math.radians(3)) * n[2]:
                raise CheckError(f"line {k + 1}: normal more than 3 degrees from +z")
    return rows


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def up_to_date(outdir, generator):
    """True if OUTDIR/manifest.txt was written by this generator and every file still matches."""
    try:
        with open(os.path.join(outdir, "manifest.txt")) as f:
            lines = f.read().split("\n")
    except OSError:
        return False
    if not lines or lines[0] != f"generator {generator}":
        return False
    entries = [line.split() for line in lines[1:] if line]
    if sorted(e[0] for e in entries) != sorted(n + ".txt" for n in INPUTS):
        return False
    for file, _triangles, _size, sha in entries:
        path = os.path.join(outdir, file)
        if not os.path.exists(path) or digest(path) != sha:
            return False
    return True


def main(argv):
    force = "--force" in argv
    args = [a for a in argv if a != "--force"]
    if len(args) != 1 or args[0].startswith("-"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    outdir = args[0]
    os.makedirs(outdir, exist_ok=True)
    generator = digest(os.path.abspath(__file__))
    if not force and up_to_date(outdir, generator):
        print(f"generate.py: inputs in {outdir} are up to date")
        return 0

    manifest = [f"generator {generator}"]
    rows_of = {}
    for name, (make, triangles, vertices, width) in INPUTS.items():
        path = os.path.join(outdir, name + ".txt")
        with open(path, "w", newline="\n") as f:
            f.write("\n".join(make()) + "\n")
        try:
            rows_of[name] = check(name, path, triangles, vertices, width)
        except CheckError as e:
            print(f"generate.py: {name}: {e}", file=sys.stderr)
            return 1
        size = os.path.getsize(path)
        manifest.append(f"{name}.txt {triangles} {size} {digest(path)}")
        print(f"generate.py: {name}.txt: {triangles} triangles, {vertices} vertices, {size} bytes")
        if name == "grid_columns" and sorted(rows_of["grid_rows"]) != sorted(rows_of[name]):
            print("generate.py: grid_columns does not hold grid_rows' triangles", file=sys.stderr)
            return 1
        # Only grid_rows is needed later, for the comparison with grid_columns.
        if name != "grid_rows":
            rows_of.pop(name)
    with open(os.path.join(outdir, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
