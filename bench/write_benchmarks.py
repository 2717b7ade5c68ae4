#!/usr/bin/env python3
"""Builds and runs the side-by-side benchmark and writes BENCHMARKS.md.

One command, from the repository root:

    python3 bench/write_benchmarks.py [--build-dir build] [--repetitions 7] [--output BENCHMARKS.md]

It configures and builds build/bench/peers/vivi_peers (needs libopencv-dev and libvips-dev),
runs every job single-threaded on 6000 x 4000 24-bit and gray pictures with the median of the
repetitions, times the same jobs in Pillow and numpy when they are installed (python3-pil,
python3-numpy), runs the peak-memory mode, and writes the table: ours, each peer, ours over the
fastest peer, ours over a memcpy of the source bytes, and the peak memory of our call. Ours
runs a second time on the plain kernels (VIVI_CPU=plain) for a before-and-after column; pass
--no-plain to skip it. A second table has ours at 1, 2, 4 and all threads (VIVI_THREADS) beside
OpenCV and libvips at their default thread counts, with the scaling efficiency and a memcpy in
bands on all cores; pass --no-threads to skip it.
"""

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import time

WIDTH, HEIGHT, ANGLE = 6000, 4000, 30
PEERS = ["opencv", "vips", "pillow", "numpy"]
PEER_NAMES = {"opencv": "OpenCV", "vips": "libvips", "pillow": "Pillow", "numpy": "numpy"}
KIND_NAMES = {"bgr": "24-bit", "gray": "8-bit gray"}


def run(command, **kwargs):
    print("+", " ".join(command), file=sys.stderr)
    return subprocess.run(command, check=True, **kwargs)


def build(build_dir):
    run(["cmake", "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", build_dir, "-j", str(min(8, os.cpu_count() or 1)), "--target",
         "vivi_peers"])
    program = os.path.join(build_dir, "bench", "peers", "vivi_peers")
    if not os.path.exists(program):
        sys.exit("vivi_peers was not built: install libopencv-dev and libvips-dev")
    return program


def native_timings(program, repetitions, plain=False, threads=None, peer_threads=False):
    """Median milliseconds by (job, kind, implementation). plain: only ours, on the plain
    kernels (VIVI_CPU=plain), reported as implementation "plain". threads: only ours at that
    VIVI_THREADS, reported as "ours@N". peer_threads: only the peers, at their own default thread
    counts, reported as "opencv@mt" and "vips@mt"."""
    command = [program, f"--benchmark_repetitions={repetitions}",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"]
    env = dict(os.environ)
    env.pop("VIVI_THREADS", None)  # ours on one thread unless a run below asks for more
    if plain:
        command.append("--benchmark_filter=/ours")
        env["VIVI_CPU"] = "plain"
    if threads:
        command.append("--benchmark_filter=/ours")
        env["VIVI_THREADS"] = str(threads)
    if peer_threads:
        command += ["--peer-threads", "--benchmark_filter=/(opencv|vips|pmemcpy)/"]
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, env=env).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        # One repetition reports the run itself; more report aggregates, of which the median.
        wanted = "median" if repetitions > 1 else None
        if b.get("aggregate_name") != wanted:
            continue
        job, kind, impl = b["run_name"].rsplit("/real_time", 1)[0].rsplit("/", 2)
        impl = "plain" if plain else f"ours@{threads}" if threads else impl
        impl = f"{impl}@mt" if peer_threads else impl
        times[(job, kind, impl)] = b["real_time"]  # milliseconds (the unit the program sets)
    return times


def median_ms(call, repetitions):
    call()  # warm-up
    samples = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        samples.append((time.perf_counter() - start) * 1000)
    return statistics.median(samples)


def python_timings(repetitions):
    """The same jobs in Pillow and numpy, where each has one; empty when not installed."""
    times = {}
    try:
        import numpy as np
    except ImportError:
        np = None
    try:
        from PIL import Image
    except ImportError:
        Image = None
    rng_state = 1
    for kind, channels in (("bgr", 3), ("gray", 1)):
        shape = (HEIGHT, WIDTH, channels) if channels == 3 else (HEIGHT, WIDTH)
        if np is not None:
            rng = np.random.default_rng(rng_state)
            a = rng.integers(0, 256, size=shape, dtype=np.uint8)
            b = rng.integers(0, 256, size=shape, dtype=np.uint8)
            out = np.empty_like(a)
            jobs = {
                "invert": lambda: np.invert(a, out=out),
                "and": lambda: np.bitwise_and(a, b, out=out),
                "mirror_horizontal": lambda: np.copyto(out, a[:, ::-1]),
                "mirror_vertical": lambda: np.copyto(out, a[::-1]),
                "mirror_diagonal": lambda: np.copyto(out, a[::-1, ::-1]),
                "rotate180": lambda: np.copyto(out, a[::-1, ::-1]),
                "rotate_right": lambda: np.ascontiguousarray(np.rot90(a, -1)),
                "rotate_left": lambda: np.ascontiguousarray(np.rot90(a, 1)),
            }
            for job, call in jobs.items():
                times[(job, kind, "numpy")] = median_ms(call, repetitions)
        if Image is not None:
            mode = "RGB" if channels == 3 else "L"
            data = bytes((i * 7 + (i >> 9)) & 255 for i in range(256)) * (
                WIDTH * HEIGHT * channels // 256)
            im = Image.frombytes(mode, (WIDTH, HEIGHT), data)
            size_77 = (int(WIDTH * 0.77), int(HEIGHT * 0.77))
            size_23 = (int(WIDTH * 2.3), int(HEIGHT * 2.3))
            rotate_nearest = lambda: im.rotate(ANGLE, resample=Image.NEAREST, expand=True)
            jobs = {
                "invert": lambda: im.point(lambda v: 255 - v),
                "mirror_horizontal": lambda: im.transpose(Image.FLIP_LEFT_RIGHT),
                "mirror_vertical": lambda: im.transpose(Image.FLIP_TOP_BOTTOM),
                "mirror_diagonal": lambda: im.transpose(Image.ROTATE_180),
                "rotate180": lambda: im.transpose(Image.ROTATE_180),
                "rotate_right": lambda: im.transpose(Image.ROTATE_270),
                "rotate_left": lambda: im.transpose(Image.ROTATE_90),
                "rotate30_nearest": rotate_nearest,
                "rotate30_bilinear": lambda: im.rotate(ANGLE, resample=Image.BILINEAR, expand=True),
                # n = 1 is one point sample a pixel: the nearest turn. For n >= 2 Pillow would
                # need the whole n-times canvas (GiBs at n = 4), so it is not timed.
                "supersampled30_n1": rotate_nearest,
                "rescale_1/3": lambda: im.reduce(3),
                "rescale_0.77": lambda: im.resize(size_77, Image.BOX),
                "rescale_2.3": lambda: im.resize(size_23, Image.BILINEAR),
            }
            for job, call in jobs.items():
                times[(job, kind, "pillow")] = median_ms(call, repetitions)
    return times


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical CPUs, {platform.system()} {platform.release()}"


def thread_counts():
    """1, 2, 4 and all of the machine's logical CPUs, each once."""
    counts = [1, 2, 4, os.cpu_count() or 1]
    return sorted(set(n for n in counts if n <= counts[-1]))


def threads_table(jobs, times):
    """Ours at every thread count beside OpenCV and libvips at their default thread counts;
    empty when the threaded runs were skipped."""
    counts = [n for n in thread_counts() if n == 1 or (jobs and any(
        (job, kind, f"ours@{n}") in times for job in jobs for kind in ("bgr", "gray")))]
    if len(counts) < 2:
        return []
    top = counts[-1]
    peers_mt = [p for p in ("opencv", "vips") if any(k[2] == f"{p}@mt" for k in times)]
    lines = [
        "## On several threads",
        "",
        f"Ours at `VIVI_THREADS` = {', '.join(str(n) for n in counts)} (same bytes at every "
        "count), beside OpenCV and libvips at their default thread counts (OpenCV's pool, "
        "libvips' concurrency). `best` is ours at "
        f"{top} threads over the fastest of those; `efficiency` is the speed-up over one thread "
        "divided by the thread count, at each count above one.",
        "",
    ]
    header = ["job", "kind"] + [f"{n} thr" for n in counts] + [
        PEER_NAMES[p] for p in peers_mt] + ["best", "efficiency " + " / ".join(
            str(n) for n in counts[1:])]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---"] * 2 + ["---:"] * (len(header) - 2)) + "|")
    for job in jobs:
        for kind in ("bgr", "gray"):
            one = times.get((job, kind, "ours"))
            if one is None:
                continue
            at = {n: one if n == 1 else times.get((job, kind, f"ours@{n}")) for n in counts}
            cells = [f"`{job}`", KIND_NAMES[kind]]
            cells += [f"{at[n]:.1f}" if at[n] is not None else "" for n in counts]
            peer_times = []
            for p in peers_mt:
                t = times.get((job, kind, f"{p}@mt"))
                cells.append(f"{t:.1f}" if t is not None else "")
                if t is not None:
                    peer_times.append(t)
            cells.append(f"{at[top] / min(peer_times):.2f}" if peer_times and at[top] else "")
            cells.append(" / ".join(f"{one / at[n] / n:.2f}" if at[n] else "-"
                                    for n in counts[1:]))
            lines.append("| " + " | ".join(cells) + " |")
    bandwidth = [f"{KIND_NAMES[k]} {times[('memcpy', k, 'pmemcpy@mt')]:.2f} ms"
                 for k in ("bgr", "gray") if ("memcpy", k, "pmemcpy@mt") in times]
    if bandwidth:
        lines += ["", "memcpy of the source bytes in bands on all of OpenCV's threads (the "
                  "memory bandwidth that bounds the jobs that only move pixels): " +
                  ", ".join(bandwidth) + ".", ""]
    return lines


def write(path, times, memory, repetitions):
    jobs = []
    for job, _, _ in times:
        if job != "memcpy" and job not in jobs:
            jobs.append(job)
    peers_seen = [p for p in PEERS if any(k[2] == p for k in times)]
    now = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    lines = [
        "# Benchmarks",
        "",
        "Written by `python3 bench/write_benchmarks.py` (rerun it to refresh this file).",
        "",
        f"- Machine: {machine()}",
        f"- Date: {now}",
        f"- Pictures: {WIDTH} x {HEIGHT}, 24-bit colour and 8-bit gray; every implementation "
        "single-threaded (OpenCV `setNumThreads(1)`, libvips concurrency 1, Pillow and numpy "
        "as they are).",
        f"- Times: median of {repetitions} runs, milliseconds. `ours` runs the best kernels the "
        "processor has; `plain` is ours again with `VIVI_CPU=plain` (the portable kernels, the "
        "reference for every byte). `best` is ours over the fastest peer (below 1: ours is "
        "faster); `memcpy` is ours over a memcpy of the source bytes.",
        "- Peer jobs: bitwise not and and; flips; 90/180 degree turns; a 30 degree affine turn "
        "onto a canvas that holds the turned picture (nearest, bilinear); area resize "
        "(OpenCV `INTER_AREA`, libvips `shrink`, Pillow `reduce` for 1/3 and `BOX` for 0.77); "
        "bilinear resize for 2.3 (OpenCV `INTER_LINEAR`, libvips `resize` with the linear "
        "kernel, Pillow `BILINEAR`). The peers have no supersampled turn: theirs is the nearest "
        "turn onto a canvas n times larger each way, box-averaged down by n (OpenCV "
        "`warpAffine` then `INTER_AREA` in bands of 32 rows, over its threads with "
        "`parallel_for_`; libvips `similarity` then `shrink`); for n = 1 that is the nearest "
        "turn, which Pillow is timed on too. The masked placement and the masked rescale have "
        "no peer job.",
        "- Peak memory: what one call of ours added to the resident set at its peak, and what "
        "stayed after it (the destination's pages); the difference is the call's scratch. "
        "The source is 68.7 MiB (24-bit) or 22.9 MiB (gray).",
        "",
    ]
    with_plain = any(k[2] == "plain" for k in times)
    header = ["job", "kind", "ours"] + (["plain"] if with_plain else []) + [
        PEER_NAMES[p] for p in peers_seen] + ["best", "memcpy", "peak MiB", "kept MiB"]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "|".join(["---"] * 2 + ["---:"] * (len(header) - 2)) + "|")
    for job in jobs:
        for kind in ("bgr", "gray"):
            ours = times.get((job, kind, "ours"))
            if ours is None:
                continue
            cells = [f"`{job}`", KIND_NAMES[kind], f"{ours:.1f}"]
            if with_plain:
                t = times.get((job, kind, "plain"))
                cells.append(f"{t:.1f}" if t is not None else "")
            peer_times = []
            for p in peers_seen:
                t = times.get((job, kind, p))
                cells.append(f"{t:.1f}" if t is not None else "")
                if t is not None:
                    peer_times.append(t)
            cells.append(f"{ours / min(peer_times):.2f}" if peer_times else "")
            copy = times.get(("memcpy", kind, "memcpy"))
            cells.append(f"{ours / copy:.1f}" if copy else "")
            m = memory.get((job, kind))
            cells.append(f"{m['peak_added_kb'] / 1024:.1f}" if m else "")
            cells.append(f"{m['kept_kb'] / 1024:.1f}" if m else "")
            lines.append("| " + " | ".join(cells) + " |")
    copy_cells = [f"{KIND_NAMES[k]} {times[('memcpy', k, 'memcpy')]:.2f} ms"
                  for k in ("bgr", "gray") if ("memcpy", k, "memcpy") in times]
    lines += ["", "memcpy of the source bytes: " + ", ".join(copy_cells) + ".", ""]
    lines += threads_table(jobs, times)
    # The sections after the marker come from other benchmarks (whole jobs, Python calls,
    # huge pages, skew): they are kept as they are.
    kept = ""
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
        if KEPT_MARKER in old:
            kept = old[old.index(KEPT_MARKER):]
    with open(path, "w") as f:
        f.write("\n".join(lines))
        if kept:
            f.write("\n" + kept)
    print(f"wrote {path}", file=sys.stderr)


KEPT_MARKER = "<!-- The sections below are written by other benchmarks and kept as they are. -->"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--output", default="BENCHMARKS.md")
    parser.add_argument("--no-plain", action="store_true",
                        help="skip the second run of ours on the plain kernels")
    parser.add_argument("--no-threads", action="store_true",
                        help="skip the runs of ours on several threads and of the peers at "
                             "their default thread counts")
    args = parser.parse_args()
    # Pillow and numpy come from the system's packages; an interpreter without them hands the
    # run to the system one, once.
    try:
        import numpy  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        system = "/usr/bin/python3"
        if (os.path.exists(system) and os.path.realpath(sys.executable) != system
                and not os.environ.get("VIVI_BENCH_REEXEC")):
            os.environ["VIVI_BENCH_REEXEC"] = "1"
            os.execv(system, [system, os.path.abspath(__file__)] + sys.argv[1:])
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

    program = build(args.build_dir)
    times = native_timings(program, args.repetitions)
    if not args.no_plain:
        times.update(native_timings(program, args.repetitions, plain=True))
    if not args.no_threads:
        for n in thread_counts()[1:]:
            times.update(native_timings(program, args.repetitions, threads=n))
        times.update(native_timings(program, args.repetitions, peer_threads=True))
    times.update(python_timings(args.repetitions))
    memory_out = subprocess.run([program, "--peak-memory"], check=True, stdout=subprocess.PIPE,
                                text=True).stdout
    memory = {(m["job"], m["kind"]): m for m in json.loads(memory_out)}
    write(args.output, times, memory, args.repetitions)


if __name__ == "__main__":
    main()
