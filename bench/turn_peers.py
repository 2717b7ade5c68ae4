#!/usr/bin/env python3
"""Turns by a fraction of a degree from Python: riduviz beside OpenCV, Pillow and libvips, and
the deskew of a drawn page.

    PYTHONPATH=build/python /usr/bin/python3 bench/turn_peers.py [--repeat 5] [--size 6000x4000]
                                                                 [--write BENCHMARKS.md]

Every contender runs on one thread (riduviz.set_threads(1), cv2.setNumThreads(1), Pillow is
single-threaded, VIPS_CONCURRENCY=1). One round times each in-process contender once, each round in another
order, and the table gives the median over --repeat rounds, so a burst of load from elsewhere
hits all columns alike; the vips processes run after those rounds (a process that writes and
frees a few hundred megabytes was seen to slow the next allocation-heavy call in this process by
up to 5 x, whichever library made it).
Columns (milliseconds; every result in a new image sized for the turned picture, uncovered
area black):

    riduviz      riduviz.rotate(a, angle, smooth) on a C-order numpy array: the one copy of the
                 input into the library's image included, the result a view (no copy out)
    riduviz view the same on an array that already is a view of a library image (no copy in)
    cv2          cv2.warpAffine on the numpy array, INTER_NEAREST / INTER_LINEAR, output size
                 of the turned bounding box
    Pillow       Image.rotate(angle, resample, expand=True) on an Image made before the clock
    vips         `vips rotate in.v out.v ANGLE --interpolate nearest|bilinear` as a process on
                 vips' own format in memory-backed /dev/shm, less `vips copy in.v out.v` timed in
                 the same round (the process, the read and the write): the turn alone, roughly
    / best       riduviz over the fastest peer (vips excluded when not installed)

The deskew rows draw an A4 page at 300 dpi (2480 x 3508, lines of word-like blocks and a ruled
table), turn it by known angles in double precision (nearest), and time riduviz.find_skew and
riduviz.deskew (grid 3) on it as gray and as bool, with the angle's error. --write replaces the
section between the turn_peers markers in the given Markdown file (appending it when absent).
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import riduviz

try:
    import cv2
except ImportError:
    cv2 = None
try:
    from PIL import Image
except ImportError:
    Image = None

BEGIN, END = "<!-- turn_peers: begin -->", "<!-- turn_peers: end -->"


def ms(call):
    start = time.perf_counter()
    call()
    return (time.perf_counter() - start) * 1000


def cv2_rotate(a, degrees, interpolation):
    h, w = a.shape[:2]
    r = np.radians(degrees)
    c, s = abs(np.cos(r)), abs(np.sin(r))
    out_w, out_h = int(np.ceil(w * c + h * s)), int(np.ceil(w * s + h * c))
    m = cv2.getRotationMatrix2D(((w - 1) / 2, (h - 1) / 2), degrees, 1.0)
    m[0, 2] += (out_w - w) / 2
    m[1, 2] += (out_h - h) / 2
    return cv2.warpAffine(a, m, (out_w, out_h), flags=interpolation,
                          borderMode=cv2.BORDER_CONSTANT, borderValue=0)


def photo(height, width, channels, seed=1):
    """A photograph-like picture: smooth gradients and blobs with some noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    planes = []
    for k in range(channels):
        base = 128 + 60 * np.sin(x / (300 + 70 * k)) * np.cos(y / (240 + 50 * k))
        planes.append(base + rng.normal(0, 12, (height, width)).astype(np.float32))
    out = np.clip(np.dstack(planes), 0, 255).astype(np.uint8)
    return out if channels > 1 else out[..., 0]


class Vips:
    """The vips tool on a file in vips' own format, in memory-backed storage."""

    def __init__(self, a):
        self.ok = shutil.which("vips") is not None and Image is not None
        if not self.ok:
            return
        base = "/dev/shm" if os.path.isdir("/dev/shm") else None
        self.dir = tempfile.mkdtemp(prefix="turn_peers_", dir=base)
        png = os.path.join(self.dir, "in.png")
        Image.fromarray(a).save(png, compress_level=1)
        self.input = os.path.join(self.dir, "in.v")
        self.output = os.path.join(self.dir, "out.v")
        self.env = dict(os.environ, VIPS_CONCURRENCY="1")
        subprocess.run(["vips", "copy", png, self.input], check=True, env=self.env)

    def run(self, *words):
        return ms(lambda: subprocess.run(["vips", *words], check=True, env=self.env,
                                         stdout=subprocess.DEVNULL))

    def rotate(self, degrees, interpolate):
        return self.run("rotate", self.input, self.output, str(degrees), "--interpolate",
                        interpolate)

    def copy(self):
        return self.run("copy", self.input, self.output)

    def close(self):
        if self.ok:
            shutil.rmtree(self.dir, ignore_errors=True)


def turn_rows(width, height, repeat):
    lines = []
    for label, a in (("24-bit", photo(height, width, 3)), ("gray", photo(height, width, 1))):
        view = riduviz.rotate(a, 0)  # a copy: a view of a library image
        assert not view.flags.c_contiguous
        pil = Image.fromarray(a) if Image else None
        vips = Vips(a)
        try:
            for degrees in (30.5, 1.3):
                for smooth in (False, True):
                    contenders = {
                        "riduviz": lambda: riduviz.rotate(a, degrees, smooth),
                        "riduviz view": lambda: riduviz.rotate(view, degrees, smooth),
                    }
                    if cv2 is not None:
                        flag = cv2.INTER_LINEAR if smooth else cv2.INTER_NEAREST
                        contenders["cv2"] = lambda: cv2_rotate(a, degrees, flag)
                    if pil is not None:
                        resample = Image.BILINEAR if smooth else Image.NEAREST
                        contenders["Pillow"] = lambda: pil.rotate(degrees, resample, expand=True)
                    times = {name: [] for name in contenders}
                    names = list(contenders)
                    for round in range(repeat):
                        # each round in another order, so that no contender always follows
                        # the same one
                        for name in names[round % len(names):] + names[:round % len(names)]:
                            times[name].append(ms(contenders[name]))
                    # The vips processes after the others: a process that writes and frees a
                    # few hundred megabytes slows the allocations of the next call in this one.
                    vips_times = []
                    interpolate = "bilinear" if smooth else "nearest"
                    for _ in range(repeat if vips.ok else 0):
                        vips_times.append(vips.rotate(degrees, interpolate) - vips.copy())
                    median = {name: statistics.median(t) for name, t in times.items()}
                    if vips_times:
                        median["vips"] = statistics.median(vips_times)
                    peers = [v for k, v in median.items() if not k.startswith("riduviz")]
                    best = min(peers) if peers else float("nan")
                    cells = [f"{median.get(k, float('nan')):.0f}" if k in median else ""
                             for k in ("riduviz", "riduviz view", "cv2", "Pillow", "vips")]
                    lines.append(f"| {label} | {degrees} | {'bilinear' if smooth else 'nearest'} "
                                 f"| {' | '.join(cells)} | {median['riduviz'] / best:.2f} "
                                 f"| {median['riduviz view'] / best:.2f} |")
                    print(lines[-1], flush=True)
        finally:
            vips.close()
    return lines


def page(degrees, width=2480, height=3508, seed=3):
    """Ink (True) of an A4 page at 300 dpi, drawn upright and turned counter-clockwise (as
    displayed) by degrees, nearest, in double precision."""
    rng = np.random.default_rng(seed)
    upright = np.zeros((height, width), bool)
    margin = width // 10
    for top in range(height // 12, height * 2 // 3, 50):
        x = margin
        while x < width - margin:
            word = int(rng.integers(24, 140))
            for letter in range(x, min(x + word, width - margin), 10):
                kind = int(rng.integers(0, 6))
                upright[top - (10 if kind == 0 else 0):top + 18 + (8 if kind == 1 else 0),
                        letter:letter + 6] = True
            x += word + 14
    table = height * 2 // 3 + 20
    for row in range(table, height - margin, 60):
        upright[row:row + 4, margin:width - margin] = True
    for column in range(margin, width - margin + 1, (width - 2 * margin) // 5):
        upright[table:height - margin, column:column + 4] = True
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    y, x = np.mgrid[0:height, 0:width]
    dx, dy = x + 0.5 - width / 2, y + 0.5 - height / 2
    u = np.floor(dx * c - dy * s + width / 2).astype(np.int32)
    v = np.floor(dx * s + dy * c + height / 2).astype(np.int32)
    inside = (u >= 0) & (u < width) & (v >= 0) & (v < height)
    out = np.zeros_like(upright)
    out[inside] = upright[v[inside], u[inside]]
    return out


def deskew_rows(repeat):
    lines = []
    for degrees in (1.37, -3.82, 0.23):
        ink = page(degrees)
        for label, a in (("gray", np.where(ink, 30, 235).astype(np.uint8)), ("bool", ~ink)):
            view = riduviz.rotate(a, 0) if a.dtype == np.uint8 else a
            find, straighten = [], []
            for _ in range(repeat):
                find.append(ms(lambda: riduviz.find_skew(view)))
                straighten.append(ms(lambda: riduviz.deskew(view)))
            angle, confidence = riduviz.find_skew(view)
            lines.append(f"| {label} | {degrees} | {angle:.3f} | {abs(angle - degrees):.3f} "
                         f"| {confidence:.2f} | {statistics.median(find):.1f} "
                         f"| {statistics.median(straighten):.0f} |")
            print(lines[-1], flush=True)
    return lines


def write_section(path, text):
    section = f"{BEGIN}\n{text}{END}\n"
    with open(path) as f:
        doc = f.read()
    if BEGIN in doc and END in doc:
        doc = doc[:doc.index(BEGIN)] + section + doc[doc.index(END) + len(END) + 1:]
    else:
        doc = doc.rstrip("\n") + "\n\n" + section
    with open(path, "w") as f:
        f.write(doc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--size", default="6000x4000")
    parser.add_argument("--write", metavar="MARKDOWN")
    args = parser.parse_args()
    width, height = map(int, args.size.split("x"))
    riduviz.set_threads(1)
    if cv2 is not None:
        cv2.setNumThreads(1)
    load = os.getloadavg()[0]
    header = ("| image | degrees | sampling | riduviz | riduviz view | cv2 | Pillow | vips "
              "| / best | view / best |\n|---|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    print(header)
    turns = turn_rows(width, height, args.repeat)
    deskew_header = ("| page | skew | found | error | confidence | find_skew ms | deskew ms |\n"
                     "|---|---:|---:|---:|---:|---:|---:|")
    print(deskew_header)
    deskews = deskew_rows(args.repeat)
    machine = (f"{platform.machine()}, {os.cpu_count()} CPUs, Python {platform.python_version()}, "
               f"numpy {np.__version__}, cv2 {cv2.__version__ if cv2 else 'absent'}, "
               f"Pillow {Image.__version__ if Image else 'absent'}, "
               f"vips {'present' if shutil.which('vips') else 'absent'}; "
               f"load average {load:.1f} at the start")
    text = (f"## Turns by any angle and deskew, from Python (bench/turn_peers.py)\n\n"
            f"`PYTHONPATH=build/python /usr/bin/python3 bench/turn_peers.py --repeat "
            f"{args.repeat}`: {width} x {height}, one thread each, medians of {args.repeat} "
            f"rounds in one run, milliseconds ({machine}).\n\n{header}\n" + "\n".join(turns) +
            f"\n\nDeskew of an A4 page at 300 dpi (2480 x 3508) drawn and turned by the script; "
            f"`deskew` includes its `find_skew` and a grid-3 supersampled turn.\n\n"
            f"{deskew_header}\n" + "\n".join(deskews) + "\n")
    if args.write:
        write_section(args.write, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
