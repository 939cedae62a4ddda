#!/usr/bin/env python3
"""Writes every picture the game loads by name into assets/, deterministically.

Run from anywhere:  python3 tools/art/generate.py [--out DIR]

The pictures are SVG limited to what SDL2_image's nanosvg rasteriser draws: path, rect, circle,
ellipse, line, polyline, polygon, solid fills and strokes, linear and radial gradients, opacity and
transforms. No text, filters, masks, clip paths, <use> or style sheets, so words are drawn with the
small stroke font below. After writing, every file is checked against those limits.
"""

import argparse
import math
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# ---------------------------------------------------------------------------------------------
# SVG writing


DECIMALS = [1]


class coarse:
    """Whole-pixel coordinates inside the block: keeps the large pictures small."""

    def __enter__(self):
        DECIMALS.append(0)

    def __exit__(self, *exc):
        DECIMALS.pop()


def num(v):
    if isinstance(v, str):
        return v
    places = 2 if abs(v) < 1 else DECIMALS[-1] if abs(v) >= 10 else 1
    s = f"{v:.{places}f}"
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def _attrs(kw):
    return "".join(f' {k.rstrip("_").replace("_", "-")}="{num(v)}"'
                   for k, v in kw.items() if v is not None)


def flat(items):
    for it in items:
        if isinstance(it, (list, tuple)):
            yield from flat(it)
        elif it:
            yield it


def el(tag, **kw):
    return f"<{tag}{_attrs(kw)}/>"


def g(*children, **kw):
    return f"<g{_attrs(kw)}>{''.join(flat(children))}</g>"


def circle(cx, cy, r, **kw):
    return el("circle", cx=cx, cy=cy, r=r, **kw)


def ellipse(cx, cy, rx, ry, **kw):
    return el("ellipse", cx=cx, cy=cy, rx=rx, ry=ry, **kw)


def rect(x, y, w, h, **kw):
    return el("rect", x=x, y=y, width=w, height=h, **kw)


def line(x1, y1, x2, y2, **kw):
    return el("line", x1=x1, y1=y1, x2=x2, y2=y2, **kw)


def path(d, **kw):
    return el("path", d=d, **kw)


def pts(points):
    return " ".join(f"{num(x)},{num(y)}" for x, y in points)


def polygon(points, **kw):
    return el("polygon", points=pts(points), **kw)


def polyline(points, **kw):
    return el("polyline", points=pts(points), **kw)


def poly_d(points, closed=False):
    d = "M" + " L".join(f"{num(x)},{num(y)}" for x, y in points)
    return d + ("Z" if closed else "")


def smooth_d(points, closed=False):
    """Catmull-Rom through the points, as cubic Béziers."""
    p = list(points)
    n = len(p)
    d = f"M{num(p[0][0])},{num(p[0][1])}"
    last = n if closed else n - 1
    for i in range(last):
        p0 = p[(i - 1) % n] if closed or i > 0 else p[i]
        p1, p2 = p[i], p[(i + 1) % n]
        p3 = p[(i + 2) % n] if closed or i + 2 < n else p2
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += f" C{num(c1[0])},{num(c1[1])} {num(c2[0])},{num(c2[1])} {num(p2[0])},{num(p2[1])}"
    return d + ("Z" if closed else "")


def circle_d(cx, cy, r):
    """A circle as path data, for even-odd holes."""
    return (f"M{num(cx - r)},{num(cy)} a{num(r)},{num(r)} 0 1,0 {num(2 * r)},0 "
            f"a{num(r)},{num(r)} 0 1,0 {num(-2 * r)},0Z")


def star_points(cx, cy, r_out, r_in, n=5, rot=0.0):
    out = []
    for i in range(2 * n):
        a = math.radians(rot - 90 + i * 180 / n)
        r = r_out if i % 2 == 0 else r_in
        out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def mirror_d(d, width=200):
    """Mirrors absolute path data (M/L/Q/C/Z only) about the vertical centre line."""
    out, tokens = [], d.replace(",", " ").replace("Z", " Z ").split()
    for t in tokens:
        cmd = t[0] if t[0].isalpha() else ""
        body = t[1:] if cmd else t
        out.append((cmd, body))
    res, xnext = [], True
    for cmd, body in out:
        if cmd:
            res.append(cmd)
            xnext = True
        if body:
            v = float(body)
            res.append(num(width - v) if xnext else num(v))
            xnext = not xnext
    return " ".join(res).replace(" Z", "Z")


class Doc:
    """One SVG file: its size, gradient definitions and body."""

    def __init__(self, w, h, vb=None):
        self.w, self.h = w, h
        self.vb = vb or (0, 0, w, h)
        self.defs, self.body = [], []

    def _grad(self, tag, stops, **kw):
        gid = f"g{len(self.defs)}"
        inner = "".join(
            el("stop", offset=o, stop_color=c, stop_opacity=(op[0] if op else None))
            for o, c, *op in stops)
        self.defs.append(f"<{tag} id=\"{gid}\"{_attrs(kw)}>{inner}</{tag}>")
        return f"url(#{gid})"

    # nanosvg reads unitless bounding-box fractions as user units: write them as percentages.
    @staticmethod
    def _units(user, **kw):
        if user:
            return dict(kw, gradientUnits="userSpaceOnUse")
        return {k: (None if v is None else f"{num(v * 100)}%") for k, v in kw.items()}

    def lin(self, stops, x1=0, y1=0, x2=0, y2=1, user=False):
        return self._grad("linearGradient", stops, **self._units(user, x1=x1, y1=y1, x2=x2, y2=y2))

    def rad(self, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None, user=False):
        return self._grad("radialGradient", stops,
                          **self._units(user, cx=cx, cy=cy, r=r, fx=fx, fy=fy))

    def add(self, *items):
        self.body.extend(flat(items))
        return self

    def text(self):
        vb = " ".join(num(v) for v in self.vb)
        defs = f"<defs>{''.join(self.defs)}</defs>" if self.defs else ""
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{num(self.w)}" '
                f'height="{num(self.h)}" viewBox="{vb}">{defs}{"".join(self.body)}</svg>\n')


# ---------------------------------------------------------------------------------------------
# Colour and randomness


def rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def hexc(t):
    return "#%02x%02x%02x" % tuple(max(0, min(255, round(v))) for v in t)


def mix(a, b, t):
    a, b = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * t for x, y in zip(a, b)))


def shade(c, t):
    """t > 0 lightens toward white, t < 0 darkens toward black."""
    return mix(c, "#ffffff", t) if t >= 0 else mix(c, "#000000", -t)


def grey(c, amount=0.9):
    r, g_, b = rgb(c)
    y = 0.3 * r + 0.59 * g_ + 0.11 * b
    return mix(c, hexc((y * 0.92, y * 0.92, y * 0.95)), amount)


class Rng:
    """xorshift32: the same numbers on every machine and Python version."""

    def __init__(self, seed):
        self.s = (seed * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF or 1
        for _ in range(4):
            self.next()

    def next(self):
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.s = s
        return s

    def uniform(self, a, b):
        return a + (b - a) * (self.next() / 0x100000000)

    def randint(self, a, b):
        return a + self.next() % (b - a + 1)

    def choice(self, seq):
        return seq[self.next() % len(seq)]


# ---------------------------------------------------------------------------------------------
# Boards

POINTS = [(100 + 200 * c, 100 + 200 * r) for r in range(5) for c in range(5)]


def board_lines_d(dx=0, dy=0):
    """Orthogonal lines everywhere; diagonals through the points whose row+column is even."""
    segs = []
    for k in range(5):
        v = 100 + 200 * k
        segs.append(((100, v), (900, v)))
        segs.append(((v, 100), (v, 900)))
    segs += [((100, 100), (900, 900)), ((900, 100), (100, 900)),
             ((500, 100), (900, 500)), ((900, 500), (500, 900)),
             ((500, 900), (100, 500)), ((100, 500), (500, 100))]
    return "".join(f"M{a[0] + dx},{a[1] + dy}L{b[0] + dx},{b[1] + dy}" for a, b in segs)


def wavy(rng, y, amp, step=125, x0=-20, x1=1020):
    return [(x, y + rng.uniform(-amp, amp)) for x in range(x0, x1 + step, step)]


def walk(rng, x, y, steps, length, turn):
    a = rng.uniform(0, 2 * math.pi)
    out = [(x, y)]
    for _ in range(steps):
        a += rng.uniform(-turn, turn)
        x, y = x + length * math.cos(a), y + length * math.sin(a)
        out.append((x, y))
    return out


def strokes(ds, col, w, op, **kw):
    """Many subpaths that share one look, as one element."""
    return path("".join(ds), fill="none", stroke=col, stroke_width=w, opacity=op,
                stroke_linecap="round", stroke_linejoin="round", **kw)


def tex_wood(d, rng):
    grain = [[], [], []]
    for i in range(22):
        y = 20 + i * 45 + rng.uniform(-10, 10)
        grain[i % 3].append(smooth_d(wavy(rng, y, 9, step=170)))
    items = [strokes(grain[0], "#f0c88a", 3, 0.25), strokes(grain[1], "#5a3416", 2.5, 0.25),
             strokes(grain[2], "#5a3416", 5, 0.18)]
    knots = []
    for _ in range(3):
        x, y = rng.uniform(150, 850), rng.uniform(150, 850)
        knots += [f"M{num(x - 26 + 7 * k)},{num(y)} a{26 - 7 * k},{11 - 3 * k} 0 1,0 "
                  f"{num(2 * (26 - 7 * k))},0 a{26 - 7 * k},{11 - 3 * k} 0 1,0 "
                  f"{num(-2 * (26 - 7 * k))},0Z" for k in range(3)]
    return items + [strokes(knots, "#5a3416", 3, 0.3)]


def tex_stone(d, rng):
    grid = [[(200 * c + (rng.uniform(-16, 16) if 0 < c < 5 else 0),
              200 * r + (rng.uniform(-16, 16) if 0 < r < 5 else 0))
             for c in range(6)] for r in range(6)]
    items = []
    for r in range(5):
        for c in range(5):
            quad = [grid[r][c], grid[r][c + 1], grid[r + 1][c + 1], grid[r + 1][c]]
            items.append(polygon(quad, fill=shade("#8d9399", rng.uniform(-0.15, 0.15)),
                                 stroke="#5b6066", stroke_width=7, stroke_linejoin="round"))
    spots = "".join(circle_d(rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(2, 6))
                    for _ in range(30))
    items.append(path(spots, fill="#4d5257", opacity=0.35))
    return items


def tex_grass(d, rng):
    tufts = [[], []]
    for _ in range(80):
        x, y = round(rng.uniform(10, 990)), round(rng.uniform(20, 990))
        tufts[rng.next() % 2].append(f"M{x},{y}l-6,-15M{x},{y}l1,-19M{x},{y}l7,-14")
    items = [strokes(tufts[0], "#2f6e22", 3, 1), strokes(tufts[1], "#a6dc6a", 3, 1)]
    petals = {"#ffffff": [], "#ffe066": [], "#ff9ecf": []}
    hearts = []
    for _ in range(14):
        x, y = rng.uniform(30, 970), rng.uniform(30, 970)
        petals[rng.choice(list(petals))].append(circle_d(x, y, 6))
        hearts.append(circle_d(x, y, 2.5))
    items += [path("".join(v), fill=k) for k, v in petals.items() if v]
    return items + [path("".join(hearts), fill="#f5a623")]


def tex_night(d, rng):
    items = [ellipse(rng.uniform(200, 800), rng.uniform(200, 800), 380, 240,
                     fill=d.rad([(0, "#5b4aa8", 0.45), (1, "#5b4aa8", 0)]))]
    stars = "".join(circle_d(rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(1.2, 3))
                    for _ in range(60))
    items.append(path(stars, fill="#ffffff", opacity=0.8))
    sparks = "".join(poly_d(star_points(rng.uniform(60, 940), rng.uniform(60, 940), 12, 3, 4),
                            closed=True) for _ in range(6))
    return items + [path(sparks, fill="#fff7c2")]


def tex_sand(d, rng):
    light, dark = [], []
    for i in range(16):
        w = wavy(rng, 30 + i * 62, 18, step=250)
        light.append(smooth_d(w))
        dark.append(smooth_d([(x, y + 7) for x, y in w]))
    items = [strokes(light, "#fff0c4", 5, 0.55), strokes(dark, "#b7833e", 3, 0.4)]
    pebbles = "".join(circle_d(rng.uniform(40, 960), rng.uniform(40, 960), rng.uniform(4, 9))
                      for _ in range(12))
    return items + [path(pebbles, fill="#a77a4a", opacity=0.8)]


def tex_marble(d, rng):
    veins = [[], [], []]
    for i in range(12):
        p = walk(rng, rng.uniform(0, 1000), rng.uniform(0, 1000), 8, 120, 0.7)
        veins[0 if i % 4 == 0 else 1 + i % 2].append(smooth_d(p))
    return [strokes(veins[0], "#c9a43a", 3, 0.45), strokes(veins[1], "#8f969e", 2, 0.45),
            strokes(veins[2], "#8f969e", 4.5, 0.35)]


def tex_ice(d, rng):
    main, branch = [], []
    for i in range(9):
        x, y = rng.uniform(50, 950), rng.uniform(50, 950)
        m = walk(rng, x, y, 5, 70, 0.9)
        main.append(poly_d(m))
        branch.append(poly_d(walk(rng, m[2][0], m[2][1], 3, 45, 0.9)))
    sparks = "".join(poly_d(star_points(rng.uniform(40, 960), rng.uniform(40, 960), 10, 2.5, 4),
                            closed=True) for _ in range(10))
    return [strokes(main, "#ffffff", 4, 0.7), strokes(branch, "#6fb1d8", 2.5, 0.7),
            path(sparks, fill="#ffffff", opacity=0.9)]


def tex_lava(d, rng):
    rivers = [smooth_d(walk(rng, rng.uniform(0, 1000), rng.uniform(0, 1000), 7, 100, 0.8))
              for _ in range(9)]
    embers = "".join(circle_d(rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(2, 5))
                     for _ in range(30))
    return [strokes(rivers, "#ff3d00", 26, 0.25), strokes(rivers[::2], "#ff8f1f", 8, 1),
            strokes(rivers[1::2], "#ff8f1f", 4.5, 1), path(embers, fill="#ffb74d", opacity=0.8)]


# name, background stops (top-left -> bottom-right), texture, frame, line, line shadow/glow,
# whether the shadow is a glow, dot ring, dot centre
BOARDS = [
    ("wood", [(0, "#dca46a"), (1, "#9c5f2a")], tex_wood, "#5b3316",
     "#3b2110", "#f5d6a0", False, "#3b2110", "#f7dfb0"),
    ("stone", [(0, "#a9aeb3"), (1, "#6c7278")], tex_stone, "#3e4247",
     "#f2ecd9", "#2c2f33", False, "#2c2f33", "#f7f1de"),
    ("grass", [(0, "#86c94b"), (1, "#3e8a2a")], tex_grass, "#2b5e1c",
     "#f6ebbd", "#245717", False, "#6b4a22", "#fff3c4"),
    ("night", [(0, "#0c1a3d"), (1, "#23346a")], tex_night, "#6f8fe0",
     "#a8ecff", "#2fa8ff", True, "#2fa8ff", "#eefcff"),
    ("sand", [(0, "#f3d592"), (1, "#d49f55")], tex_sand, "#8a5a2b",
     "#7a4a1c", "#fff1c8", False, "#6d3a16", "#d0763a"),
    ("marble", [(0, "#fbfaf6"), (1, "#d4d5d1")], tex_marble, "#b08d2e",
     "#363b44", "#ffffff", False, "#6b5316", "#e2be4a"),
    ("ice", [(0, "#eaf8ff"), (1, "#93cbec")], tex_ice, "#3f86bf",
     "#1f5f99", "#ffffff", False, "#1f5f99", "#ffffff"),
    ("lava", [(0, "#4a2a20"), (1, "#170c0a")], tex_lava, "#ff7a1a",
     "#ffd257", "#ff5a00", True, "#ff5a00", "#fff4b0"),
]


def board(i):
    _, bg, texture, frame, ln, sh, glow, ring, dot = BOARDS[i]
    d = Doc(1000, 1000)
    rng = Rng(1000 + i)
    d.add(rect(0, 0, 1000, 1000, fill=d.lin(bg, 0, 0, 1, 1)), texture(d, rng))
    d.add(rect(0, 0, 1000, 1000, fill=d.rad([(0.6, "#000000", 0), (1, "#000000", 0.28)],
                                            r=0.72)))
    d.add(rect(22, 22, 956, 956, rx=34, fill="none", stroke=frame, stroke_width=14))
    d.add(rect(44, 44, 912, 912, rx=22, fill="none", stroke=frame, stroke_width=3, opacity=0.6))
    common = dict(fill="none", stroke_linecap="round", stroke_linejoin="round")
    if glow:
        d.add(path(board_lines_d(), stroke=sh, stroke_width=30, opacity=0.35, **common))
    else:
        d.add(path(board_lines_d(3, 4), stroke=sh, stroke_width=12, opacity=0.6, **common))
    d.add(path(board_lines_d(), stroke=ln, stroke_width=10, **common))
    for x, y in POINTS:
        d.add(circle(x, y, 24, fill=ring), circle(x, y, 15, fill=dot))
    hi = "".join(circle_d(x - 5, y - 5, 5) for x, y in POINTS)
    d.add(path(hi, fill="#ffffff", opacity=0.55))
    return d


# ---------------------------------------------------------------------------------------------
# Tigers and goats (round pieces in a 200 box)


def wedge(x0, y0, x1, y1, w, bend=0.0):
    """A tapered stripe from a base of half-width w at (x0, y0) to a point at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    L = math.hypot(dx, dy)
    nx, ny = -dy / L, dx / L
    mx, my = (x0 + x1) / 2 + nx * bend, (y0 + y1) / 2 + ny * bend
    return (f"M{num(x0 + nx * w)},{num(y0 + ny * w)} Q{num(mx + nx * w * .6)},"
            f"{num(my + ny * w * .6)} {num(x1)},{num(y1)} Q{num(mx - nx * w * .6)},"
            f"{num(my - ny * w * .6)} {num(x0 - nx * w)},{num(y0 - ny * w)}Z")


TIGERS = [
    dict(fur="#f28c28", light="#ffc46b", ring="#f4c430", stripe="#1e120a", eye="#ffe45c",
         muzzle="#fffaf0", stripes=0),
    dict(fur="#e2581c", light="#ff9c55", ring="#1f8a8f", stripe="#160a04", eye="#a6e35f",
         muzzle="#fff3e3", stripes=1),
    dict(fur="#f6a01a", light="#ffd978", ring="#7b4bb7", stripe="#2a1608", eye="#86d8ff",
         muzzle="#ffffff", stripes=2),
]

TIGER_STRIPES = [
    # forehead, then the left cheek (mirrored for the right)
    ([(100, 50, 100, 74, 5.5, 0), (86, 54, 91, 75, 4.5, 2), (73, 62, 83, 79, 3.5, 2)],
     [(33, 100, 62, 104, 5.5, -3), (32, 114, 60, 116, 5, 0), (40, 129, 63, 126, 4.5, 3)]),
    ([(100, 50, 100, 70, 4.5, 0), (92, 52, 94, 72, 3.5, 1), (82, 55, 88, 76, 3.5, 2),
      (72, 62, 82, 80, 3, 2)],
     [(32, 96, 58, 100, 4.5, -3), (31, 106, 62, 110, 4, -2), (32, 117, 58, 118, 4, 0),
      (40, 129, 62, 126, 4, 3)]),
    ([(100, 50, 100, 80, 7.5, 0), (82, 54, 90, 78, 6.5, 3)],
     [(32, 103, 64, 108, 7.5, -4), (40, 126, 64, 124, 6.5, 4)]),
]


def tiger_face(p, trapped=False):
    """A tiger's head centred in a 200 box; p is a palette from TIGERS."""
    t = (lambda c: grey(c)) if trapped else (lambda c: c)
    dark = "#2b1a10"
    out = []
    for side in (1, -1):
        cx = 100 - 38 * side
        out += [circle(cx, 60, 19, fill=t(p["fur"]), stroke=dark, stroke_width=3),
                circle(cx + 2 * side, 62, 10, fill=t("#f7e6c4"))]
    head = ("M100,50 C140,50 160,70 163,98 L173,110 L162,115 L169,128 L156,130 "
            "C146,150 126,162 100,162 C74,162 54,150 44,130 L31,128 L38,115 L27,110 L37,98 "
            "C40,70 60,50 100,50Z")
    out.append(path(head, fill=t(p["fur"]), stroke=dark, stroke_width=3, stroke_linejoin="round"))
    out.append(ellipse(100, 92, 50, 36, fill=t(p["light"]), opacity=0.55))
    out += [ellipse(87, 132, 16, 13, fill=t(p["muzzle"])),
            ellipse(113, 132, 16, 13, fill=t(p["muzzle"])),
            ellipse(100, 147, 15, 10, fill=t(p["muzzle"])),
            ellipse(77, 85, 9, 5, fill=t(p["muzzle"])),
            ellipse(123, 85, 9, 5, fill=t(p["muzzle"]))]
    fore, cheek = TIGER_STRIPES[p["stripes"]]
    sd = "".join(wedge(*s) for s in fore)
    sd += "".join(wedge(200 - s[0], s[1], 200 - s[2], s[3], s[4], -s[5]) for s in fore
                  if s[0] != 100)
    sd += "".join(wedge(*s) for s in cheek)
    sd += "".join(wedge(200 - s[0], s[1], 200 - s[2], s[3], s[4], -s[5]) for s in cheek)
    out.append(path(sd, fill=t(p["stripe"])))
    if trapped:
        out.append(path("M67,98 Q80,108 93,99 M133,98 Q120,108 107,99", fill="none",
                        stroke=dark, stroke_width=4, stroke_linecap="round"))
        out.append(path("M70,88 L90,94 M130,88 L110,94", stroke=dark, stroke_width=3,
                        stroke_linecap="round"))
    else:
        for side in (1, -1):
            eye = "M68,100 Q80,87 93,99 Q81,108 68,100Z"
            out.append(path(eye if side == 1 else mirror_d(eye), fill=p["eye"], stroke=dark,
                            stroke_width=2.5, stroke_linejoin="round"))
            ex = 100 - 19 * side
            out += [circle(ex, 99, 4.8, fill="#111111"), circle(ex - 1.5, 97, 1.7, fill="#ffffff")]
    out.append(path("M88,117 Q100,112 112,117 Q108,127 100,130 Q92,127 88,117Z",
                    fill=t("#e07f86"), stroke=dark, stroke_width=2, stroke_linejoin="round"))
    mouth = ("M100,130 V137 M100,137 Q93,144 86,139 M100,137 Q107,144 114,139" if not trapped
             else "M100,130 V136 M86,146 Q100,134 114,146")
    out.append(path(mouth, fill="none", stroke=dark, stroke_width=2.5, stroke_linecap="round"))
    whisk = "M80,131 L42,124 M80,136 L39,138 M82,141 L46,152"
    out.append(path(whisk + " " + mirror_d(whisk), stroke=dark, stroke_width=1.8,
                    stroke_linecap="round", opacity=0.85))
    dots = "".join(circle_d(x, y, 1.6) for x, y in ((84, 128), (89, 133), (82, 136)))
    dots += "".join(circle_d(200 - x, y, 1.6) for x, y in ((84, 128), (89, 133), (82, 136)))
    out.append(path(dots, fill=dark))
    return out


def piece_base(d, ring, inner):
    return [circle(100, 105, 92, fill="#000000", opacity=0.25),
            circle(100, 100, 92, fill=d.lin([(0, shade(ring, 0.35)), (1, shade(ring, -0.35))])),
            circle(100, 100, 82, fill=d.rad([(0, shade(inner, 0.25)), (1, shade(inner, -0.2))],
                                            fy=0.35)),
            circle(100, 100, 87, fill="none", stroke=shade(ring, 0.6), stroke_width=2,
                   opacity=0.7)]


def tiger_piece(i, trapped):
    p = TIGERS[i]
    d = Doc(200, 200)
    ring = "#d32f2f" if trapped else p["ring"]
    inner = "#5a5a5a" if trapped else shade(p["ring"], -0.55)
    d.add(piece_base(d, ring, inner), tiger_face(p, trapped))
    if trapped:
        bars = []
        for x in (52, 84, 116, 148):
            h = math.sqrt(82 ** 2 - (x - 100) ** 2)
            bars.append(f"M{x},{num(100 - h + 3)}V{num(100 + h - 3)}")
        d.add(path("".join(bars), stroke="#263238", stroke_width=8, opacity=0.8),
              path("".join(bars), stroke="#b0bec5", stroke_width=2.5, opacity=0.8,
                   transform="translate(-2,0)"),
              circle(100, 100, 88, fill="none", stroke="#ff1744", stroke_width=7))
    return d


GOATS = [
    dict(face="#fbfbfb", shadow="#d9d9d9", horn="#c9a77a", ring="#43a047", ear="#f4b6b6",
         beard="#e6e6e6", spot=None),
    dict(face="#dde1e4", shadow="#a9b0b6", horn="#6f6f6f", ring="#3d8bd9", ear="#e9b0b0",
         beard="#b9c0c5", spot=None),
    dict(face="#fff8ec", shadow="#e3d3b8", horn="#8b5a2b", ring="#d6457d", ear="#f2b5a6",
         beard="#efe2cc", spot="#a0673a"),
]


def goat_face(d, p):
    dark = "#3a3330"
    out = []
    horn_fill = d.lin([(0, shade(p["horn"], 0.3)), (1, shade(p["horn"], -0.3))])
    horn = "M89,66 C85,42 72,29 50,26 C63,35 71,48 74,70Z"
    ridges = "M83,55 L74,59 M79,44 L70,48 M72,34 L64,38"
    for h, r in ((horn, ridges), (mirror_d(horn), mirror_d(ridges))):
        out += [path(h, fill=horn_fill, stroke=shade(p["horn"], -0.55), stroke_width=2.5,
                     stroke_linejoin="round"),
                path(r, stroke=shade(p["horn"], -0.5), stroke_width=2, stroke_linecap="round")]
    ear = "M70,86 Q44,74 24,95 Q46,107 70,98Z"
    inner = "M65,89 Q47,83 35,95 Q50,101 65,95Z"
    for e, n in ((ear, inner), (mirror_d(ear), mirror_d(inner))):
        out += [path(e, fill=p["face"], stroke=dark, stroke_width=2.5, stroke_linejoin="round"),
                path(n, fill=p["ear"])]
    head = ("M100,56 C128,56 142,74 140,98 C138,122 126,148 114,160 Q100,168 86,160 "
            "C74,148 62,122 60,98 C58,74 72,56 100,56Z")
    out.append(path(head, fill=d.rad([(0, "#ffffff"), (0.6, p["face"]), (1, p["shadow"])],
                                     fy=0.3), stroke=dark, stroke_width=3))
    if p["spot"]:
        out.append(path("M92,60 Q100,57 108,60 Q106,80 100,92 Q94,80 92,60Z", fill=p["spot"],
                        opacity=0.85))
    out.append(path("M85,62 Q92,74 100,63 Q108,74 115,62", fill="none", stroke=p["shadow"],
                    stroke_width=3, stroke_linecap="round"))
    beard = "M89,158 Q90,176 100,188 Q108,176 111,158 Q100,165 89,158Z"
    out.append(path(beard, fill=p["beard"], stroke=dark, stroke_width=2.5,
                    stroke_linejoin="round"))
    for ex in (80, 120):
        out += [ellipse(ex, 98, 9.5, 8, fill="#f2c14e", stroke=dark, stroke_width=2),
                rect(ex - 6.5, 96.3, 13, 3.6, rx=1.8, fill="#111111"),
                circle(ex - 3, 95, 1.5, fill="#ffffff")]
    out += [ellipse(100, 141, 18, 13, fill="#f1c3bb", stroke=shade("#f1c3bb", -0.35),
                    stroke_width=2),
            ellipse(93, 138, 3.2, 2.2, fill="#6b3b36"), ellipse(107, 138, 3.2, 2.2,
                                                              fill="#6b3b36"),
            path("M92,149 Q100,155 108,149", fill="none", stroke="#6b3b36", stroke_width=2.2,
                 stroke_linecap="round")]
    return out


def goat_piece(i):
    p = GOATS[i]
    d = Doc(200, 200)
    d.add(piece_base(d, p["ring"], shade(p["ring"], -0.45)), goat_face(d, p))
    return d


# ---------------------------------------------------------------------------------------------
# The colour-blind set: pieces and markers told apart by shape, pattern and lightness, so that
# no colour has to be seen. Tigers are dark squares with stripes, goats light discs with a dotted
# ring; the hues (vermilion, sky blue, yellow) are ones that stay apart in every common
# colour-vision deficiency.

CB_TIGER = dict(fur="#a84500", light="#d55e00", ring="#000000", stripe="#000000", eye="#f0e442",
                muzzle="#ffffff", stripes=2)
CB_DARK = "#111111"
CB_STRIPE = "#4a4a4a"
CB_GOAT_RING = "#56b4e9"
CB_GOAT_DOTS = "#004c7a"


def square_stripes_d(x0, x1, gap):
    """Diagonal lines x - y = k clipped to the square from x0 to x1."""
    d = ""
    k = -(x1 - x0)
    while k <= x1 - x0:
        a = (x0 + max(0, k), x0 + max(0, -k))
        b = (x1 - max(0, -k), x1 - max(0, k))
        if b[0] > a[0]:
            d += f"M{num(a[0])},{num(a[1])} L{num(b[0])},{num(b[1])}"
        k += gap
    return d


def cb_tiger(trapped):
    d = Doc(200, 200)
    d.add(rect(12, 16, 180, 180, rx=28, fill="#000000", opacity=0.3),
          rect(10, 10, 180, 180, rx=28, fill=CB_DARK, stroke=WHITE, stroke_width=6),
          path(square_stripes_d(22, 178, 26), stroke=CB_STRIPE, stroke_width=9,
               stroke_linecap="round"))
    d.add(tiger_face(CB_TIGER, trapped))
    if trapped:
        # Caught: a bold cross over the face and a broken frame.
        cross = "M40,40 L160,160 M160,40 L40,160"
        d.add(path(cross, stroke="#000000", stroke_width=26, stroke_linecap="round"),
              path(cross, stroke=WHITE, stroke_width=12, stroke_linecap="round"),
              rect(10, 10, 180, 180, rx=28, fill="none", stroke="#000000", stroke_width=8,
                   stroke_dasharray="18 12"))
    return d


def cb_goat():
    d = Doc(200, 200)
    dots = "".join(circle_d(100 + 86 * math.cos(math.radians(a)),
                            100 + 86 * math.sin(math.radians(a)), 5) for a in range(0, 360, 30))
    d.add(circle(100, 105, 92, fill="#000000", opacity=0.3),
          circle(100, 100, 92, fill=CB_GOAT_RING, stroke=CB_DARK, stroke_width=3),
          path(dots, fill=CB_GOAT_DOTS),
          circle(100, 100, 76, fill="#fafafa", stroke=CB_DARK, stroke_width=3))
    d.add(goat_face(d, GOATS[0]))
    return d


def cb_selection():
    # Four corner brackets: square where the other markers are round.
    d = Doc(220, 220)
    corners = ("M14,70 V14 H70 M150,14 H206 V70 M206,150 V206 H150 M70,206 H14 V150")
    d.add(path(corners, fill="none", stroke="#000000", stroke_width=22, stroke_linecap="square"),
          path(corners, fill="none", stroke="#f0e442", stroke_width=10, stroke_linecap="square"))
    return d


def cb_last_move(filled):
    d = Doc(220, 220)
    if filled:
        # Where the last move ended: a whole square frame under the piece.
        d.add(rect(8, 8, 204, 204, rx=10, fill=WHITE, opacity=0.35),
              rect(8, 8, 204, 204, rx=10, fill="none", stroke="#000000", stroke_width=14),
              rect(8, 8, 204, 204, rx=10, fill="none", stroke=WHITE, stroke_width=5))
    else:
        # Where it started: a small dashed diamond on the empty point.
        diamond_pts = [(110, 46), (174, 110), (110, 174), (46, 110)]
        d.add(polygon(diamond_pts, fill="none", stroke="#000000", stroke_width=16,
                      stroke_linejoin="round"),
              polygon(diamond_pts, fill="none", stroke=WHITE, stroke_width=7,
                      stroke_dasharray="16 10", stroke_linejoin="round"))
    return d


# ---------------------------------------------------------------------------------------------
# Avatars (256 box)

AV_BG = ["#4fc3f7", "#81c784", "#ffb74d", "#e57373", "#ba68c8", "#4db6ac", "#f06292", "#7986cb",
         "#aed581", "#ffd54f", "#90a4ae", "#ff8a65"]
AV_SKIN = ["#fbe0c4", "#f1c27d", "#e0ac69", "#c68642", "#8d5524", "#ffdbac", "#d9a066",
           "#a56b46"]
AV_HAIR = ["#2c1b10", "#5a3a22", "#9a6634", "#d8ab52", "#f4dc7a", "#b5482b", "#8a8a8a",
           "#1e2a55", "#7b45b5", "#e85a8a", "#2e8b57"]
AV_SHIRT = ["#1565c0", "#2e7d32", "#c62828", "#6a1b9a", "#ef6c00", "#00838f", "#37474f",
            "#ad1457", "#f9a825"]
AV_STYLES = ["bald", "short", "spiky", "long", "bun", "mohawk", "curly", "side", "pigtails"]
AV_EARS = ["human", "human", "cat", "bear", "bunny", "elf"]
AV_EYES = ["dot", "oval", "happy", "big", "sleepy"]
AV_MOUTH = ["smile", "grin", "o", "flat", "tongue", "smirk"]
AV_EXTRA = ["none", "glasses", "shades", "beanie", "cap", "crown", "headband", "bow",
            "earrings", "freckles", "moustache", "beard"]


def avatar_features(count=31):
    """One feature set per avatar; a seeded draw with duplicates of the look redrawn."""
    rng = Rng(7)
    seen, out = set(), []
    while len(out) < count:
        i = len(out)
        f = dict(bg=AV_BG[i % len(AV_BG)], skin=rng.choice(AV_SKIN), hair=rng.choice(AV_HAIR),
                 style=AV_STYLES[(i * 4) % len(AV_STYLES)], ears=rng.choice(AV_EARS),
                 eyes=rng.choice(AV_EYES), mouth=rng.choice(AV_MOUTH),
                 extra=AV_EXTRA[(i * 5 + i // 12) % len(AV_EXTRA)],
                 shirt=rng.choice(AV_SHIRT), shape=rng.randint(0, 2), blush=rng.next() % 3 == 0,
                 rx=rng.uniform(48, 56), ry=rng.uniform(54, 62), accent=rng.choice(AV_BG))
        key = (f["style"], f["extra"], f["ears"], f["hair"])
        if key in seen:
            continue
        seen.add(key)
        out.append(f)
    return out


def avatar(f):
    d = Doc(256, 256)
    cx, cy, rx, ry = 128, 116, f["rx"], f["ry"]
    top = cy - ry
    skin, hair, dark = f["skin"], f["hair"], "#2b2220"
    skin_dark = shade(skin, -0.25)
    d.add(circle(128, 128, 128, fill=d.rad([(0, shade(f["bg"], 0.35)), (1, f["bg"])], fy=0.3)))
    d.add(path(circle_d(128, 128, 112), fill="none", stroke="#ffffff", stroke_width=3,
               opacity=0.3))
    style, ears, extra = f["style"], f["ears"], f["extra"]
    if style == "long":
        d.add(path(f"M{num(cx - rx - 12)},{num(cy)} C{num(cx - rx - 14)},{num(top - 30)} "
                   f"{num(cx + rx + 14)},{num(top - 30)} {num(cx + rx + 12)},{num(cy)} "
                   f"L{num(cx + rx + 16)},{num(cy + ry + 28)} L{num(cx - rx - 16)},"
                   f"{num(cy + ry + 28)}Z", fill=shade(hair, -0.15)))
    if style == "pigtails":
        for s in (-1, 1):
            d.add(circle(cx + s * (rx + 18), cy + 10, 22, fill=hair),
                  circle(cx + s * (rx + 4), cy - 4, 6, fill=f["accent"]))
    # shoulders, cut along the bottom of the round background
    d.add(path("M34.1,215 C40,186 82,174 128,174 C174,174 216,186 221.9,215 "
               "A128,128 0 0 1 34.1,215Z", fill=f["shirt"]))
    d.add(path("M110,174 L128,200 L146,174Z", fill=skin_dark),
          rect(114, cy + ry - 20, 28, 40, fill=skin_dark))
    if ears == "cat":
        for s in (-1, 1):
            d.add(polygon([(cx + s * 16, top + 14), (cx + s * (rx + 4), top - 26),
                           (cx + s * (rx - 2), top + 30)], fill=hair, stroke=dark,
                          stroke_width=2.5, stroke_linejoin="round"),
                  polygon([(cx + s * 26, top + 14), (cx + s * (rx - 2), top - 12),
                           (cx + s * (rx - 6), top + 22)], fill="#f6b3c3"))
    elif ears == "bear":
        for s in (-1, 1):
            d.add(circle(cx + s * (rx - 8), top + 6, 20, fill=hair, stroke=dark, stroke_width=2.5),
                  circle(cx + s * (rx - 8), top + 6, 10, fill=skin_dark))
    elif ears == "bunny":
        for s in (-1, 1):
            d.add(ellipse(cx + s * 24, top - 14, 13, 30, fill="#ffffff", stroke=dark,
                          stroke_width=2.5, transform=f"rotate({s * 10},{cx + s * 24},{top})"),
                  ellipse(cx + s * 24, top - 11, 6, 21, fill="#f6b3c3",
                          transform=f"rotate({s * 10},{cx + s * 24},{top})"))
    elif ears == "elf":
        for s in (-1, 1):
            d.add(polygon([(cx + s * (rx - 6), cy - 8), (cx + s * (rx + 26), cy - 34),
                           (cx + s * (rx - 4), cy + 16)], fill=skin, stroke=dark, stroke_width=2.5,
                          stroke_linejoin="round"))
    else:
        for s in (-1, 1):
            d.add(ellipse(cx + s * rx, cy + 4, 11, 15, fill=skin, stroke=dark, stroke_width=2.5))
    if f["shape"] == 0:
        d.add(ellipse(cx, cy, rx, ry, fill=skin, stroke=dark, stroke_width=3))
    elif f["shape"] == 1:
        d.add(rect(cx - rx, cy - ry, 2 * rx, 2 * ry, rx=rx * 0.7, fill=skin, stroke=dark,
                   stroke_width=3))
    else:
        d.add(path(f"M{num(cx - rx)},{num(cy - 10)} C{num(cx - rx)},{num(top - 14)} "
                   f"{num(cx + rx)},{num(top - 14)} {num(cx + rx)},{num(cy - 10)} "
                   f"C{num(cx + rx)},{num(cy + ry)} {num(cx + 24)},{num(cy + ry + 6)} "
                   f"{num(cx)},{num(cy + ry + 6)} C{num(cx - 24)},{num(cy + ry + 6)} "
                   f"{num(cx - rx)},{num(cy + ry)} {num(cx - rx)},{num(cy - 10)}Z",
                   fill=skin, stroke=dark, stroke_width=3))
    if f["blush"] or extra == "freckles":
        for s in (-1, 1):
            d.add(ellipse(cx + s * rx * 0.55, cy + 20, 10, 6, fill="#ff6f7d", opacity=0.35))
    # hair in front
    cap = (f"M{num(cx - rx - 3)},{num(cy - 2)} C{num(cx - rx - 6)},{num(top - 26)} "
           f"{num(cx + rx + 6)},{num(top - 26)} {num(cx + rx + 3)},{num(cy - 2)} "
           f"Q{num(cx + rx * 0.7)},{num(top + 22)} {num(cx)},{num(top + 20)} "
           f"Q{num(cx - rx * 0.7)},{num(top + 22)} {num(cx - rx - 3)},{num(cy - 2)}Z")
    if style in ("short", "long", "bun", "pigtails"):
        d.add(path(cap, fill=hair, stroke=dark, stroke_width=2.5))
    if style == "bun":
        d.add(circle(cx, top - 16, 20, fill=hair, stroke=dark, stroke_width=2.5))
    elif style == "spiky":
        spikes = []
        for k in range(9):
            a = math.pi * (1 + k / 8)
            r = ry + (20 if k % 2 == 0 else 2)
            spikes.append((cx + (rx + 6) * math.cos(a) * (r / ry) ** 0.3,
                           cy - 4 + r * math.sin(a)))
        spikes += [(cx + rx - 4, cy - 14), (cx, top + 16), (cx - rx + 4, cy - 14)]
        d.add(polygon(spikes, fill=hair, stroke=dark, stroke_width=2.5, stroke_linejoin="round"))
    elif style == "mohawk":
        d.add(path(f"M{num(cx - 12)},{num(top + 14)} Q{num(cx - 16)},{num(top - 34)} "
                   f"{num(cx)},{num(top - 40)} Q{num(cx + 16)},{num(top - 34)} "
                   f"{num(cx + 12)},{num(top + 14)}Z", fill=hair, stroke=dark, stroke_width=2.5))
    elif style == "curly":
        curls = [circle(cx + (rx + 2) * math.cos(a), cy - 6 + (ry + 2) * math.sin(a), 16,
                        fill=hair, stroke=dark, stroke_width=2)
                 for a in (math.pi * (1 + k / 7) for k in range(8))]
        d.add(curls, circle(cx, top + 6, 22, fill=hair))
    elif style == "side":
        d.add(path(f"M{num(cx - rx - 3)},{num(cy + 4)} C{num(cx - rx - 8)},{num(top - 24)} "
                   f"{num(cx + rx + 8)},{num(top - 30)} {num(cx + rx + 4)},{num(cy - 4)} "
                   f"Q{num(cx + 10)},{num(top + 4)} {num(cx - rx * 0.6)},{num(top + 34)} "
                   f"Q{num(cx - rx + 2)},{num(cy - 10)} {num(cx - rx - 3)},{num(cy + 4)}Z",
                   fill=hair, stroke=dark, stroke_width=2.5))
    # face
    ey, ex = cy + 4, rx * 0.4
    for s in (-1, 1):
        x = cx + s * ex
        kind = f["eyes"]
        if kind == "dot":
            d.add(circle(x, ey, 6.5, fill=dark), circle(x - 2, ey - 2, 2, fill="#ffffff"))
        elif kind == "oval":
            d.add(ellipse(x, ey, 10, 12, fill="#ffffff", stroke=dark, stroke_width=2),
                  circle(x + 1, ey + 2, 6, fill=f["accent"]), circle(x + 1, ey + 2, 3, fill=dark))
        elif kind == "happy":
            d.add(path(f"M{num(x - 9)},{num(ey + 3)} Q{num(x)},{num(ey - 9)} {num(x + 9)},"
                       f"{num(ey + 3)}", fill="none", stroke=dark, stroke_width=4,
                       stroke_linecap="round"))
        elif kind == "big":
            d.add(ellipse(x, ey, 11, 14, fill=dark), circle(x - 3, ey - 5, 4, fill="#ffffff"),
                  circle(x + 4, ey + 4, 2, fill="#ffffff"))
        else:
            d.add(path(f"M{num(x - 10)},{num(ey)} Q{num(x)},{num(ey + 9)} {num(x + 10)},"
                       f"{num(ey)}Z", fill=dark),
                  line(x - 11, ey, x + 11, ey, stroke=dark, stroke_width=3, stroke_linecap="round"))
        d.add(path(f"M{num(x - 10)},{num(ey - 18 + s * 1)} Q{num(x)},{num(ey - 24)} "
                   f"{num(x + 10)},{num(ey - 18 - s * 1)}", fill="none", stroke=shade(hair, -0.2),
                   stroke_width=3.5, stroke_linecap="round"))
    d.add(path(f"M{cx - 3},{num(ey + 14)} Q{cx},{num(ey + 20)} {cx + 4},{num(ey + 16)}",
               fill="none", stroke=shade(skin, -0.4), stroke_width=3, stroke_linecap="round"))
    my = cy + ry * 0.55
    mouth = f["mouth"]
    if mouth == "smile":
        d.add(path(f"M{cx - 16},{num(my - 4)} Q{cx},{num(my + 10)} {cx + 16},{num(my - 4)}",
                   fill="none", stroke=dark, stroke_width=3.5, stroke_linecap="round"))
    elif mouth == "grin":
        d.add(path(f"M{cx - 18},{num(my - 6)} H{cx + 18} Q{cx + 16},{num(my + 14)} {cx},"
                   f"{num(my + 14)} Q{cx - 16},{num(my + 14)} {cx - 18},{num(my - 6)}Z",
                   fill="#6d2b22", stroke=dark, stroke_width=2.5, stroke_linejoin="round"),
              rect(cx - 14, my - 5, 28, 6, fill="#ffffff"))
    elif mouth == "o":
        d.add(ellipse(cx, my + 2, 7, 8, fill="#6d2b22", stroke=dark, stroke_width=2.5))
    elif mouth == "flat":
        d.add(line(cx - 12, my, cx + 12, my, stroke=dark, stroke_width=3.5,
                   stroke_linecap="round"))
    elif mouth == "tongue":
        d.add(path(f"M{cx - 4},{num(my)} Q{cx + 2},{num(my + 16)} {cx + 10},{num(my)}Z",
                   fill="#ef5f7a", stroke=dark, stroke_width=2),
              path(f"M{cx - 16},{num(my - 4)} Q{cx},{num(my + 8)} {cx + 16},{num(my - 4)}",
                   fill="none", stroke=dark, stroke_width=3.5, stroke_linecap="round"))
    else:
        d.add(path(f"M{cx - 12},{num(my + 2)} Q{cx + 4},{num(my + 8)} {cx + 16},{num(my - 6)}",
                   fill="none", stroke=dark, stroke_width=3.5, stroke_linecap="round"))
    # extras
    if extra == "glasses":
        d.add(path(circle_d(cx - ex, ey, 15) + circle_d(cx + ex, ey, 15) +
                   f"M{num(cx - ex + 15)},{num(ey)} Q{cx},{num(ey - 6)} {num(cx + ex - 15)},"
                   f"{num(ey)}", fill="none", stroke="#263238", stroke_width=3.5))
    elif extra == "shades":
        d.add(path(f"M{num(cx - ex - 17)},{num(ey - 9)} H{num(cx + ex + 17)} "
                   f"V{num(ey - 3)} Q{num(cx + ex + 15)},{num(ey + 13)} {num(cx + ex)},"
                   f"{num(ey + 13)} Q{num(cx + 6)},{num(ey + 13)} {num(cx + 4)},{num(ey - 2)} "
                   f"H{num(cx - 4)} Q{num(cx - 6)},{num(ey + 13)} {num(cx - ex)},{num(ey + 13)} "
                   f"Q{num(cx - ex - 15)},{num(ey + 13)} {num(cx - ex - 17)},{num(ey - 3)}Z",
                   fill="#14181c"),
              line(cx - ex - 8, ey - 4, cx - ex + 2, ey - 4, stroke="#ffffff", stroke_width=2.5,
                   opacity=0.6, stroke_linecap="round"))
    elif extra == "beanie":
        d.add(path(f"M{num(cx - rx - 4)},{num(top + 30)} C{num(cx - rx)},{num(top - 34)} "
                   f"{num(cx + rx)},{num(top - 34)} {num(cx + rx + 4)},{num(top + 30)}Z",
                   fill=f["accent"], stroke=dark, stroke_width=2.5),
              rect(cx - rx - 6, top + 20, 2 * rx + 12, 16, rx=8, fill=shade(f["accent"], -0.25),
                   stroke=dark, stroke_width=2.5),
              circle(cx, top - 24, 11, fill="#ffffff", stroke=dark, stroke_width=2))
    elif extra == "cap":
        d.add(path(f"M{num(cx - rx - 2)},{num(top + 26)} C{num(cx - rx)},{num(top - 28)} "
                   f"{num(cx + rx)},{num(top - 28)} {num(cx + rx + 2)},{num(top + 26)}Z",
                   fill=f["accent"], stroke=dark, stroke_width=2.5),
              path(f"M{num(cx - 10)},{num(top + 26)} H{num(cx + rx + 40)} Q{num(cx + rx + 36)},"
                   f"{num(top + 38)} {num(cx + rx)},{num(top + 36)} H{num(cx - 10)}Z",
                   fill=shade(f["accent"], -0.3), stroke=dark, stroke_width=2.5))
    elif extra == "crown":
        d.add(polygon([(cx - 34, top + 6), (cx - 38, top - 30), (cx - 18, top - 12),
                       (cx, top - 38), (cx + 18, top - 12), (cx + 38, top - 30), (cx + 34, top + 6)],
                      fill="#ffd54f", stroke="#b8860b", stroke_width=3, stroke_linejoin="round"),
              circle(cx, top - 8, 5, fill="#e53935"))
    elif extra == "headband":
        d.add(path(f"M{num(cx - rx + 2)},{num(top + 26)} Q{cx},{num(top + 6)} {num(cx + rx - 2)},"
                   f"{num(top + 26)}", fill="none", stroke=f["accent"], stroke_width=10,
                   stroke_linecap="round"))
    elif extra == "bow":
        bx, by = cx + rx * 0.6, top + 10
        d.add(polygon([(bx, by), (bx - 22, by - 14), (bx - 22, by + 14)], fill="#ff4f8b",
                      stroke=dark, stroke_width=2, stroke_linejoin="round"),
              polygon([(bx, by), (bx + 22, by - 14), (bx + 22, by + 14)], fill="#ff4f8b",
                      stroke=dark, stroke_width=2, stroke_linejoin="round"),
              circle(bx, by, 6, fill="#d81b60", stroke=dark, stroke_width=2))
    elif extra == "earrings":
        for s in (-1, 1):
            d.add(circle(cx + s * (rx + 2), cy + 24, 5, fill="#ffd54f", stroke="#b8860b",
                         stroke_width=1.5))
    elif extra == "freckles":
        fr = "".join(circle_d(cx + s * rx * 0.5 + dx, cy + 18 + dy, 1.8) for s in (-1, 1)
                     for dx, dy in ((-6, 0), (0, 4), (6, -1)))
        d.add(path(fr, fill=shade(skin, -0.45)))
    elif extra == "moustache":
        d.add(path(f"M{cx},{num(my - 9)} Q{cx - 12},{num(my - 16)} {cx - 22},{num(my - 4)} "
                   f"Q{cx - 10},{num(my - 8)} {cx},{num(my - 4)} Q{cx + 10},{num(my - 8)} "
                   f"{cx + 22},{num(my - 4)} Q{cx + 12},{num(my - 16)} {cx},{num(my - 9)}Z",
                   fill=hair if hair != "#f4dc7a" else "#9a6634"))
    elif extra == "beard":
        d.add(path(f"M{num(cx - rx + 4)},{num(cy + 10)} Q{num(cx - rx + 6)},{num(cy + ry + 24)} "
                   f"{cx},{num(cy + ry + 22)} Q{num(cx + rx - 6)},{num(cy + ry + 24)} "
                   f"{num(cx + rx - 4)},{num(cy + 10)} Q{num(cx + rx - 10)},{num(my + 14)} {cx},"
                   f"{num(my + 12)} Q{num(cx - rx + 10)},{num(my + 14)} {num(cx - rx + 4)},"
                   f"{num(cy + 10)}Z", fill=shade(hair, -0.05), stroke=dark, stroke_width=2))
    return d


# ---------------------------------------------------------------------------------------------
# Stroke font (letters 6 units high; y down) for the stickers


def arc(cx, cy, rx, ry, a0, a1, steps=10):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * k / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * k / steps))) for k in range(steps + 1)]


FONT = {
    "A": (4, [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]]),
    "B": (4, [[(0, 3)] + [(0, 0), (2.4, 0)] + arc(2.4, 1.5, 1.4, 1.5, -90, 90) + [(0, 3),
              (2.6, 3)] + arc(2.6, 4.5, 1.4, 1.5, -90, 90) + [(0, 6), (0, 3)]]),
    "C": (4, [arc(2.2, 3, 2.2, 3, -45, -315, 16)]),
    "D": (4, [[(0, 0), (1.4, 0)] + arc(1.4, 3, 2.6, 3, -90, 90, 14) + [(0, 6), (0, 0)]]),
    "E": (3.6, [[(3.6, 0), (0, 0), (0, 6), (3.6, 6)], [(0, 3), (2.8, 3)]]),
    "F": (3.6, [[(3.6, 0), (0, 0), (0, 6)], [(0, 3), (2.8, 3)]]),
    "G": (4.2, [arc(2.2, 3, 2.2, 3, -45, -360, 16) + [(2.4, 3)]]),
    "H": (4, [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]]),
    "I": (2, [[(1, 0), (1, 6)], [(0, 0), (2, 0)], [(0, 6), (2, 6)]]),
    "J": (3.6, [[(3.6, 0), (3.6, 4.2)] + arc(1.8, 4.2, 1.8, 1.8, 0, 180, 8)]),
    "K": (4, [[(0, 0), (0, 6)], [(4, 0), (0, 3.8)], [(1.4, 2.6), (4, 6)]]),
    "L": (3.6, [[(0, 0), (0, 6), (3.6, 6)]]),
    "M": (5, [[(0, 6), (0, 0), (2.5, 4), (5, 0), (5, 6)]]),
    "N": (4, [[(0, 6), (0, 0), (4, 6), (4, 0)]]),
    "O": (4.4, [arc(2.2, 3, 2.2, 3, 0, 360, 20)]),
    "P": (4, [[(0, 6), (0, 0), (2.4, 0)] + arc(2.4, 1.6, 1.6, 1.6, -90, 90) + [(0, 3.2)]]),
    "Q": (4.4, [arc(2.2, 3, 2.2, 3, 0, 360, 20), [(2.8, 4.4), (4.4, 6.2)]]),
    "R": (4, [[(0, 6), (0, 0), (2.4, 0)] + arc(2.4, 1.6, 1.6, 1.6, -90, 90) + [(0, 3.2)],
              [(2, 3.2), (4, 6)]]),
    "S": (4, [arc(2, 1.5, 2, 1.5, -20, -270, 10) + arc(2, 4.5, 2, 1.5, -90, 160, 10)]),
    "T": (4, [[(0, 0), (4, 0)], [(2, 0), (2, 6)]]),
    "U": (4, [[(0, 0), (0, 4)] + arc(2, 4, 2, 2, 180, 0, 10) + [(4, 0)]]),
    "V": (4, [[(0, 0), (2, 6), (4, 0)]]),
    "W": (5.4, [[(0, 0), (1.35, 6), (2.7, 1.5), (4.05, 6), (5.4, 0)]]),
    "X": (4, [[(0, 0), (4, 6)], [(4, 0), (0, 6)]]),
    "Y": (4, [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]]),
    "Z": (4, [[(0, 0), (4, 0), (0, 6), (4, 6)]]),
    "!": (0.6, [[(0.3, 0), (0.3, 3.9)], [(0.3, 5.95), (0.3, 6)]]),
    " ": (2.2, []),
}
FONT_GAP = 1.3


def text_width(s):
    return sum(FONT[ch][0] for ch in s) + FONT_GAP * (len(s) - 1)


def text_d(s, x, y, scale):
    """Path data for s with its top-left corner at (x, y), 6*scale high."""
    d = []
    for ch in s:
        w, strokes = FONT[ch]
        for st in strokes:
            d.append(poly_d([(x + px * scale, y + py * scale) for px, py in st]))
        x += (w + FONT_GAP) * scale
    return "".join(d)


# ---------------------------------------------------------------------------------------------
# Emoji (128 box)


def emoji_face(d, angry=False):
    light, base, edge = (("#ffb199", "#f4511e", "#b71c1c") if angry
                         else ("#fff59d", "#fbc02d", "#d18a00"))
    return [circle(64, 67, 58, fill="#000000", opacity=0.15),
            circle(64, 64, 58, fill=d.rad([(0, light), (1, base)], fx=0.4, fy=0.3, r=0.6),
                   stroke=edge, stroke_width=3)]


INK = "#4a2c0a"


def hand_fill(d):
    return d.lin([(0, "#ffe082"), (1, "#f9a825")])


def emoji(name):
    d = Doc(128, 128)
    rnd = dict(fill="none", stroke=INK, stroke_linecap="round", stroke_linejoin="round")
    blush = [ellipse(30, 78, 9, 5.5, fill="#ff6f61", opacity=0.4),
             ellipse(98, 78, 9, 5.5, fill="#ff6f61", opacity=0.4)]
    if name == "smile":
        d.add(emoji_face(d), blush, ellipse(45, 52, 6, 9, fill=INK), ellipse(83, 52, 6, 9, fill=INK),
              path("M36,76 Q64,102 92,76", stroke_width=6, **rnd))
    elif name == "laugh":
        d.add(emoji_face(d), path("M34,54 Q45,40 56,54 M72,54 Q83,40 94,54", stroke_width=6, **rnd),
              path("M30,68 H98 Q96,108 64,108 Q32,108 30,68Z", fill="#7a2b12", stroke=INK,
                   stroke_width=3, stroke_linejoin="round"),
              rect(35, 69, 58, 10, fill="#ffffff"),
              path("M46,100 Q64,86 82,100 Q64,109 46,100Z", fill="#ef6f7f"),
              path("M20,58 Q12,70 18,76 Q26,78 26,68Z M108,58 Q116,70 110,76 Q102,78 102,68Z",
                   fill="#4fc3f7", stroke="#0288d1", stroke_width=1.5))
    elif name == "cool":
        d.add(emoji_face(d),
              path("M22,46 H106 V52 Q104,72 86,72 Q68,72 68,54 H60 Q60,72 42,72 Q24,72 22,52Z",
                   fill="#1a1a1a", stroke="#000000", stroke_width=2, stroke_linejoin="round"),
              path("M30,52 L40,52 M76,52 L86,52", stroke="#ffffff", stroke_width=3,
                   stroke_linecap="round", opacity=0.7),
              path("M44,88 Q66,100 88,80", stroke_width=6, **rnd))
    elif name == "wink":
        d.add(emoji_face(d), blush, ellipse(45, 52, 6, 9, fill=INK),
              path("M72,54 Q83,44 94,54", stroke_width=6, **rnd),
              path("M36,76 Q64,102 92,76", stroke_width=6, **rnd),
              path("M62,88 Q68,104 80,94 Q76,88 70,87Z", fill="#ef6f7f", stroke=INK,
                   stroke_width=2))
    elif name == "love":
        heart = "M{x},{y} C{x},{y} {a},{b} {a},{c} C{a},{e} {x},{e} {x},{f} C{x},{e} {g},{e} {g},{c} C{g},{b} {x},{y} {x},{y}Z"

        def hd(x, y):
            return heart.format(x=x, y=y + 16, a=x - 15, b=y + 6, c=y - 2, e=y - 12, f=y - 4,
                                g=x + 15)
        d.add(emoji_face(d), path(hd(44, 50) + hd(84, 50), fill="#e53935", stroke="#b71c1c",
                                  stroke_width=2),
              path("M36,78 H92 Q90,104 64,104 Q38,104 36,78Z", fill="#7a2b12", stroke=INK,
                   stroke_width=3, stroke_linejoin="round"))
    elif name == "wow":
        d.add(emoji_face(d), path("M32,32 Q44,24 54,30 M74,30 Q84,24 96,32", stroke_width=5, **rnd),
              circle(44, 52, 11, fill="#ffffff", stroke=INK, stroke_width=3),
              circle(84, 52, 11, fill="#ffffff", stroke=INK, stroke_width=3),
              circle(44, 53, 5, fill=INK), circle(84, 53, 5, fill=INK),
              ellipse(64, 90, 11, 14, fill="#7a2b12", stroke=INK, stroke_width=3))
    elif name == "cry":
        d.add(emoji_face(d), path("M30,40 Q40,34 54,42 M74,42 Q88,34 98,40", stroke_width=5, **rnd),
              path("M34,56 Q45,64 56,56 M72,56 Q83,64 94,56", stroke_width=5, **rnd),
              path("M38,62 Q30,90 36,118 L46,118 Q42,90 50,62Z M90,62 Q98,90 92,118 L82,118 "
                   "Q86,90 78,62Z", fill="#4fc3f7", opacity=0.9),
              path("M46,98 Q64,80 82,98 Q64,92 46,98Z", fill="#7a2b12", stroke=INK,
                   stroke_width=4, stroke_linejoin="round"))
    elif name == "angry":
        d.add(emoji_face(d, angry=True),
              path("M28,38 L56,52 M100,38 L72,52", stroke="#3b0d0d", stroke_width=7,
                   stroke_linecap="round"),
              ellipse(45, 60, 6, 7, fill="#3b0d0d"), ellipse(83, 60, 6, 7, fill="#3b0d0d"),
              path("M40,96 Q64,78 88,96", fill="none", stroke="#3b0d0d", stroke_width=6,
                   stroke_linecap="round"))
    elif name == "think":
        d.add(emoji_face(d), path("M32,36 Q42,26 54,34 M74,42 L96,40", stroke_width=5, **rnd),
              ellipse(46, 52, 6, 8, fill=INK), ellipse(84, 54, 6, 8, fill=INK),
              path("M50,86 Q66,80 80,84", stroke_width=5, **rnd),
              path("M74,112 L54,94", fill="none", stroke=INK, stroke_width=14,
                   stroke_linecap="round"),
              path("M74,112 L54,94", fill="none", stroke="#ffd54f", stroke_width=9,
                   stroke_linecap="round"),
              ellipse(82, 112, 17, 12, fill=hand_fill(d), stroke=INK, stroke_width=3),
              path("M72,106 Q80,110 90,106 M72,114 Q80,118 90,114", stroke_width=2, **rnd))
    elif name == "thumbs_up":
        d.add(circle(64, 64, 60, fill="#42a5f5", opacity=0.25),
              rect(14, 58, 20, 52, rx=4, fill="#1e88e5", stroke="#0d47a1", stroke_width=3),
              path("M34,60 H58 L62,40 Q64,18 74,16 Q86,16 84,32 L80,52 H104 Q114,54 112,66 "
                   "L106,100 Q102,110 92,110 H34Z", fill=hand_fill(d), stroke=INK, stroke_width=3.5,
                   stroke_linejoin="round"),
              path("M80,66 H110 M80,80 H108 M80,94 H105", stroke_width=3, **rnd))
    elif name == "clap":
        palm = "M-14,26 L-14,-22 Q-14,-32 -4,-32 L4,-32 Q14,-32 14,-22 L14,26 Q14,36 0,36 Q-14,36 -14,26Z"
        thumb = "M-14,6 Q-28,-6 -24,-14 Q-20,-18 -12,-10"
        fingers = "M-7,-32 V-12 M0,-32 V-12 M7,-32 V-12"
        for ang, x in ((18, 44), (-18, 84)):  # palms leaning in, meeting at the fingertips
            tr = f"translate({x},76) rotate({ang})" + (" scale(-1,1)" if ang < 0 else "")
            d.add(g(path(palm, fill=hand_fill(d), stroke=INK, stroke_width=3,
                         stroke_linejoin="round"),
                    path(thumb, fill="#ffd54f", stroke=INK, stroke_width=3, stroke_linejoin="round"),
                    path(fingers, stroke=INK, stroke_width=2, stroke_linecap="round"),
                    transform=tr))
        d.add(path("M64,8 V24 M40,14 L48,28 M88,14 L80,28", stroke="#f57c00", stroke_width=5,
                   stroke_linecap="round"))
    elif name == "sleep":
        d.add(emoji_face(d), path("M32,56 Q44,66 56,56 M72,56 Q84,66 96,56", stroke_width=5, **rnd),
              ellipse(60, 90, 8, 6, fill="#7a2b12", stroke=INK, stroke_width=2.5),
              path(text_d("Z", 92, 4, 3.2) + text_d("Z", 108, 26, 2.2), fill="none",
                   stroke="#1e88e5", stroke_width=4, stroke_linecap="round",
                   stroke_linejoin="round"))
    return d


EMOJI = ["laugh", "smile", "cool", "wink", "love", "wow", "cry", "angry", "think", "thumbs_up",
         "clap", "sleep"]

# ---------------------------------------------------------------------------------------------
# Stickers: a phrase in stroke letters on a badge (480 x 320)

STICKERS = [
    ("nice_move_", ["NICE", "MOVE!"], "#43a047", "#1b5e20", "burst"),
    ("good_game", ["GOOD", "GAME"], "#1e88e5", "#0d3c78", "round"),
    ("hurry_up_", ["HURRY", "UP!"], "#fb8c00", "#8a3b00", "bubble"),
    ("well_played", ["WELL", "PLAYED"], "#8e24aa", "#3d0c52", "ribbon"),
    ("oops_", ["OOPS!"], "#e53935", "#7f0000", "bubble"),
    ("you_win_", ["YOU", "WIN!"], "#fbc02d", "#8a5a00", "burst"),
    ("well_played_", ["WELL", "PLAYED!"], "#00897b", "#004d40", "ribbon"),
]


def sticker(lines, base, dark, shape):
    d = Doc(480, 320)
    fill = d.lin([(0, shade(base, 0.3)), (1, shade(base, -0.15))])
    if shape == "burst":
        outline = star_points(240, 160, 230, 190, 16, 0)
        outline = [(240 + (x - 240), 160 + (y - 160) * 0.66) for x, y in outline]
        body = [polygon([(x + 6, y + 8) for x, y in outline], fill="#000000", opacity=0.25),
                polygon(outline, fill=fill, stroke=dark, stroke_width=8, stroke_linejoin="round")]
    elif shape == "round":
        body = [rect(26, 38, 436, 256, rx=70, fill="#000000", opacity=0.25),
                rect(20, 30, 436, 256, rx=70, fill=fill, stroke=dark, stroke_width=8)]
    elif shape == "bubble":
        bub = ("M80,30 H400 Q460,30 460,90 V200 Q460,260 400,260 H170 L100,306 L116,260 H80 "
               "Q20,260 20,200 V90 Q20,30 80,30Z")
        body = [path(bub, fill="#000000", opacity=0.25, transform="translate(6,8)"),
                path(bub, fill=fill, stroke=dark, stroke_width=8, stroke_linejoin="round")]
    else:
        rib = ("M20,90 L70,90 L70,60 H410 V90 L460,90 L430,160 L460,230 L410,230 V260 H70 V230 "
               "L20,230 L50,160Z")
        body = [path(rib, fill="#000000", opacity=0.25, transform="translate(6,8)"),
                path(rib, fill=fill, stroke=dark, stroke_width=8, stroke_linejoin="round"),
                path("M70,90 V230 M410,90 V230", stroke=dark, stroke_width=5, opacity=0.6)]
    d.add(body)
    widest = max(text_width(s) for s in lines)
    scale = min(330 / widest, (140 if len(lines) == 1 else 80) / 6)
    gap = 22
    total = len(lines) * 6 * scale + (len(lines) - 1) * gap
    y = 160 - total / 2
    td = ""
    for s in lines:
        td += text_d(s, 240 - text_width(s) * scale / 2, y, scale)
        y += 6 * scale + gap
    sw = scale * 1.25
    d.add(path(td, fill="none", stroke=dark, stroke_width=sw + 12, stroke_linecap="round",
               stroke_linejoin="round"),
          path(td, fill="none", stroke="#ffffff", stroke_width=sw, stroke_linecap="round",
               stroke_linejoin="round"))
    for x, y, r in ((60, 70, 16), (420, 250, 12), (430, 62, 10)):
        d.add(polygon(star_points(x, y, r, r * 0.35, 4), fill="#fffde7", stroke=dark,
                      stroke_width=2))
    return d


# ---------------------------------------------------------------------------------------------
# Medals (256 box)

MEDALS = {
    "gold": ("#fff3a6", "#f5c518", "#a8780a", "#d32f2f", "#1565c0"),
    "silver": ("#ffffff", "#c3cad2", "#6f7a86", "#1565c0", "#90caf9"),
    "bronze": ("#ffd9b3", "#cd7f32", "#6e3b12", "#2e7d32", "#a5d6a7"),
}


def medal(kind):
    light, mid, dark, rib, rib2 = MEDALS[kind]
    d = Doc(256, 256)
    d.add(polygon([(66, 0), (116, 0), (150, 118), (100, 118)], fill=rib),
          polygon([(84, 0), (98, 0), (132, 118), (118, 118)], fill=rib2),
          polygon([(190, 0), (140, 0), (106, 118), (156, 118)], fill=shade(rib, -0.2)),
          polygon([(172, 0), (158, 0), (124, 118), (138, 118)], fill=shade(rib2, -0.2)),
          circle(128, 166, 80, fill="#000000", opacity=0.2),
          circle(128, 160, 80, fill=d.lin([(0, light), (0.5, mid), (1, dark)], 0, 0, 1, 1),
                 stroke=dark, stroke_width=4),
          circle(128, 160, 62, fill=d.lin([(0, dark), (0.5, mid), (1, light)], 0, 0, 1, 1)),
          circle(128, 160, 55, fill=d.rad([(0, light), (1, mid)], fx=0.35, fy=0.3)),
          polygon(star_points(128, 162, 38, 16), fill=d.lin([(0, light), (1, dark)]),
                  stroke=dark, stroke_width=3, stroke_linejoin="round"),
          path("M76,128 Q92,96 128,92", fill="none", stroke="#ffffff", stroke_width=6,
               stroke_linecap="round", opacity=0.55))
    return d


# ---------------------------------------------------------------------------------------------
# UI

WHITE = "#ffffff"


def icon(*items):
    return Doc(128, 128).add(*items)


def stroke_w(w=11):
    return dict(fill="none", stroke=WHITE, stroke_width=w, stroke_linecap="round",
                stroke_linejoin="round")


def arc_d(cx, cy, r, a0, a1):
    """Clockwise arc (degrees from the top) as path data."""
    def p(a):
        return cx + r * math.sin(math.radians(a)), cy - r * math.cos(math.radians(a))
    (x0, y0), (x1, y1) = p(a0), p(a1)
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return f"M{num(x0)},{num(y0)} A{num(r)},{num(r)} 0 {large},1 {num(x1)},{num(y1)}"


ICONS = {
    "icon_sound": lambda: icon(
        polygon([(18, 48), (40, 48), (64, 26), (64, 102), (40, 80), (18, 80)], fill=WHITE,
                stroke=WHITE, stroke_width=4, stroke_linejoin="round"),
        path(arc_d(64, 64, 20, 45, 135) + arc_d(64, 64, 38, 40, 140), **stroke_w(9))),
    "icon_music": lambda: icon(
        ellipse(38, 96, 16, 12, fill=WHITE, transform="rotate(-20,38,96)"),
        ellipse(94, 84, 16, 12, fill=WHITE, transform="rotate(-20,94,84)"),
        path("M51,94 V32 L107,20 V82", **stroke_w(8)),
        polygon([(51, 28), (107, 16), (107, 36), (51, 48)], fill=WHITE)),
    "icon_quit": lambda: icon(path(arc_d(64, 68, 40, 35, 325) + "M64,16 V62", **stroke_w(12))),
    "icon_undo": lambda: icon(
        path("M44,48 H80 A26,26 0 0 1 80,100 H48", **stroke_w(12)),
        polygon([(14, 48), (48, 22), (48, 74)], fill=WHITE, stroke=WHITE, stroke_width=4,
                stroke_linejoin="round")),
    "icon_theme": lambda: icon(
        path("M64,12 C100,12 120,36 118,62 C116,84 98,82 88,80 C76,78 70,88 76,98 C82,110 76,118 "
             "62,118 C30,118 10,94 10,64 C10,34 32,12 64,12Z" + circle_d(40, 48, 9) +
             circle_d(66, 34, 9) + circle_d(92, 46, 9) + circle_d(34, 78, 9),
             fill=WHITE, fill_rule="evenodd")),
    "icon_info": lambda: icon(
        path(circle_d(64, 64, 50), **stroke_w(9)), circle(64, 38, 8, fill=WHITE),
        rect(56, 54, 16, 42, rx=5, fill=WHITE)),
    "icon_home": lambda: icon(
        path("M14,62 L64,18 L114,62", **stroke_w(12)),
        path("M30,58 V112 H56 V82 H72 V112 H98 V58 L64,30Z", fill=WHITE)),
    "icon_profile": lambda: icon(
        circle(64, 40, 24, fill=WHITE),
        path("M20,116 C20,82 42,72 64,72 C86,72 108,82 108,116Z", fill=WHITE)),
    "icon_leaderboard": lambda: icon(
        rect(10, 60, 34, 56, rx=4, fill=WHITE), rect(47, 36, 34, 80, rx=4, fill=WHITE),
        rect(84, 76, 34, 40, rx=4, fill=WHITE),
        polygon(star_points(64, 17, 13, 5.5), fill=WHITE)),
    "icon_back": lambda: icon(path("M70,24 L30,64 L70,104 M32,64 H108", **stroke_w(14))),
    "icon_close": lambda: icon(path("M30,30 L98,98 M98,30 L30,98", **stroke_w(15))),
    "icon_share": lambda: icon(
        path("M92,30 L36,64 L92,98", **stroke_w(8)), circle(92, 30, 17, fill=WHITE),
        circle(36, 64, 17, fill=WHITE), circle(92, 98, 17, fill=WHITE)),
    "icon_emoji": lambda: icon(
        path(circle_d(64, 64, 50), **stroke_w(9)), ellipse(46, 52, 7, 10, fill=WHITE),
        ellipse(82, 52, 7, 10, fill=WHITE), path("M38,76 Q64,104 90,76", **stroke_w(9))),
    "icon_logout": lambda: icon(
        path("M62,18 H26 V110 H62", **stroke_w(10)), path("M52,64 H108 M86,42 L108,64 L86,86",
                                                         **stroke_w(11))),
}


def star(on):
    d = Doc(128, 128)
    sp = star_points(64, 68, 58, 26)
    if on:
        d.add(polygon([(x + 2, y + 4) for x, y in sp], fill="#000000", opacity=0.2),
              polygon(sp, fill=d.lin([(0, "#fff59d"), (0.5, "#ffca28"), (1, "#f57f17")]),
                      stroke="#c66900", stroke_width=5, stroke_linejoin="round"),
              polygon(star_points(64, 66, 30, 14), fill="#fff8c4", opacity=0.5))
    else:
        d.add(polygon(sp, fill="#8d939a", stroke="#5f656b", stroke_width=5, stroke_linejoin="round"),
              polygon(star_points(64, 66, 30, 14), fill="#a9afb5", opacity=0.6))
    return d


def diamond():
    d = Doc(128, 128)
    T, G, B = 30, 52, 114
    top, gird = [38, 64, 90], [12, 38, 64, 90, 116]
    faces = [((gird[0], G), (top[0], T), (gird[1], G), "#81d4fa"),
             ((top[0], T), (gird[2], G), (gird[1], G), "#b3e5fc"),
             ((top[0], T), (top[2], T), (gird[2], G), "#e1f5fe"),
             ((top[2], T), (gird[3], G), (gird[2], G), "#b3e5fc"),
             ((top[2], T), (gird[4], G), (gird[3], G), "#4fc3f7"),
             ((gird[0], G), (gird[1], G), (64, B), "#29b6f6"),
             ((gird[1], G), (gird[2], G), (64, B), "#4fc3f7"),
             ((gird[2], G), (gird[3], G), (64, B), "#03a9f4"),
             ((gird[3], G), (gird[4], G), (64, B), "#0288d1")]
    d.add(ellipse(64, 118, 40, 6, fill="#000000", opacity=0.2))
    for *p, c in faces:
        d.add(polygon(p, fill=c, stroke="#01579b", stroke_width=1.5, stroke_linejoin="round"))
    d.add(polygon([(12, G), (38, T), (90, T), (116, G), (64, B)], fill="none", stroke="#01579b",
                  stroke_width=4, stroke_linejoin="round"),
          polygon(star_points(100, 22, 13, 3, 4), fill=WHITE))
    return d


# Deep enough that a cream caption reads at 4.5:1 on the lightest part of the face; the orange
# one carries dark captions.
BUTTONS = {"btn_green": "#1e6b23", "btn_orange": "#fb8c00", "btn_red": "#b3261e",
           "btn_blue": "#1259b0", "btn_grey": "#3f515a"}


def button(base):
    d = Doc(600, 160)
    light = 0.3 if base == BUTTONS["btn_orange"] else 0.06
    d.add(rect(4, 14, 592, 142, rx=48, fill=shade(base, -0.45)),
          rect(4, 4, 592, 142, rx=48,
               fill=d.lin([(0, shade(base, light)), (1, shade(base, -0.15))]),
               stroke=shade(base, -0.35), stroke_width=5),
          # A thin shine along the top edge, above any caption, at any text size.
          rect(48, 11, 504, 9, rx=4.5, fill=WHITE, opacity=0.25))
    return d


def panel():
    d = Doc(800, 800)
    d.add(rect(8, 16, 784, 776, rx=56, fill="#000000", opacity=0.18),
          rect(8, 8, 784, 776, rx=56, fill="#fff6e3", stroke="#c9975a", stroke_width=10),
          rect(30, 30, 740, 732, rx=40, fill="none", stroke="#ead2a8", stroke_width=4))
    return d


def dialog_bg():
    d = Doc(900, 1100)
    d.add(rect(10, 22, 880, 1068, rx=64, fill="#000000", opacity=0.25),
          rect(10, 10, 880, 1068, rx=64, fill=d.lin([(0, "#fffaf0"), (1, "#f3e2c2")]),
               stroke="#7b4a1e", stroke_width=12),
          path("M16,160 V74 Q16,16 74,16 H826 Q884,16 884,74 V160Z",
               fill=d.lin([(0, "#f0a040"), (1, "#dc8a3a")])),
          rect(16, 156, 868, 8, fill="#7b4a1e", opacity=0.6),
          rect(50, 200, 800, 840, rx=36, fill="#ffffff", opacity=0.45, stroke="#e0c79c",
               stroke_width=4),
          rect(60, 30, 780, 40, rx=20, fill=WHITE, opacity=0.2))
    for x, y in ((60, 110), (840, 110)):
        d.add(circle(x, y, 14, fill="#ffd54f", stroke="#7b4a1e", stroke_width=4))
    return d


def clock_ring():
    return Doc(256, 256).add(circle(128, 128, 126, fill=WHITE))


def selection_ring():
    d = Doc(220, 220)
    circ = 2 * math.pi * 98
    dash = circ / 16
    d.add(circle(110, 110, 98, fill="none", stroke="#fff176", stroke_width=18, opacity=0.25),
          circle(110, 110, 98, fill="none", stroke="#ffeb3b", stroke_width=9,
                 stroke_dasharray=f"{num(dash * 0.62)} {num(dash * 0.38)}",
                 stroke_linecap="round"),
          circle(110, 110, 86, fill="none", stroke=WHITE, stroke_width=2, opacity=0.6))
    return d


def last_move(filled):
    # Where the last move ended (a soft disc under the piece) or started (a ring on the empty
    # point); white with a dark rim, so it shows on every board.
    d = Doc(220, 220)
    if filled:
        d.add(circle(110, 110, 96, fill=WHITE, opacity=0.45),
              circle(110, 110, 96, fill="none", stroke="#263238", stroke_width=8, opacity=0.8))
    else:
        d.add(circle(110, 110, 60, fill="none", stroke="#263238", stroke_width=16, opacity=0.7),
              circle(110, 110, 60, fill="none", stroke=WHITE, stroke_width=8))
    return d


# Deep shades, so that the cream prize labels read on every sector.
WHEEL_COLOURS = ["#b71c1c", "#a34700", "#7c5c00", "#1b5e20", "#006064", "#0d47a1", "#6a1b9a",
                 "#ad1457"]


def wheel():
    d = Doc(1000, 1000)
    c, r = 500, 430
    d.add(circle(500, 512, 496, fill="#000000", opacity=0.25),
          circle(500, 500, 494, fill=d.lin([(0, "#ffe082"), (0.5, "#f0a020"), (1, "#8d5a00")],
                                           0, 0, 1, 1)),
          circle(500, 500, 446, fill="#6d4400"))
    for i, col in enumerate(WHEEL_COLOURS):
        a0, a1 = i * 45 - 22.5, i * 45 + 22.5
        p0 = (c + r * math.sin(math.radians(a0)), c - r * math.cos(math.radians(a0)))
        p1 = (c + r * math.sin(math.radians(a1)), c - r * math.cos(math.radians(a1)))
        d.add(path(f"M{c},{c} L{num(p0[0])},{num(p0[1])} A{r},{r} 0 0,1 {num(p1[0])},"
                   f"{num(p1[1])}Z", fill=col))
    d.add(circle(c, c, r, fill=d.rad([(0, WHITE, 0.25), (0.7, WHITE, 0), (1, "#000000", 0.25)])))
    spokes = ""
    for i in range(8):
        a = math.radians(i * 45 + 22.5)
        spokes += f"M{c},{c} L{num(c + r * math.sin(a))},{num(c - r * math.cos(a))}"
    d.add(path(spokes, stroke="#fff8e1", stroke_width=8))
    bulbs = "".join(circle_d(c + 470 * math.sin(math.radians(k * 22.5)),
                             c - 470 * math.cos(math.radians(k * 22.5)), 12) for k in range(16))
    d.add(path(bulbs, fill="#fffde7", stroke="#f57f17", stroke_width=3),
          circle(c, c, 78, fill=d.rad([(0, "#fff59d"), (1, "#f9a825")], fx=0.35, fy=0.3),
                 stroke="#8d5a00", stroke_width=8),
          circle(c, c, 30, fill="#8d5a00"), circle(c - 8, c - 8, 9, fill=WHITE, opacity=0.6))
    return d


def wheel_pointer():
    d = Doc(160, 200)
    pin = "M80,192 L22,74 A62,62 0 1,1 138,74Z"
    d.add(path(pin, fill="#000000", opacity=0.25, transform="translate(4,6)"),
          path(pin, fill=d.lin([(0, "#ff6e6e"), (1, "#b71c1c")]), stroke=WHITE, stroke_width=8,
               stroke_linejoin="round"),
          circle(80, 62, 26, fill=d.rad([(0, "#fff59d"), (1, "#f9a825")], fx=0.35, fy=0.3),
                 stroke="#8d5a00", stroke_width=4))
    return d


def avatar_frame():
    d = Doc(256, 256)
    d.add(path(circle_d(128, 128, 126) + circle_d(128, 128, 110),
               fill=d.lin([(0, "#fff3a6"), (0.45, "#f5c518"), (1, "#9a6a00")], 0, 0, 1, 1),
               fill_rule="evenodd"),
          path(circle_d(128, 128, 110), fill="none", stroke="#7a5200", stroke_width=3),
          path(circle_d(128, 128, 125), fill="none", stroke="#7a5200", stroke_width=2),
          path(arc_d(128, 128, 118, 290, 350), fill="none", stroke=WHITE, stroke_width=5,
               stroke_linecap="round", opacity=0.7))
    for a in (0, 90, 180, 270):
        x = 128 + 118 * math.sin(math.radians(a))
        y = 128 - 118 * math.cos(math.radians(a))
        d.add(polygon(star_points(x, y, 11, 5, 4), fill="#e53935", stroke="#7a1010",
                      stroke_width=2))
    return d


# Silhouettes for the backgrounds, standing on y=0: a striped tiger facing right (about 430
# wide) and a goat facing left (about 240 wide).
TIGER_SIL = [(430, -88), (418, -72), (400, -64), (376, -60), (352, -52), (340, -30), (342, -8),
             (354, -4), (354, 0), (318, 0), (318, -10), (314, -30), (306, -44), (296, -44),
             (292, -20), (294, -6), (302, 0), (268, 0), (268, -10), (266, -30), (260, -48),
             (200, -52), (150, -54), (132, -48), (130, -22), (136, -6), (144, 0), (108, 0),
             (108, -16), (104, -40), (98, -56), (84, -42), (72, -20), (72, -8), (82, 0), (46, 0),
             (46, -14), (50, -36), (44, -62), (40, -84), (42, -104), (56, -114), (110, -114),
             (200, -110), (280, -126), (318, -122), (334, -124), (340, -136), (352, -138),
             (358, -128), (372, -128), (378, -138), (390, -136), (392, -122), (408, -110),
             (422, -100)]
TIGER_TAIL = "M46,-106 C20,-104 6,-84 4,-56 C2,-30 -8,-18 -26,-24"
TIGER_SIL_STRIPES = [(110, -116, 122, -82, 6, 3), (140, -114, 150, -78, 6, 3),
                 (170, -112, 176, -80, 6, 2), (200, -112, 204, -78, 6, 2),
                 (230, -116, 232, -80, 6, 1), (260, -120, 258, -86, 5, 0),
                 (54, -110, 80, -92, 5, -2), (48, -88, 76, -76, 5, -2), (58, -64, 82, -62, 4, 0),
                 (366, -126, 366, -110, 3, 0), (384, -124, 380, -110, 3, 0)]
GOAT_SIL = [(0, -130), (6, -118), (16, -112), (18, -98), (22, -84), (26, -78), (30, -92),
            (36, -104), (46, -100), (52, -84), (58, -68), (60, -40), (60, -6), (58, 0), (72, 0),
            (72, -8), (72, -44), (78, -54), (84, -50), (86, -8), (84, 0), (98, 0), (98, -8),
            (96, -50), (120, -54), (166, -56), (180, -54), (184, -34), (180, -8), (178, 0),
            (192, 0), (192, -8), (194, -34), (198, -52), (204, -46), (206, -8), (204, 0),
            (218, 0), (218, -8), (216, -44), (222, -66), (228, -90), (232, -104), (242, -124),
            (232, -120), (222, -110), (196, -114), (130, -112), (84, -116), (66, -124),
            (56, -138), (48, -154), (38, -162), (24, -156), (12, -146)]
GOAT_EAR = [(48, -150), (74, -152), (80, -146), (52, -140)]
GOAT_HORN = "M40,-158 C46,-190 70,-206 94,-194"


def tiger_silhouette(col, transform):
    body = mix(col, "#c8641e", 0.3)
    return g(path(smooth_d(TIGER_SIL, closed=True), fill=body),
             path(TIGER_TAIL, fill="none", stroke=body, stroke_width=14, stroke_linecap="round"),
             path("".join(wedge(*s) for s in TIGER_SIL_STRIPES), fill=col),
             path(TIGER_TAIL, fill="none", stroke=col, stroke_width=15, stroke_dasharray="6 14"),
             transform=transform)


def goat_silhouette(col, transform):
    return g(path(smooth_d(GOAT_SIL, closed=True), fill=col), polygon(GOAT_EAR, fill=col),
             path(GOAT_HORN, fill="none", stroke=col, stroke_width=9, stroke_linecap="round"),
             transform=transform)


def pines(rng, n, x0, x1, base, h0, h1, col):
    out = []
    for _ in range(n):
        x = rng.uniform(x0, x1)
        h = rng.uniform(h0, h1)
        y = base(x) + 10
        w = h * 0.42
        out.append(f"M{num(x)},{num(y - h)} L{num(x + w * 0.6)},{num(y - h * 0.55)} "
                   f"L{num(x + w * 0.35)},{num(y - h * 0.55)} L{num(x + w)},{num(y - h * 0.1)} "
                   f"L{num(x - w)},{num(y - h * 0.1)} L{num(x - w * 0.35)},{num(y - h * 0.55)} "
                   f"L{num(x - w * 0.6)},{num(y - h * 0.55)}Z")
        out.append(f"M{num(x - 4)},{num(y - h * 0.1)} h8 v{num(h * 0.1)} h-8Z")
    return path("".join(out), fill=col)


def hill(points_y, col, step=120, **kw):
    pts_ = [(x, y) for x, y in points_y]
    d = smooth_d(pts_) + f" L1100,1920 L-20,1920Z"
    return path(d, fill=col, **kw)


def hill_fn(pts_):
    def f(x):
        for (xa, ya), (xb, yb) in zip(pts_, pts_[1:]):
            if xa <= x <= xb:
                return ya + (yb - ya) * (x - xa) / (xb - xa)
        return pts_[-1][1]
    return f


def landscape(seed, sky, sun, far, mids, near, sil, sun_at, tiger_at, goat_at, flip):
    d = Doc(1080, 1920)
    rng = Rng(seed)
    d.add(rect(0, 0, 1080, 1920, fill=d.lin(sky)))
    sx, sy = sun_at
    d.add(circle(sx, sy, 330, fill=d.rad([(0, sun[0], 0.55), (1, sun[0], 0)])),
          circle(sx, sy, 110, fill=d.rad([(0, sun[0]), (1, sun[1])])))
    for _ in range(5):
        x, y = rng.uniform(60, 1020), rng.uniform(180, 800)
        d.add(g(ellipse(x, y, 120, 26), ellipse(x - 50, y - 14, 60, 26), ellipse(x + 40, y - 22, 70,
                                                                              32),
                fill="#ffffff", opacity=0.35))
    birds = "".join(f"M{num(x - 18)},{num(y - 8)} Q{num(x - 8)},{num(y - 10)} {num(x)},{num(y)} "
                    f"Q{num(x + 8)},{num(y - 10)} {num(x + 18)},{num(y - 8)}"
                    for x, y in ((rng.uniform(150, 900), rng.uniform(350, 700)) for _ in range(5)))
    d.add(path(birds, fill="none", stroke=sil, stroke_width=4, stroke_linecap="round",
               opacity=0.7))
    peaks = [(-20, 1180)]
    x = -20
    while x < 1100:
        x += rng.uniform(120, 220)
        peaks.append((x, rng.uniform(820, 980)))
        x += rng.uniform(60, 120)
        peaks.append((x, rng.uniform(1040, 1120)))
    d.add(path(poly_d(peaks) + " L1100,1920 L-20,1920Z", fill=far))
    snow = []
    for (xa, ya), (xp, yp), (xb, yb) in zip(peaks, peaks[1:], peaks[2:]):
        if yp < ya and yp < yb:
            k = 0.22
            snow.append(poly_d([(xp, yp), (xp + (xb - xp) * k, yp + (yb - yp) * k),
                                (xp + (xb - xp) * k * 0.5, yp + (yb - yp) * k * 0.75),
                                (xp, yp + (yb - yp) * k * 0.6),
                                (xp + (xa - xp) * k * 0.5, yp + (ya - yp) * k * 0.8),
                                (xp + (xa - xp) * k, yp + (ya - yp) * k)], closed=True))
    d.add(path("".join(snow), fill="#ffffff", opacity=0.85))
    hills = []
    for k, (col, tree) in enumerate(mids):
        base_y = 1200 + 170 * k
        hp = [(x, base_y + rng.uniform(-60, 60)) for x in range(-20, 1300, 200)]
        hills.append((hp, col, tree))
    for hp, col, tree in hills:
        d.add(hill(hp, col))
        f = hill_fn(hp)
        d.add(pines(rng, 14, 0, 1080, f, 70 + 40 * hills.index((hp, col, tree)),
                    130 + 60 * hills.index((hp, col, tree)), tree))
    goat_x, goat_y, goat_s = goat_at
    gw = 240 * goat_s
    rock = smooth_d([(goat_x - 0.7 * gw, goat_y + 260), (goat_x - 0.45 * gw, goat_y + 40),
                     (goat_x - 0.1 * gw, goat_y - 6), (goat_x + 0.6 * gw, goat_y - 8),
                     (goat_x + 1.2 * gw, goat_y + 50), (goat_x + 1.5 * gw, goat_y + 260),
                     (goat_x + 1.5 * gw, 1920), (goat_x - 0.7 * gw, 1920)])
    fg = [(-20, 1660), (200, 1620), (420, 1650), (640, 1700), (860, 1680), (1100, 1640)]
    d.add(path(rock + "Z", fill=near), hill(fg, near))
    if flip:
        gt = f"translate({num(goat_x + gw)},{num(goat_y)}) scale({num(-goat_s)},{num(goat_s)})"
    else:
        gt = f"translate({num(goat_x)},{num(goat_y)}) scale({num(goat_s)})"
    d.add(goat_silhouette(sil, gt))
    tx, ty, ts = tiger_at
    d.add(tiger_silhouette(sil, f"translate({num(tx)},{num(ty)}) "
                                f"scale({num(-ts if flip else ts)},{num(ts)})"))
    grass = "".join(f"M{num(x)},1920 L{num(x + rng.uniform(-14, 14))},{num(rng.uniform(1720, 1800))}"
                    f" L{num(x + 10)},1920Z" for x in range(-10, 1100, 26))
    d.add(path(grass, fill=sil))
    return d


def opening_bg():
    return landscape(31, [(0, "#1f3a78"), (0.45, "#8c6bb5"), (0.72, "#f3a07c"), (1, "#ffd79a")],
                     ("#fff6c8", "#ffb063"), "#7a5f94",
                     [("#4f7b5e", "#3e654c"), ("#335d42", "#284a35"), ("#22422f", "#1a3425")],
                     "#13261a", "#0d1a12", (760, 1020), (90, 1668, 1.15), (720, 1380, 0.9),
                     False)


def menu_bg():
    return landscape(57, [(0, "#4aa3df"), (0.55, "#a8dcf0"), (0.8, "#e8f6e4"), (1, "#f8f2d0")],
                     ("#fffbe6", "#ffe28a"), "#7f9fb8",
                     [("#7cb86a", "#5a9a4e"), ("#4f9048", "#3d7a3a"), ("#2f6a34", "#255a2b")],
                     "#1f4a26", "#14301a", (230, 330), (1000, 1672, 1.1), (300, 1400, 0.9),
                     True)


def logo():
    d = Doc(800, 600)
    rays = []
    for k in range(24):
        a0, a1 = k * 15, k * 15 + 7.5
        p0 = (400 + 300 * math.sin(math.radians(a0)), 280 - 300 * math.cos(math.radians(a0)))
        p1 = (400 + 300 * math.sin(math.radians(a1)), 280 - 300 * math.cos(math.radians(a1)))
        rays.append(poly_d([(400, 280), p0, p1], closed=True))
    d.add(path("".join(rays), fill="#ffd54f", opacity=0.45),
          circle(400, 288, 236, fill="#000000", opacity=0.25),
          circle(400, 280, 236, fill=d.lin([(0, "#fff3a6"), (0.5, "#f5b70f"), (1, "#8d5a00")],
                                           0, 0, 1, 1)),
          circle(400, 280, 204, fill=d.rad([(0, "#2e7d4f"), (1, "#123d25")], fy=0.35)))
    grid = ""
    for k in range(5):
        v = 230 + 85 * k
        grid += f"M230,{num(v - 145)}H570M{num(v)},85V425"
    grid += "M230,85L570,425M570,85L230,425M400,85L570,255L400,425L230,255Z"
    d.add(path(grid, fill="none", stroke="#a5d6a7", stroke_width=5, opacity=0.35))
    d.add(g(tiger_face(TIGERS[0]), transform="translate(145,112) scale(1.45)"),
          g(goat_face(d, GOATS[0]), transform="translate(365,112) scale(1.45)"))
    ribbon = ("M110,420 L190,410 L190,500 L110,510 L140,465Z M690,420 L610,410 L610,500 L690,510 "
              "L660,465Z")
    d.add(path(ribbon, fill="#9a1b1b"),
          path("M170,400 Q400,360 630,400 L630,500 Q400,460 170,500Z",
               fill=d.lin([(0, "#ef5350"), (1, "#b71c1c")]), stroke="#6d0f0f", stroke_width=5),
          path("M190,420 Q400,384 610,420 M190,480 Q400,444 610,480", fill="none",
               stroke="#ffcdd2", stroke_width=3, opacity=0.6))
    for x in (250, 400, 550):
        d.add(polygon(star_points(x, 440 - (22 if x == 400 else 8), 18, 7), fill="#ffd54f",
                      stroke="#8d5a00", stroke_width=2))
    return d


# ---------------------------------------------------------------------------------------------
# Everything, by the name the game loads it under


def all_pictures():
    out = {}
    with coarse():
        for i in range(8):
            out[f"themes/board_bg_{i}"] = board(i)
        out["ui/opening_bg"] = opening_bg()
        out["ui/menu_bg"] = menu_bg()
    for i in range(3):
        out[f"themes/tiger_img_{i}"] = tiger_piece(i, False)
        out[f"themes/tiger_img_{i}_trapped"] = tiger_piece(i, True)
        out[f"themes/goat_img_{i}"] = goat_piece(i)
    out["themes/cb_tiger"] = cb_tiger(False)
    out["themes/cb_tiger_trapped"] = cb_tiger(True)
    out["themes/cb_goat"] = cb_goat()
    out["ui/cb_selection"] = cb_selection()
    out["ui/cb_last_move_to"] = cb_last_move(True)
    out["ui/cb_last_move_from"] = cb_last_move(False)
    for i, f in enumerate(avatar_features()):
        out[f"avatar/dk{i}"] = avatar(f)
    for kind in MEDALS:
        out[f"medal_{kind}"] = medal(kind)
    for name in EMOJI:
        out[f"emoji/{name}"] = emoji(name)
    for name, lines, base, dark, shape in STICKERS:
        out[name] = sticker(lines, base, dark, shape)
    out["ui/diamond"] = diamond()
    for name, col in BUTTONS.items():
        out[f"ui/{name}"] = button(col)
    out["ui/panel"] = panel()
    out["ui/dialog_bg"] = dialog_bg()
    for name, make in ICONS.items():
        out[f"ui/{name}"] = make()
    out["ui/star_on"] = star(True)
    out["ui/star_off"] = star(False)
    out["ui/clock_ring"] = clock_ring()
    out["ui/selection_ring"] = selection_ring()
    out["ui/last_move_to"] = last_move(True)
    out["ui/last_move_from"] = last_move(False)
    out["ui/wheel_8"] = wheel()
    out["ui/wheel_pointer"] = wheel_pointer()
    out["ui/logo"] = logo()
    out["ui/avatar_frame"] = avatar_frame()
    return out


# ---------------------------------------------------------------------------------------------
# Checks: what nanosvg cannot draw, and the board points the game's touch spots sit on

ALLOWED = {"svg", "defs", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
           "linearGradient", "radialGradient", "stop"}
FORBIDDEN_ATTRS = {"filter", "mask", "clip-path", "class", "style"}
MAX_BYTES = 16384


def check(name, text):
    errors = []
    root = ET.fromstring(text)
    tag = lambda e: e.tag.split("}")[-1]
    if tag(root) != "svg" or not all(root.get(a) for a in ("width", "height", "viewBox")):
        errors.append("needs an <svg> root with width, height and viewBox")
    ids = {e.get("id") for e in root.iter() if e.get("id")}
    for e in root.iter():
        if tag(e) not in ALLOWED:
            errors.append(f"<{tag(e)}> is not drawn by nanosvg")
        for a, v in e.attrib.items():
            if a in FORBIDDEN_ATTRS:
                errors.append(f"attribute {a} is not drawn by nanosvg")
            if v.startswith("url(#") and v[5:-1] not in ids:
                errors.append(f"{a} refers to a missing gradient {v}")
    if len(text.encode()) > MAX_BYTES:
        errors.append(f"{len(text.encode())} bytes is over {MAX_BYTES}")
    if name.startswith("themes/board_bg_"):
        if root.get("viewBox") != "0 0 1000 1000":
            errors.append("boards use viewBox 0 0 1000 1000")
        dots = {(float(e.get("cx")), float(e.get("cy"))) for e in root.iter()
                if tag(e) == "circle" and float(e.get("r")) >= 12 and not e.get("opacity")}
        missing = [p for p in POINTS if (float(p[0]), float(p[1])) not in dots]
        if missing:
            errors.append(f"no dot at board points {missing}")
    return [f"{name}: {e}" for e in errors]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", type=Path, default=ROOT / "assets", help="assets folder to write")
    args = ap.parse_args()
    errors, total = [], 0
    for name, doc in all_pictures().items():
        text = doc.text()
        errors += check(name, text)
        target = args.out / f"{name}.svg"
        target.parent.mkdir(parents=True, exist_ok=True)
        if not target.exists() or target.read_text() != text:
            target.write_text(text)
        total += len(text.encode())
    for e in errors:
        print(e, file=sys.stderr)
    print(f"{len(all_pictures())} pictures, {total} bytes, in {args.out}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
