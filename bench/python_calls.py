#!/usr/bin/env python3
"""What a call costs from Python: riduviz beside numpy and OpenCV doing the same job, and beside
the library's export alone.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_calls.py [--repeat 5] [--threads 1]
                                                                   [--write BENCHMARKS.md]

For every row, one round times each contender once, in turn, and the table shows the median
over --repeat rounds (so a burst of load from elsewhere hits all columns alike). Columns:

    riduviz      the public function on a C-order numpy array, result included
    numpy, cv2   the same job (a new array out); cv2 from Debian's python3-opencv when installed
    export       the library's export alone on an image already in the store (for in-place
                 operations: on a copy made before the clock starts)
    copy in      the copies of the input arrays a call makes (riduviz._core.from_array): one,
                 two for two array arguments, none for a result handed back
    / best       riduviz over the fastest of numpy and cv2
    / (e + c)    riduviz over export + copy in

--threads sets riduviz.set_threads and cv2.setNumThreads (0: both on every CPU; numpy is
single-threaded). The goal
is every "/ best" at or under 1.25 and every "/ (e + c)" at or under 1.3. --write replaces the
section between the python_calls markers in the given Markdown file (appending it when absent).
"""

import argparse
import os
import platform
import statistics
import sys
import time

import numpy as np

import riduviz
from riduviz import _core

try:
    import cv2
except ImportError:  # the table then has no cv2 column
    cv2 = None

BEGIN, END = "<!-- python_calls: begin -->", "<!-- python_calls: end -->"


def turned_size(width, height, degrees):
    r = np.radians(degrees)
    c, s = abs(np.cos(r)), abs(np.sin(r))
    return int(np.ceil(width * c + height * s)), int(np.ceil(width * s + height * c))


def cv2_rotate(a, degrees, interpolation):
    h, w = a.shape[:2]
    out_w, out_h = turned_size(w, h, degrees)
    m = cv2.getRotationMatrix2D(((w - 1) / 2, (h - 1) / 2), degrees, 1.0)
    m[0, 2] += (out_w - w) / 2
    m[1, 2] += (out_h - h) / 2
    return cv2.warpAffine(a, m, (out_w, out_h), flags=interpolation,
                          borderMode=cv2.BORDER_CONSTANT, borderValue=0)


def store_of(a):
    """One copy of a into the store, as the module makes it (rgb order)."""
    kind = {(2, 1): 5, (3, 1): 1}[(a.ndim, a.dtype.itemsize)]
    return _core.from_array(a, kind, "rgb", None, (0, 0))


def copy_of(store):
    return _core.copy(store) if hasattr(_core, "copy") else store


def no_signals():
    """The trailing arguments of a _core operation: no progress callable."""
    return (None,)


def rows(big, other, small, gray, view):
    """label, riduviz, {peer: call}, the export's source array, the export (store -> None),
    whether it works in place (on a copy), and how many input copies a call makes."""
    h, w = big.shape[:2]
    c = cv2 is not None
    peers = lambda **calls: {k: v for k, v in calls.items() if v}  # noqa: E731
    n = no_signals()
    return [
        ("invert(a)", lambda: riduviz.invert(big),
         peers(numpy=lambda: 255 - big, cv2=c and (lambda: cv2.bitwise_not(big))),
         big, lambda s: _core.invert(s, False, *n), True, 1),
        ("invert(gray)", lambda: riduviz.invert(gray),
         peers(numpy=lambda: 255 - gray, cv2=c and (lambda: cv2.bitwise_not(gray))),
         gray, lambda s: _core.invert(s, False, *n), True, 1),
        ("invert(v), v a result", lambda: riduviz.invert(view),
         peers(numpy=lambda: 255 - view, cv2=c and (lambda: cv2.bitwise_not(view))),
         view, lambda s: _core.invert(s, False, *n), True, 1),
        ("composite(a, b, 'xor')", lambda: riduviz.composite(big, other, "xor"),
         peers(numpy=lambda: big ^ other, cv2=c and (lambda: cv2.bitwise_xor(big, other))),
         big, lambda s: _core.composite(s, OTHER_STORE[0], 2, *n), True, 2),
        ("combine(a, b)", lambda: riduviz.combine(big, other),
         peers(numpy=lambda: combine_numpy(big, other)),
         other, lambda s: _core.combine(OTHER_STORE[0], None, s, (0, 0), None, *n), True, 2),
        ("mirror(a)", lambda: riduviz.mirror(big),
         peers(numpy=lambda: np.fliplr(big).copy(), cv2=c and (lambda: cv2.flip(big, 1))),
         big, lambda s: _core.mirror(s, 0, *n), True, 1),
        ("mirror(a, 'vertical')", lambda: riduviz.mirror(big, "vertical"),
         peers(numpy=lambda: np.flipud(big).copy(), cv2=c and (lambda: cv2.flip(big, 0))),
         big, lambda s: _core.mirror(s, 1, *n), True, 1),
        ("rotate_left(a)", lambda: riduviz.rotate_left(big),
         peers(numpy=lambda: np.rot90(big).copy(),
               cv2=c and (lambda: cv2.rotate(big, cv2.ROTATE_90_COUNTERCLOCKWISE))),
         big, lambda s: _core.rotate_left(s, *n), False, 1),
        ("rotate_right(a)", lambda: riduviz.rotate_right(big),
         peers(numpy=lambda: np.rot90(big, -1).copy(),
               cv2=c and (lambda: cv2.rotate(big, cv2.ROTATE_90_CLOCKWISE))),
         big, lambda s: _core.rotate_right(s, *n), False, 1),
        ("rotate_right(v), v a result", lambda: riduviz.rotate_right(view),
         peers(numpy=lambda: np.rot90(view, -1).copy(),
               cv2=c and (lambda: cv2.rotate(view, cv2.ROTATE_90_CLOCKWISE))),
         view, lambda s: _core.rotate_right(s, *n), False, 0),
        ("rotate_180(a)", lambda: riduviz.rotate_180(big),
         peers(numpy=lambda: big[::-1, ::-1].copy(),
               cv2=c and (lambda: cv2.rotate(big, cv2.ROTATE_180))),
         big, lambda s: _core.rotate_180(s, *n), False, 1),
        ("rotate(a, 30)", lambda: riduviz.rotate(big, 30),
         peers(cv2=c and (lambda: cv2_rotate(big, 30, cv2.INTER_NEAREST))),
         big, lambda s: _core.rotate(s, 30.0, 0, 1, 0, 1, 128, *n), False, 1),
        ("rotate(a, 30, smooth=True)", lambda: riduviz.rotate(big, 30, smooth=True),
         peers(cv2=c and (lambda: cv2_rotate(big, 30, cv2.INTER_LINEAR))),
         big, lambda s: _core.rotate(s, 30.0, 1, 1, 0, 0, 128, *n), False, 1),
        ("rotate_supersampled(a, 30)", lambda: riduviz.rotate_supersampled(big, 30),
         {}, big, lambda s: _core.rotate(s, 30.0, 2, 2, 0, 0, 128, *n), False, 1),
        ("rescale(a, scale=0.5)", lambda: riduviz.rescale(big, scale=0.5),
         peers(cv2=c and (lambda: cv2.resize(big, (w // 2, h // 2),
                                             interpolation=cv2.INTER_AREA))),
         big, lambda s: _core.rescale(s, w // 2, h // 2, *n), False, 1),
        ("rescale_masked(a, None, scale=0.5)",
         lambda: riduviz.rescale_masked(big, None, scale=0.5), {},
         big, lambda s: _core.rescale_masked(s, None, w // 2, h // 2, *n), False, 1),
        ("invert(1000 x 1000 x 3)", lambda: riduviz.invert(small),
         peers(numpy=lambda: 255 - small, cv2=c and (lambda: cv2.bitwise_not(small))),
         small, lambda s: _core.invert(s, False, *n), True, 1),
    ]


def combine_numpy(source, destination):
    out = destination.copy()
    out[:source.shape[0], :source.shape[1]] = source
    return out


OTHER_STORE = [None]


def median_ms(samples):
    return statistics.median(samples) * 1e3


def measure(table, repeat):
    results = []
    for label, ours, peers, source, export, in_place, copies in table:
        times = {"riduviz": [], "export": [], "copy in": [], **{k: [] for k in peers}}
        base = store_of(source) if copies else riduviz._core.image_for(source, "rgb", "a", False)
        for round in range(repeat + 1):  # round 0 warms up and is not counted
            if round == 1:
                times = {k: [] for k in times}
            t = time.perf_counter()
            result = ours()
            times["riduviz"].append(time.perf_counter() - t)
            del result
            for name, call in peers.items():
                t = time.perf_counter()
                result = call()
                times[name].append(time.perf_counter() - t)
                del result
            t = time.perf_counter()
            copied = store_of(source) if in_place or copies else None
            times["copy in"].append((time.perf_counter() - t) * copies)
            subject = copied if in_place else base
            t = time.perf_counter()
            result = export(subject)
            times["export"].append(time.perf_counter() - t)
            del result, copied
        results.append((label, copies, {k: median_ms(v) for k, v in times.items()}))
    return results


def fmt(ms):
    return "" if ms is None else f"{ms:.3f}" if ms < 1 else f"{ms:.1f}" if ms < 100 else f"{ms:.0f}"


def render(results, args, big):
    lines = [
        "| call | riduviz | numpy | cv2 | export | copy in | / best | / (e + c) |",
        "|---|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for label, copies, t in results:
        peers = [t[k] for k in ("numpy", "cv2") if k in t]
        best = min(peers) if peers else None
        lines.append("| `{}` | {} | {} | {} | {} | {} | {} | {:.2f} |".format(
            label, fmt(t["riduviz"]), fmt(t.get("numpy")), fmt(t.get("cv2")), fmt(t["export"]),
            fmt(t["copy in"]), "" if best is None else f"{t['riduviz'] / best:.2f}",
            t["riduviz"] / (t["export"] + t["copy in"])))
    h, w = big.shape[:2]
    header = (f"{w} x {h} x 3 uint8 (gray: {w} x {h}), milliseconds, median of {args.repeat} "
              f"rounds in one process; riduviz.set_threads({args.threads}), "
              f"cv2.setNumThreads({args.threads}); numpy {np.__version__}, "
              f"cv2 {cv2.__version__ if cv2 else 'not installed'}, "
              f"riduviz {getattr(riduviz, '__version__', '?')}, Python "
              f"{platform.python_version()}, {platform.machine()}, {os.cpu_count()} CPUs")
    return header, lines


def write_section(path, text):
    try:
        with open(path) as f:
            current = f.read()
    except FileNotFoundError:
        current = ""
    block = f"{BEGIN}\n{text}\n{END}\n"
    if BEGIN in current and END in current:
        head, rest = current.split(BEGIN, 1)
        tail = rest.split(END, 1)[1].lstrip("\n")
        current = head + block + tail
    else:
        current = current.rstrip("\n") + "\n\n" + block
    with open(path, "w") as f:
        f.write(current)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--width", type=int, default=6000)
    parser.add_argument("--height", type=int, default=4000)
    parser.add_argument("--only", help="run only the rows whose label contains this")
    parser.add_argument("--write", metavar="MARKDOWN")
    parser.add_argument("--note", default="", help="a line for the section (machine, load)")
    args = parser.parse_args()

    riduviz.set_threads(args.threads)
    if cv2 is not None:
        cv2.setNumThreads(args.threads if args.threads > 0 else -1)  # cv2: -1 is its default
    rng = np.random.default_rng(1)
    big = rng.integers(0, 256, (args.height, args.width, 3), dtype=np.uint8)
    other = rng.integers(0, 256, big.shape, dtype=np.uint8)
    gray = np.ascontiguousarray(big[..., 1])
    small = np.ascontiguousarray(big[:1000, :1000])
    OTHER_STORE[0] = store_of(other)
    view = riduviz.mirror(riduviz.mirror(big))  # a result: a view of an image's rows
    table = rows(big, other, small, gray, view)
    if args.only:
        table = [row for row in table if args.only in row[0]]
    header, lines = render(measure(table, args.repeat), args, big)
    print(header)
    print("\n".join(lines))
    if args.write:
        text = "\n".join([
            "## From Python: a call beside numpy, cv2 and the export alone",
            "",
            "Written by `PYTHONPATH=build/python /usr/bin/python3 bench/python_calls.py "
            f"--threads {args.threads} --write BENCHMARKS.md` (Release build).",
            "",
            header + ". " + args.note,
            "",
            "`riduviz` is the public call on a C-order array (the copy in, the export, the "
            "result handed back as a view); `export` the library call alone on an image already "
            "in the store (in-place operations on a copy made before the clock starts); `copy "
            "in` the copies of the arguments the call makes (two for two array arguments, none "
            "for a result handed back); `/ best` riduviz over the faster of numpy and cv2 doing "
            "the same job; `/ (e + c)` riduviz over export + copy in.",
            "",
            *lines,
        ])
        write_section(args.write, text)


if __name__ == "__main__":
    sys.exit(main())
