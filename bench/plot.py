#!/usr/bin/env python3
"""Draws time against triangles, both axes logarithmic, as an SVG file, for bench/run.sh.

Usage: plot.py DATA OUTPUT.svg TITLE

DATA holds one point a line, "series<TAB>triangles<TAB>seconds"; a line "series<TAB>-<TAB>-"
names a series without points, so that it still gets its place and color in the legend. Series are
drawn in the order they first appear, each as one line through its points sorted by triangles.
"""

import math
import sys
from xml.sax.saxutils import escape

WIDTH, HEIGHT = 780, 460
LEFT, RIGHT, TOP, BOTTOM = 70, 310, 40, 50  # margins around the plot area
# Colors and dash patterns per series, in order; floors dashed.
STYLES = [("#1f77b4", ""), ("#ff7f0e", ""), ("#2ca02c", ""), ("#555555", "6 4"),
          ("#9467bd", "6 4"), ("#d62728", ""), ("#8c564b", "2 3")]


def decades(lo, hi):
    """The powers of ten that cover [lo, hi], at least one decade."""
    a = math.floor(math.log10(lo))
    b = math.ceil(math.log10(hi))
    return a, max(b, a + 1)


def label(value):
    if value >= 1e6:
        return f"{value / 1e6:g}M"
    if value >= 1e3:
        return f"{value / 1e3:g}k"
    return f"{value:g}"


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    data, output, title = argv
    series = {}
    with open(data) as f:
        for line in f:
            if not line.strip():
                continue
            name, n, t = line.rstrip("\n").split("\t")
            points = series.setdefault(name, [])
            if n != "-":
                points.append((float(n), float(t)))
    every = [p for points in series.values() for p in points]
    if every:
        x0, x1 = decades(min(p[0] for p in every), max(p[0] for p in every))
        y0, y1 = decades(min(p[1] for p in every), max(p[1] for p in every))
    else:
        x0, x1, y0, y1 = 4, 7, -2, 1
    pw, ph = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def px(n):
        return LEFT + (math.log10(n) - x0) / (x1 - x0) * pw

    def py(t):
        return TOP + ph - (math.log10(t) - y0) / (y1 - y0) * ph

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="12">',
           f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
           f'<text x="{LEFT + pw / 2:.1f}" y="22" text-anchor="middle" font-size="14">'
           f'{escape(title)}</text>']
    # Grid: a line at every 1, 2 and 5 of each decade, labels at the powers of ten.
    for e in range(x0, x1 + 1):
        for m in (1, 2, 5):
            v = m * 10.0 ** e
            if v > 10.0 ** x1:
                break
            x = px(v)
            out.append(f'<line x1="{x:.1f}" y1="{TOP}" x2="{x:.1f}" y2="{TOP + ph}" '
                       f'stroke="{"#bbbbbb" if m == 1 else "#e6e6e6"}"/>')
            if m == 1 or x1 - x0 <= 2:
                out.append(f'<text x="{x:.1f}" y="{TOP + ph + 16}" text-anchor="middle">'
                           f'{label(v)}</text>')
    for e in range(y0, y1 + 1):
        for m in (1, 2, 5):
            v = m * 10.0 ** e
            if v > 10.0 ** y1:
                break
            y = py(v)
            out.append(f'<line x1="{LEFT}" y1="{y:.1f}" x2="{LEFT + pw}" y2="{y:.1f}" '
                       f'stroke="{"#bbbbbb" if m == 1 else "#e6e6e6"}"/>')
            if m == 1 or y1 - y0 <= 2:
                out.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" text-anchor="end">'
                           f'{v:g}</text>')
    out.append(f'<rect x="{LEFT}" y="{TOP}" width="{pw}" height="{ph}" fill="none" '
               f'stroke="black"/>')
    out.append(f'<text x="{LEFT + pw / 2:.1f}" y="{HEIGHT - 12}" text-anchor="middle">'
               f'triangles</text>')
    out.append(f'<text transform="translate(18 {TOP + ph / 2:.1f}) rotate(-90)" '
               f'text-anchor="middle">wall time (s, median)</text>')

    for k, (name, points) in enumerate(series.items()):
        color, dash = STYLES[k % len(STYLES)]
        dash_attr = f' stroke-dasharray="{dash}"' if dash else ""
        points.sort()
        if len(points) > 1:
            path = " ".join(f"{px(n):.1f},{py(t):.1f}" for n, t in points)
            out.append(f'<polyline points="{path}" fill="none" stroke="{color}" '
                       f'stroke-width="2"{dash_attr}/>')
        for n, t in points:
            out.append(f'<circle cx="{px(n):.1f}" cy="{py(t):.1f}" r="3" fill="{color}"/>')
        ly = TOP + 10 + 20 * k
        lx = LEFT + pw + 15
        out.append(f'<line x1="{lx}" y1="{ly}" x2="{lx + 28}" y2="{ly}" stroke="{color}" '
                   f'stroke-width="2"{dash_attr}/>')
        text = name if points else f"{name} (no run finished)"
        out.append(f'<text x="{lx + 34}" y="{ly + 4}">{escape(text)}</text>')
    out.append("</svg>")
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
