#!/usr/bin/env python3
"""Throughput of riduviz.batch: images per second on 1, 2 and all cores.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_batch_throughput.py [options]

Makes --count colour PNG files of --size (a gradient with some noise, so that they compress
like photographs), then runs --command over them --repeat times for each worker count and
prints the median rate. The machine may be shared: compare medians, and rerun when the spread
(min..max) is wide.
"""

import argparse
import os
import statistics
import tempfile
import time

import numpy as np

import riduviz


def make_inputs(folder, count, width, height):
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // width, y * 255 // height, (x + y) * 255 // (width + height)], -1)
    paths = []
    for i in range(count):
        noise = rng.integers(0, 16, base.shape)
        path = os.path.join(folder, f"in{i:03d}.png")
        riduviz.save(path, ((base + noise + 7 * i) % 256).astype(np.uint8))
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=48, help="files in the batch (48)")
    parser.add_argument("--size", default="1024x768", help="WIDTHxHEIGHT of each (1024x768)")
    parser.add_argument("--command", default="rotate 30 --smooth",
                        help='the vivi command ("rotate 30 --smooth")')
    parser.add_argument("--repeat", type=int, default=3, help="runs per worker count (3)")
    parser.add_argument("--workers", type=int, nargs="*",
                        help="worker counts (1, 2 and all cores)")
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.lower().split("x"))
    cores = riduviz.available_cpus()
    counts = args.workers or sorted({1, min(2, cores), cores})

    with tempfile.TemporaryDirectory() as folder:
        inputs = make_inputs(folder, args.count, width, height)
        print(f"{args.count} files of {width} x {height}, `vivi {args.command}`, "
              f"{cores} cores, median of {args.repeat}")
        print(f"{'workers':>7} {'images/s':>9} {'min..max':>15} {'speed-up':>8}")
        single = None
        for workers in counts:
            rates = []
            for run in range(args.repeat):
                out = os.path.join(folder, f"out-{workers}-{run}")
                start = time.perf_counter()
                results = riduviz.batch(inputs, out, args.command, workers=workers,
                                        progress=False)
                rates.append(len(inputs) / (time.perf_counter() - start))
                failed = [r for r in results if r.error]
                if failed:
                    raise SystemExit(f"{failed[0].input}: {failed[0].error}")
            rate = statistics.median(rates)
            single = single or rate
            print(f"{workers:>7} {rate:>9.1f} {min(rates):>7.1f}..{max(rates):<7.1f} "
                  f"{rate / single:>8.2f}")


if __name__ == "__main__":
    main()
