"""Batches of files: locally, on a Dask LocalCluster, and from the command line."""

import os
import signal
import subprocess
import sys
import time
import unittest

import numpy as np

import riduviz
from support import TempDirTest, images, pixels, run_tool

try:
    import distributed
except ImportError:
    distributed = None


def process_alive(pid):
    """True while the process runs (a zombie, ended but not yet reaped, counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class BatchTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.inputs = []
        for name, kind in (("a.png", "colour"), ("b.bmp", "gray"), ("c.png", "palette8")):
            path = self.path(name)
            riduviz.save(path, images(6, 9, seed=len(self.inputs))[kind])
            self.inputs.append(path)
        self.broken = self.path("broken.png")
        with open(self.broken, "wb") as f:
            f.write(b"not an image")
        self.out = self.path("out")

    def outputs(self, results):
        return [pixels(riduviz.load(r.output).array) for r in results]

    def test_local_batch_equals_the_module(self):
        results = riduviz.batch(self.inputs, self.out, "rotate 30 --smooth --export-edge",
                                workers=2)
        self.assertEqual([r.output for r in results],
                         [os.path.join(self.out, n) for n in ("a.png", "b.bmp", "c.png")])
        self.assertEqual([r.error for r in results], [None] * 3)
        want = [pixels(riduviz.rotate(riduviz.load(p), 30, smooth=True, export_edge=True))
                for p in self.inputs]
        self.assertEqual(self.outputs(results), want)

    def test_same_files_as_the_tools_own_batch(self):
        results = riduviz.batch(self.inputs, self.out, "rescale --scale 70", ext="bmp")
        run_tool("batch", "-j", "2", "--ext", "bmp", "rescale --scale 70", self.path("tool"),
                 *self.inputs)
        for result in results:
            with open(result.output, "rb") as mine, \
                    open(os.path.join(self.path("tool"), os.path.basename(result.output)),
                         "rb") as theirs:
                self.assertEqual(mine.read(), theirs.read())

    def test_a_bad_file_is_reported_and_the_rest_done(self):
        results = riduviz.batch([self.inputs[0], self.broken, self.path("missing.png"),
                                 self.inputs[1]], self.out, ["rescale", "4x4"], workers=3,
                                ext="png")
        self.assertEqual([r.input for r in results],
                         [self.inputs[0], self.broken, self.path("missing.png"), self.inputs[1]])
        self.assertIsNone(results[1].output)
        self.assertIn("broken.png", results[1].error)
        self.assertIn("missing.png", results[2].error)
        self.assertEqual([r.error for r in (results[0], results[3])], [None, None])
        self.assertEqual(results[3].output, os.path.join(self.out, "b.png"))
        self.assertEqual(riduviz.load(results[3].output).format, "PNG")

    def test_refusals_before_any_file(self):
        cases = [("same name", [self.inputs[0], os.path.join(self.dir, "x", "a.png")],
                  "invert", {}),
                 ("same name once renamed", [self.inputs[0], self.path("a.bmp")], "invert",
                  {"ext": "png"}),
                 ("empty command", self.inputs, "  ", {}),
                 ("workers", self.inputs, "invert", {"workers": 0}),
                 ("not both", self.inputs, "invert", {"workers": 2, "client": object()})]
        for label, inputs, command, options in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError):
                    riduviz.batch(inputs, self.out, command, **options)
        self.assertFalse(os.path.exists(self.out))

    @unittest.skipIf(distributed is None, "python3-distributed is not installed")
    def test_cluster_batch_equals_local_batch(self):
        local = riduviz.batch(self.inputs + [self.broken], self.out, "rotate-ss -g 2 -7")
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=":0") as cluster, \
                distributed.Client(cluster) as client:
            remote = riduviz.batch(self.inputs + [self.broken], self.path("remote"),
                                   "rotate-ss -g 2 -7", client=client)
        self.assertEqual([r.error is None for r in remote], [True, True, True, False])
        self.assertEqual([r.error for r in remote], [r.error for r in local])
        for mine, theirs in zip(local[:3], remote[:3]):
            with open(mine.output, "rb") as a, open(theirs.output, "rb") as b:
                self.assertEqual(a.read(), b.read())

    def cluster_command_line(self, cluster, *words):
        return subprocess.run([sys.executable, "-m", "riduviz", "batch", "-q", "--scheduler",
                               cluster.scheduler_address, *words],
                              capture_output=True, text=True, timeout=300)

    @unittest.skipIf(distributed is None, "python3-distributed is not installed")
    def test_a_killed_worker_fails_its_file_only(self):
        # The tool, on the workers, is a script that kills its worker on die.png (recording
        # its own process id first and then lingering) and runs the real tool otherwise.
        fake = self.path("fake-vivi")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\n'
                    'case "$*" in *die.png*) echo $$ > "$PID_FILE"; kill -9 $PPID; sleep 60;;\n'
                    'esac\n'
                    'exec "$REAL_VIVI" "$@"\n')
        os.chmod(fake, 0o755)
        dying = self.path("die.png")
        riduviz.save(dying, images(4, 4)["gray"])
        pid_file = self.path("tool.pid")
        import dask
        environment = {"VIVI_TOOL": fake, "REAL_VIVI": riduviz._batch.tool_path(),
                       "PID_FILE": pid_file}
        with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
                distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                         dashboard_address=":0", env=environment) as cluster:
            done = self.cluster_command_line(cluster, "invert", self.out, self.inputs[0], dying,
                                             self.inputs[1])
        self.assertEqual(done.returncode, 1, done.stderr)
        lines = done.stderr.strip().splitlines()
        self.assertEqual(len(lines), 2, done.stderr)
        self.assertRegex(lines[0], r"die\.png: the worker running this file died")
        self.assertIn("2 of 3 files written", lines[1])
        self.assertEqual(sorted(os.listdir(self.out)), ["a.png", "b.bmp"])
        # The killed worker's tool went with it.
        with open(pid_file) as f:
            pid = int(f.read())
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and process_alive(pid):
            time.sleep(0.1)
        self.assertFalse(process_alive(pid), "the tool outlived its worker")

    @unittest.skipIf(distributed is None, "python3-distributed is not installed")
    def test_a_worker_that_cannot_import_riduviz(self):
        # A worker started from an environment without riduviz (no PYTHONPATH to the build).
        environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        with distributed.LocalCluster(n_workers=0, processes=True,
                                      dashboard_address=":0") as cluster, \
                distributed.Client(cluster) as client:
            worker = subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                 "--nthreads", "1", "--no-nanny", "--no-dashboard"],
                cwd=self.dir, env=environment, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            try:
                client.wait_for_workers(1, timeout=120)
                address = next(iter(client.scheduler_info()["workers"]))
                done = self.cluster_command_line(cluster, "invert", self.out, *self.inputs)
            finally:
                worker.kill()
                worker.wait()
        self.assertEqual(done.returncode, 1)
        self.assertEqual(len(done.stderr.strip().splitlines()), 1, done.stderr)
        self.assertIn(f"worker {address} cannot import riduviz", done.stderr)
        self.assertIn("dask_worker", done.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_command_line(self):
        def run(*words):
            return subprocess.run([sys.executable, "-m", "riduviz", "batch", *words],
                                  capture_output=True, text=True)

        done = run("--workers", "2", "mirror --vertical", self.out, *self.inputs[:2])
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        np.testing.assert_array_equal(riduviz.load(os.path.join(self.out, "a.png")).array,
                                      riduviz.load(self.inputs[0]).array[::-1])
        done = run("-q", "invert", self.out, self.inputs[0], self.broken)
        self.assertEqual(done.returncode, 1)
        self.assertIn("broken.png", done.stderr)
        self.assertEqual(run("--workers", "2", "--scheduler", "x", "invert", self.out,
                             self.inputs[0]).returncode, 2)

    def test_ctrl_c_stops_the_command_line_batch(self):
        # Ctrl-C reaches the whole process group: the batch and the tool runs under it.
        picture = images(700, 900, seed=4)["colour"]
        inputs = []
        for i in range(30):
            inputs.append(self.path(f"big{i:02d}.bmp"))
            riduviz.save(inputs[-1], picture)
        batch = subprocess.Popen([sys.executable, "-m", "riduviz", "batch", "--workers", "1",
                                  "--ext", "png", "rotate 30 --smooth", self.out, *inputs],
                                 start_new_session=True, stderr=subprocess.PIPE, text=True)
        while batch.poll() is None and not (os.path.isdir(self.out) and os.listdir(self.out)):
            time.sleep(0.01)
        os.killpg(batch.pid, signal.SIGINT)
        _, errors = batch.communicate()
        self.assertEqual((batch.returncode, errors.strip()), (130, "cancelled"))
        written = os.listdir(self.out)
        self.assertLess(len(written), len(inputs))
        self.assertTrue(all(name.endswith(".png") for name in written), written)


if __name__ == "__main__":
    unittest.main()
