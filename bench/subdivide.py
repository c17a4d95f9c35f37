#!/usr/bin/env python3
"""Writes the large benchmark inputs, made from the real meshes by subdivision, and checks them.

Usage: subdivide.py [--force] OUTDIR MESHDIR [NAME...]

Every triangle (a, b, c) is cut into four at its edge midpoints, corners in the order
(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca). Each midpoint is moved off the plain midpoint
by a jitter of at most 2% of the edge's length per coordinate, drawn from a hash of the text of the
edge's two ends, so that an edge shared by two triangles gets one midpoint and the surface stays
closed (like a scan with its noise). New coordinates are printed with "%.7g"; the corners of the
source keep their text, and a triangle's color (if any) goes to its four parts.

The inputs (NAME; all of them when none is given):
  elephant_x4    MESHDIR/elephant.txt subdivided once: 355,712 triangles, 177,852 vertices
  elephant_x16   twice: 1,422,848 triangles, 711,420 vertices
  elephant_x64   three times: 5,691,392 triangles, 2,845,692 vertices
  scan_colors    the first 62,500 triangles of MESHDIR/armadillo_x4.txt.gz subdivided twice:
                 1,000,000 triangles, each with a color of its own

After writing, each file is read back as the converter will see it (every number rounded to a
32-bit float): the triangle, vertex and color counts above, no two equal corners and no triangle
nearly degenerate in 32-bit floats. OUTDIR/NAME.manifest records the digests of this script,
of the source mesh and of the file; while they hold, the file is not written again (the largest
takes most of a minute), unless --force is given.
"""

import array
import gzip
import hashlib
import math
import os
import struct
import sys

# name: (source file, subdivisions, leading source triangles used (None: all), triangles,
#        distinct vertices (None: not fixed), distinct colors (None: not fixed), own colors)
INPUTS = {
    "elephant_x4": ("elephant.txt", 1, None, 355712, 177852, 8, False),
    "elephant_x16": ("elephant.txt", 2, None, 1422848, 711420, 8, False),
    "elephant_x64": ("elephant.txt", 3, None, 5691392, 2845692, 8, False),
    "scan_colors": ("armadillo_x4.txt.gz", 2, 62500, 1000000, None, 1000000, True),
}

JITTER = 0.02  # largest move of a midpoint per coordinate, relative to its edge's length


class CheckError(Exception):
    pass


class Mesh:
    """Vertices as text ("x y z") with their values, triangles as corner indices into them."""

    def __init__(self):
        self.texts = []  # text of vertex k
        self.values = []  # (x, y, z) of vertex k, as the text reads in double
        self.corners = array.array("I")  # 3 per triangle
        self.colors = []  # text "r g b" of each triangle, or None


def open_text(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def read_mesh(path, limit):
    """The first `limit` triangles (all if None) of the triangle list at `path`."""
    mesh = Mesh()
    index = {}
    with open_text(path) as f:
        for number, line in enumerate(f):
            if limit is not None and number == limit:
                break
            t = line.split()
            if len(t) not in (9, 12):
                raise CheckError(f"{path}: line {number + 1} has {len(t)} numbers")
            for c in range(3):
                text = " ".join(t[3 * c:3 * c + 3])
                k = index.get(text)
                if k is None:
                    k = index[text] = len(mesh.texts)
                    mesh.texts.append(text)
                    mesh.values.append(tuple(float(s) for s in t[3 * c:3 * c + 3]))
                mesh.corners.append(k)
            mesh.colors.append(" ".join(t[9:12]) if len(t) == 12 else None)
    if limit is not None and len(mesh.colors) != limit:
        raise CheckError(f"{path}: fewer than {limit} triangles")
    return mesh


def midpoint(mesh, i, j):
    """Text of the jittered midpoint of the edge between vertices i and j."""
    a, b = mesh.values[i], mesh.values[j]
    ends = sorted((mesh.texts[i], mesh.texts[j]))
    h = hashlib.blake2b(f"{ends[0]}|{ends[1]}".encode(), digest_size=12).digest()
    length = math.sqrt(sum((q - p) ** 2 for p, q in zip(a, b)))
    return " ".join("%.7g" % ((p + q) / 2 + JITTER * length * (u / 2**31 - 1))
                    for p, q, u in zip(a, b, struct.unpack("<3I", h)))


def subdivide(mesh):
    """The mesh with every triangle cut into four (see the top of the file)."""
    out = Mesh()
    out.texts = list(mesh.texts)
    out.values = list(mesh.values)
    index = {text: k for k, text in enumerate(out.texts)}
    edges = {}

    def mid(i, j):
        key = (i, j) if i < j else (j, i)
        k = edges.get(key)
        if k is None:
            text = midpoint(mesh, i, j)
            k = index.get(text)
            if k is None:
                k = index[text] = len(out.texts)
                out.texts.append(text)
                out.values.append(tuple(float(s) for s in text.split()))
            edges[key] = k
        return k

    c = mesh.corners
    for t in range(len(mesh.colors)):
        a, b, cc = c[3 * t], c[3 * t + 1], c[3 * t + 2]
        ab, bc, ca = mid(a, b), mid(b, cc), mid(cc, a)
        out.corners.extend((a, ab, ca, ab, b, bc, ca, bc, cc, ab, bc, ca))
        out.colors.extend([mesh.colors[t]] * 4)
    return out


def dec(units, places):
    """The integer `units` / 10**places as a short decimal: no trailing zeros, "0" for 0."""
    whole, frac = divmod(units, 10 ** places)
    if frac == 0:
        return str(whole)
    return f"{whole}." + str(frac).rjust(places, "0").rstrip("0")


def own_color(n):
    """Color number n: its base-101 digits in hundredths as red, green and blue, so that no two
    of the first 1,030,301 colors are equal, as text or as 32-bit floats."""
    return f"{dec(n % 101, 2)} {dec(n // 101 % 101, 2)} {dec(n // 10201, 2)}"


def write_mesh(mesh, path, own_colors):
    with open(path, "w", newline="\n") as f:
        lines = []
        texts, c = mesh.texts, mesh.corners
        for t in range(len(mesh.colors)):
            color = own_color(t) if own_colors else mesh.colors[t]
            line = f"{texts[c[3 * t]]} {texts[c[3 * t + 1]]} {texts[c[3 * t + 2]]}"
            lines.append(f"{line} {color}\n" if color is not None else line + "\n")
            if len(lines) == 65536:
                f.write("".join(lines))
                lines.clear()
        f.write("".join(lines))


def f32(values):
    return array.array("f", values).tolist()


def check(path, triangles, vertices, colors):
    """Reads `path` back and raises CheckError for any fault; returns the distinct vertices."""
    corner_index = {}  # text of a corner: its number
    corners = array.array("I")
    color_texts = set()
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n") or b"\r" in data or b"\n\n" in data or b"  " in data:
        raise CheckError("line ends or blanks are not single LF and single blanks")
    rows = data.decode("ascii").split("\n")
    rows.pop()
    if len(rows) != triangles:
        raise CheckError(f"{len(rows)} triangles, expected {triangles}")
    for number, row in enumerate(rows):
        t = row.split(" ")
        if len(t) not in (9, 12):
            raise CheckError(f"line {number + 1} has {len(t)} numbers")
        for c in range(3):
            text = " ".join(t[3 * c:3 * c + 3])
            k = corner_index.get(text)
            if k is None:
                k = corner_index[text] = len(corner_index)
            corners.append(k)
        color_texts.add(" ".join(t[9:12]))
    del rows, data

    # Distinct as the converter sees them: every number rounded to a 32-bit float.
    texts = list(corner_index)
    del corner_index
    points = [tuple(f32(float(s) for s in text.split())) for text in texts]
    distinct = len({(x + 0.0, y + 0.0, z + 0.0) for x, y, z in points})
    if vertices is not None and distinct != vertices:
        raise CheckError(f"{distinct} distinct vertices, expected {vertices}")
    if distinct != len(points):
        raise CheckError("two corner texts read as the same 32-bit point")
    palette = {tuple(f32(float(s) for s in text.split())) for text in color_texts if text}
    if colors is not None and len(palette) != colors:
        raise CheckError(f"{len(palette)} distinct colors, expected {colors}")
    if any(not 0 <= x <= 1 for color in palette for x in color):
        raise CheckError("a color component outside [0, 1]")

    for t in range(triangles):
        i, j, k = corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]
        if i == j or j == k or i == k:
            raise CheckError(f"line {t + 1}: two equal corners")
        a, b, c = points[i], points[j], points[k]
        u = (b[0] - a[0], b[1] - a[1], b[2] - a[2])
        v = (c[0] - a[0], c[1] - a[1], c[2] - a[2])
        w = (c[0] - b[0], c[1] - b[1], c[2] - b[2])
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        longest = max(sum(x * x for x in u), sum(x * x for x in v), sum(x * x for x in w))
        # Twice the area over the longest edge squared (about the sine of the sharpest angle)
        # far above float precision, so that no way of computing the normal loses it.
        if math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-4 * longest:
            raise CheckError(f"line {t + 1}: nearly degenerate")
    return distinct


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def manifest_text(generator, source, path):
    return f"generator {generator}\nsource {source}\nfile {digest(path)}\n"


def up_to_date(manifest, generator, source, path):
    try:
        with open(manifest) as f:
            recorded = f.read()
    except OSError:
        return False
    return os.path.exists(path) and recorded == manifest_text(generator, source, path)


def main(argv):
    force = "--force" in argv
    args = [a for a in argv if a != "--force"]
    if len(args) < 2 or any(a.startswith("-") for a in args):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    outdir, meshdir, names = args[0], args[1], args[2:] or list(INPUTS)
    unknown = [n for n in names if n not in INPUTS]
    if unknown:
        print(f"subdivide.py: unknown input {unknown[0]}", file=sys.stderr)
        return 2
    os.makedirs(outdir, exist_ok=True)
    generator = digest(os.path.abspath(__file__))

    stale = []
    for name in names:
        source = digest(os.path.join(meshdir, INPUTS[name][0]))
        path = os.path.join(outdir, name + ".txt")
        if force or not up_to_date(os.path.join(outdir, name + ".manifest"), generator, source,
                                   path):
            stale.append(name)
        else:
            print(f"subdivide.py: {name}.txt is up to date")

    # Subdivided meshes by (source, limit, times), so that x16 is made from x4 once.
    made = {}
    for name in stale:
        file, times, limit, triangles, vertices, colors, own = INPUTS[name]
        source_path = os.path.join(meshdir, file)
        path = os.path.join(outdir, name + ".txt")
        manifest = os.path.join(outdir, name + ".manifest")
        if os.path.exists(manifest):
            os.remove(manifest)
        level = 0
        for k in range(times, -1, -1):
            if (file, limit, k) in made:
                level = k
                break
        mesh = made[(file, limit, level)] if level else read_mesh(source_path, limit)
        for k in range(level + 1, times + 1):
            mesh = made[(file, limit, k)] = subdivide(mesh)
        try:
            write_mesh(mesh, path, own)
            distinct = check(path, triangles, vertices, colors)
        except CheckError as e:
            print(f"subdivide.py: {name}: {e}", file=sys.stderr)
            return 1
        with open(manifest, "w") as f:
            f.write(manifest_text(generator, digest(source_path), path))
        print(f"subdivide.py: {name}.txt: {triangles} triangles, {distinct} vertices, "
              f"{os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
