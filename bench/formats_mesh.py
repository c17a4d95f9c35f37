#!/usr/bin/env python3
"""Writes one triangle list mesh in the other formats glamber reads, for bench/formats.sh.

Usage: formats_mesh.py [--subdivide N] INPUT.txt OUTDIR

INPUT.txt is a triangle list (9 or 12 numbers a line). With --subdivide N, every triangle is
first cut into four at its edge midpoints, N times over, with the corners in the order
(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca); each midpoint is moved off the plain
midpoint by at most 2% of the edge's length per coordinate, by an amount that depends only on
the edge's two ends (so a shared edge gets one midpoint), printed with %.7g; a triangle's four
parts keep its color. Written into OUTDIR, all from the same numbers:
  mesh.txt        the list
  mesh_ascii.ply  ascii PLY: shared vertices (the list's number texts), float face colors
  mesh.ply        binary little-endian PLY: float32 vertices, int32 indices, float face colors
  mesh.obj        OBJ with shared vertices and a material (mesh.mtl) per color
  mesh.off        OFF: shared vertices (the list's number texts), face colors on the 0-1 scale
  mesh.stl        binary STL (white)
  mesh_white.txt  the list without colors, the same mesh as the STL
Colors are written as the list's texts, so that each format gives the list's 32-bit values.
"""

import hashlib
import os
import struct
import sys


def read_list(path):
    triangles = []
    with open(path) as f:
        for line in f:
            t = line.split()
            if len(t) not in (9, 12):
                raise SystemExit("%s: a line of %d numbers" % (path, len(t)))
            color = tuple(t[9:12]) if len(t) == 12 else ("1", "1", "1")
            triangles.append(((t[0], t[1], t[2]), (t[3], t[4], t[5]), (t[6], t[7], t[8]), color))
    return triangles


def midpoint(a, b, cache):
    key = (a, b) if a <= b else (b, a)
    m = cache.get(key)
    if m is None:
        pa = [float(v) for v in key[0]]
        pb = [float(v) for v in key[1]]
        length = sum((x - y) ** 2 for x, y in zip(pa, pb)) ** 0.5
        digest = hashlib.sha256(repr(key).encode()).digest()
        m = []
        for k in range(3):
            jitter = (digest[k] / 255.0 * 2.0 - 1.0) * 0.02 * length
            m.append("%.7g" % ((pa[k] + pb[k]) / 2.0 + jitter))
        m = tuple(m)
        cache[key] = m
    return m


def subdivide(triangles):
    cache = {}
    out = []
    for a, b, c, color in triangles:
        ab = midpoint(a, b, cache)
        bc = midpoint(b, c, cache)
        ca = midpoint(c, a, cache)
        out += [(a, ab, ca, color), (ab, b, bc, color), (ca, bc, c, color), (ab, bc, ca, color)]
    return out


def shared(triangles):
    index = {}
    vertices = []
    faces = []
    for t in triangles:
        face = []
        for corner in t[:3]:
            if corner not in index:
                index[corner] = len(vertices)
                vertices.append(corner)
            face.append(index[corner])
        faces.append(face)
    return vertices, faces


def main(argv):
    steps = 0
    if len(argv) >= 2 and argv[0] == "--subdivide":
        steps = int(argv[1])
        argv = argv[2:]
    if len(argv) != 2:
        raise SystemExit(__doc__)
    source, outdir = argv
    triangles = read_list(source)
    for _ in range(steps):
        triangles = subdivide(triangles)
    vertices, faces = shared(triangles)
    os.makedirs(outdir, exist_ok=True)
    out = lambda name: os.path.join(outdir, name)

    with open(out("mesh.txt"), "w") as f:
        for a, b, c, color in triangles:
            f.write(" ".join(a + b + c + color) + "\n")
    with open(out("mesh_white.txt"), "w") as f:
        for a, b, c, _ in triangles:
            f.write(" ".join(a + b + c) + "\n")

    header = ("ply\nformat %s 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
              "property float z\nelement face %d\nproperty list uchar int vertex_indices\n"
              "property float red\nproperty float green\nproperty float blue\nend_header\n")
    with open(out("mesh_ascii.ply"), "w") as f:
        f.write(header % ("ascii", len(vertices), len(faces)))
        for v in vertices:
            f.write(" ".join(v) + "\n")
        for face, t in zip(faces, triangles):
            f.write("3 %d %d %d %s\n" % (face[0], face[1], face[2], " ".join(t[3])))
    f32 = lambda texts: [struct.unpack("<f", struct.pack("<f", float(s)))[0] for s in texts]
    with open(out("mesh.ply"), "wb") as f:
        f.write((header % ("binary_little_endian", len(vertices), len(faces))).encode())
        f.write(b"".join(struct.pack("<3f", *f32(v)) for v in vertices))
        f.write(b"".join(struct.pack("<B3i3f", 3, *face, *f32(t[3]))
                         for face, t in zip(faces, triangles)))

    colors = {}
    for t in triangles:
        colors.setdefault(t[3], "c%d" % len(colors))
    with open(out("mesh.mtl"), "w") as f:
        for color, name in colors.items():
            f.write("newmtl %s\nKd %s\n" % (name, " ".join(color)))
    with open(out("mesh.obj"), "w") as f:
        f.write("mtllib mesh.mtl\n")
        for v in vertices:
            f.write("v %s\n" % " ".join(v))
        current = None
        for face, t in zip(faces, triangles):
            if colors[t[3]] != current:
                current = colors[t[3]]
                f.write("usemtl %s\n" % current)
            f.write("f %d %d %d\n" % (face[0] + 1, face[1] + 1, face[2] + 1))

    # An OFF color of three integers is on the 0-255 scale: a color written as integers ("1 0 1")
    # gets a decimal point, which leaves its value as it is.
    unit = lambda text: text if any(c in text for c in ".eEnN") else text + ".0"
    with open(out("mesh.off"), "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        for v in vertices:
            f.write(" ".join(v) + "\n")
        for face, t in zip(faces, triangles):
            f.write("3 %d %d %d %s\n" % (face[0], face[1], face[2], " ".join(map(unit, t[3]))))

    with open(out("mesh.stl"), "wb") as f:
        f.write(b"binary STL written by formats_mesh.py".ljust(80, b" "))
        f.write(struct.pack("<I", len(triangles)))
        for a, b, c, _ in triangles:
            f.write(struct.pack("<12fH", 0, 0, 0, *f32(a), *f32(b), *f32(c), 0))
    print("%d triangles, %d vertices, %d colors" % (len(triangles), len(vertices), len(colors)))


if __name__ == "__main__":
    main(sys.argv[1:])
