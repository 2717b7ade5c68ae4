#!/usr/bin/env python3
"""Whole jobs, file in and file out, beside the tools a user would pick instead.

Each job is one process reading a 6000 x 4000 photograph-like picture and writing the result:
vivi, libvips' `vips`, ImageMagick's `convert` and a Pillow script, on one thread and on all
of them, median of the runs; then batches of many files: `vivi batch -j N` beside `xargs -P N`
over `vips` and over the Pillow script. Peers that are not installed are left out.

    python3 bench/whole_jobs.py [--vivi build/tools/vivi] [--runs 5] [--markdown]

The inputs are made once under the build folder (bench-inputs/): a plasma field from
ImageMagick when it is there, else a numpy field, blurred and with noise, saved as JPEG
(quality 90) and PNG.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

PILLOW_JOB = r"""
import sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
job, source, target = sys.argv[1:4]
image = Image.open(source)
if job == "rotate-smooth":
    image = image.rotate(30, resample=Image.BILINEAR, expand=True)
elif job == "rotate":
    image = image.rotate(30, resample=Image.NEAREST, expand=True)
elif job == "half":
    image = image.reduce(2)
image.save(target, quality=90) if target.endswith(".jpg") else image.save(target)
"""


def convert_program():
    # The real ImageMagick, not whatever `convert` comes first on PATH.
    for candidate in ("/usr/bin/convert-im6.q16", "/usr/bin/convert-im6", "/usr/bin/magick"):
        if os.path.exists(candidate):
            return candidate
    return None


def have_pillow():
    return subprocess.run([SYSTEM_PYTHON, "-c", "import PIL"], capture_output=True).returncode == 0


def make_inputs(folder, width=6000, height=4000):
    os.makedirs(folder, exist_ok=True)
    jpeg, png = os.path.join(folder, "photo.jpg"), os.path.join(folder, "photo.png")
    if os.path.exists(jpeg) and os.path.exists(png):
        return jpeg, png
    convert = convert_program()
    ppm = os.path.join(folder, "photo.ppm")
    if convert:
        subprocess.run([convert, "-seed", "7", "-size", f"{width // 2}x{height // 2}",
                        "plasma:fractal", "-blur", "0x2", "-resize", f"{width}x{height}!",
                        "-attenuate", "0.2", "+noise", "Gaussian", "-depth", "8", ppm],
                       check=True)
    else:
        script = ("import numpy as np; from PIL import Image\n"
                  f"w, h = {width}, {height}\n"
                  "r = np.random.default_rng(7)\n"
                  "small = r.integers(0, 256, (h // 50, w // 50, 3), dtype=np.uint8)\n"
                  "big = Image.fromarray(small).resize((w, h), Image.BICUBIC)\n"
                  "a = np.asarray(big).astype(np.int16) + r.integers(-6, 7, (h, w, 3))\n"
                  f"Image.fromarray(a.clip(0, 255).astype(np.uint8)).save({ppm!r})\n")
        subprocess.run([SYSTEM_PYTHON, "-c", script], check=True)
    save = ("import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; "
            "i = Image.open(sys.argv[1]); i.save(sys.argv[2], quality=90); i.save(sys.argv[3])")
    subprocess.run([SYSTEM_PYTHON, "-c", save, ppm, jpeg, png], check=True)
    os.remove(ppm)
    return jpeg, png


def run_once(command, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: {result.stderr.decode(errors='replace')[:300]}")
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return elapsed, after.ru_maxrss, after.ru_utime - before.ru_utime


def measure(command, env, runs):
    run_once(command, env)  # warm-up: the files in the page cache
    times = [run_once(command, env)[0] for _ in range(runs)]
    return statistics.median(times)


def environment(threads):
    env = dict(os.environ)
    env.pop("VIVI_THREADS", None)
    if threads == 1:
        env.update(VIPS_CONCURRENCY="1", MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    else:
        env.update(VIPS_CONCURRENCY=str(threads), MAGICK_THREAD_LIMIT=str(threads))
    return env


def single_jobs(vivi, jpeg, png, out, threads, runs):
    convert = convert_program()
    vips = shutil.which("vips")
    pillow = have_pillow()
    jobs = [
        ("`rotate 30 --smooth` JPEG -> JPEG", jpeg, ".jpg",
         [vivi, "rotate", "--smooth", "--threads", str(threads), "30"],
         ["rotate", "30"], ["-interpolate", "bilinear", "-rotate", "-30"], "rotate-smooth"),
        ("`rescale --scale 50` JPEG -> JPEG", jpeg, ".jpg",
         [vivi, "rescale", "--threads", str(threads), "--scale", "50"],
         ["resize", "0.5"], ["-resize", "50%"], "half"),
        ("`rotate 30` PNG -> PNG", png, ".png",
         [vivi, "rotate", "--threads", str(threads), "30"],
         ["rotate", "30", "--interpolate", "nearest"],
         ["-interpolate", "nearest-neighbor", "-rotate", "-30"], "rotate"),
    ]
    rows = []
    env = environment(threads)
    for name, source, ext, vivi_command, vips_args, magick_args, pillow_job in jobs:
        target = os.path.join(out, "result" + ext)
        row = {"job": name, "threads": threads}
        row["vivi"] = measure(vivi_command + [source, target], env, runs)
        row["vivi_mb"] = os.path.getsize(target) / 1e6
        if vips:
            # vips turns clockwise for a positive angle, vivi counter-clockwise: 330 is vivi's 30
            args = list(vips_args)
            if args[0] == "rotate":
                args[1] = "330"
            row["vips"] = measure([vips, args[0], source, target] + args[1:], env, runs)
            row["vips_mb"] = os.path.getsize(target) / 1e6
        if convert:
            row["magick"] = measure([convert, source] + magick_args + [target], env,
                                    max(1, runs // 2))
        if pillow:
            row["pillow"] = measure([SYSTEM_PYTHON, "-c", PILLOW_JOB, pillow_job, source, target],
                                    env, runs)
            row["pillow_mb"] = os.path.getsize(target) / 1e6
        rows.append(row)
        print(row, file=sys.stderr)
    return rows


def batch_jobs(vivi, png, out, jobs, count, runs):
    """Images a second over count PNG files, `rotate 30` (nearest), jobs at once, each runner at
    its default thread count."""
    folder = os.path.join(out, "batch-in")
    os.makedirs(folder, exist_ok=True)
    # quarter-size copies, so a batch is many files rather than a few large ones
    small = os.path.join(folder, "photo-0.png")
    if not os.path.exists(small):
        subprocess.run([SYSTEM_PYTHON, "-c",
                        "import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; "
                        "Image.open(sys.argv[1]).resize((3000, 2000), Image.BOX).save(sys.argv[2])",
                        png, small], check=True)
    inputs = [small]
    for i in range(1, count):
        path = os.path.join(folder, f"photo-{i}.png")
        if not os.path.exists(path):
            shutil.copyfile(small, path)
        inputs.append(path)
    target = os.path.join(out, "batch-out")
    os.makedirs(target, exist_ok=True)
    # Each runner as a user runs it: its own thread defaults (vips and vivi share the CPUs out
    # over the files; Pillow is one thread a file).
    env = dict(os.environ)
    env.pop("VIVI_THREADS", None)
    results = {}
    results["vivi batch"] = measure([vivi, "batch", "-j", str(jobs), "rotate 30", target] + inputs,
                                    env, runs)
    vips = shutil.which("vips")
    listing = "\n".join(inputs) + "\n"
    if vips:
        command = ["sh", "-c", f"printf '%s' \"$0\" | xargs -P {jobs} -I{{}} sh -c "
                   f"'{vips} rotate \"$1\" {target}/$(basename \"$1\") 330 --interpolate nearest' _ {{}}",
                   listing]
        results["xargs -P vips"] = measure(command, env, runs)
    if have_pillow():
        script = os.path.join(out, "pillow_job.py")
        with open(script, "w") as f:
            f.write(PILLOW_JOB)
        command = ["sh", "-c", f"printf '%s' \"$0\" | xargs -P {jobs} -I{{}} sh -c "
                   f"'{SYSTEM_PYTHON} {script} rotate \"$1\" {target}/$(basename \"$1\")' _ {{}}",
                   listing]
        results["xargs -P Pillow"] = measure(command, env, runs)
    return {name: count / seconds for name, seconds in results.items()}


def markdown(rows, batch, jobs, count):
    lines = ["| job | threads | vivi | vips | ImageMagick | Pillow | vivi / best peer | MB vivi, vips, Pillow |",
             "|---|---:|---:|---:|---:|---:|---:|---|"]
    for row in rows:
        peers = [row[k] for k in ("vips", "magick", "pillow") if k in row]
        ratio = f"{row['vivi'] / min(peers):.2f}" if peers else ""
        cell = lambda k: f"{row[k]:.2f} s" if k in row else ""
        sizes = ", ".join(f"{row[k]:.1f}" for k in ("vivi_mb", "vips_mb", "pillow_mb") if k in row)
        lines.append(f"| {row['job']} | {row['threads']} | {cell('vivi')} | {cell('vips')} | "
                     f"{cell('magick')} | {cell('pillow')} | {ratio} | {sizes} |")
    lines += ["", f"Batches: {count} PNG files of 3000 x 2000, `rotate 30` (nearest), {jobs} at once:", "",
              "| runner | images a second |", "|---|---:|"]
    lines += [f"| {name} | {rate:.1f} |" for name, rate in batch.items()]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vivi", default=os.path.join(ROOT, "build", "tools", "vivi"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=8, help="the 'all threads' count")
    parser.add_argument("--batch-files", type=int, default=32)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    inputs = os.path.join(ROOT, "build", "bench-inputs")
    jpeg, png = make_inputs(inputs)
    with tempfile.TemporaryDirectory(prefix="vivi-whole-jobs-") as out:
        rows = []
        for threads in (1, args.threads):
            rows += single_jobs(args.vivi, jpeg, png, out, threads, args.runs)
        batch = batch_jobs(args.vivi, png, inputs, args.threads, args.batch_files, max(1, args.runs // 2))
    print(markdown(rows, batch, args.threads, args.batch_files))


if __name__ == "__main__":
    main()
