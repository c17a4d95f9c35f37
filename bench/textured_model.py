#!/usr/bin/env python3
"""Writes the textured benchmark's models (bench/textured.sh) into a folder.

usage: textured_model.py FOLDER [QUADS [SIZE]]

A square grid of QUADS x QUADS quads (default 837: 1,401,138 triangles) over a gentle wave,
its texture coordinates spanning the image once, and a SIZE x SIZE RGB PNG (default 4096):
  texture.png        red rises along x, green along y, blue is a slow wave; every channel has
                     its two low bits replaced by random noise (seeded), so that zlib finds
                     long smooth runs to shorten but no byte-for-byte repeats
  textured.obj/.mtl  v, vt and f a/a b/b c/c in one material whose map_Kd is texture.png
  white.obj/.mtl     the same file, its material white and without the image
  colors.obj         v x y z r g b (a color per vertex, from the same pattern), no material
  textured.ply       binary PLY: float x y z u v per vertex, "comment TextureFile texture.png"
  white.ply          the same PLY without the TextureFile line
  colors.ply         binary PLY: float x y z, uchar red green blue per vertex
Every coordinate is a float32 written with 9 significant digits in the text files, so that the
OBJ and the PLY hold the same numbers.
"""
import math
import os
import random
import struct
import sys
import zlib


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def text(x):
    return "%.9g" % x


def write_png(path, size):
    rng = random.Random(1)
    noise_table = bytes(i & 3 for i in range(256))
    keep_table = bytes(i & ~3 & 255 for i in range(256))
    ramp = bytes((i * 256 // size) & 255 for i in range(size))
    wave = bytes(int(127.5 + 127.5 * math.sin(2 * math.pi * i / 1500)) for i in range(2 * size))
    raw = bytearray()
    for y in range(size):
        row = bytearray(3 * size)
        row[0::3] = ramp
        row[1::3] = bytes([ramp[y]]) * size
        row[2::3] = wave[y : y + size]
        kept = int.from_bytes(bytes(row).translate(keep_table), "little")
        noise = int.from_bytes(rng.randbytes(3 * size).translate(noise_table), "little")
        raw += b"\0" + (kept | noise).to_bytes(3 * size, "little")

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 3, 4):
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    quads = int(argv[2]) if len(argv) > 2 else 837
    size = int(argv[3]) if len(argv) > 3 else 4096
    os.makedirs(folder, exist_ok=True)
    out = lambda name: os.path.join(folder, name)
    n = quads + 1

    positions, uvs, colors = [], [], []
    for j in range(n):
        for i in range(n):
            z = 2 * math.sin(i / 40) * math.cos(j / 55)
            positions.append((f32(i * 0.25), f32(j * 0.25), f32(z)))
            uvs.append((f32(i / quads), f32(j / quads)))
            colors.append((i * 255 // quads, j * 255 // quads,
                           int(127.5 + 127.5 * math.sin(2 * math.pi * (i + j) / 400))))
    faces = []
    for j in range(quads):
        for i in range(quads):
            a = j * n + i
            faces.append((a, a + 1, a + n + 1))
            faces.append((a, a + n + 1, a + n))

    v_lines = "".join("v %s %s %s\n" % tuple(map(text, p)) for p in positions)
    vt_lines = "".join("vt %s %s\n" % tuple(map(text, t)) for t in uvs)
    f_lines = "".join("f %d/%d %d/%d %d/%d\n" % (a + 1, a + 1, b + 1, b + 1, c + 1, c + 1)
                      for a, b, c in faces)
    for name, material in (("textured", "Kd 1 1 1\nmap_Kd texture.png\n"), ("white", "Kd 1 1 1\n")):
        with open(out(name + ".mtl"), "w") as f:
            f.write("newmtl surface\n" + material)
        with open(out(name + ".obj"), "w") as f:
            f.write("mtllib %s.mtl\n" % name + v_lines + vt_lines + "usemtl surface\n" + f_lines)
    with open(out("colors.obj"), "w") as f:
        f.write("".join("v %s %s %s %s %s %s\n" % (*map(text, p), *(text(f32(c / 255)) for c in rgb))
                        for p, rgb in zip(positions, colors)))
        f.write("".join("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in faces))

    face_block = b"".join(struct.pack("<B3i", 3, *face) for face in faces)
    uv_header = "property float u\nproperty float v\n"
    rgb_header = "property uchar red\nproperty uchar green\nproperty uchar blue\n"
    models = (("textured", "comment TextureFile texture.png\n", uv_header, True, False),
              ("white", "", uv_header, True, False),
              ("colors", "", rgb_header, False, True))
    for name, comment, extra, with_uv, with_rgb in models:
        header = ("ply\nformat binary_little_endian 1.0\n" + comment +
                  "element vertex %d\nproperty float x\nproperty float y\nproperty float z\n" % len(positions) +
                  extra + "element face %d\nproperty list uchar int vertex_indices\nend_header\n" % len(faces))
        with open(out(name + ".ply"), "wb") as f:
            f.write(header.encode())
            if with_uv:
                f.write(b"".join(struct.pack("<5f", *p, *t) for p, t in zip(positions, uvs)))
            elif with_rgb:
                f.write(b"".join(struct.pack("<3f3B", *p, *rgb) for p, rgb in zip(positions, colors)))
            f.write(face_block)
    write_png(out("texture.png"), size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
