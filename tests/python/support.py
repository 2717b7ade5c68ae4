"""Shared fixtures of the Python tests: seeded images of every array kind and the vivi tool."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

import riduviz


def tool():
    return os.environ.get("VIVI_TOOL") or riduviz._batch.tool_path()


def run_tool(*words):
    """Runs vivi with the words; fails the test with its message when it fails."""
    done = subprocess.run([tool(), *map(str, words)], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"vivi {' '.join(map(str, words))}: {done.stderr.strip()}")


def images(height=5, width=7, seed=1):
    """One image of each array kind, odd-sized and seeded, by a short name."""
    rng = np.random.default_rng(seed)
    u8 = lambda *shape: rng.integers(0, 256, shape, dtype=np.uint8)  # noqa: E731
    u16 = lambda *shape: rng.integers(0, 65536, shape, dtype=np.uint16)  # noqa: E731
    return {
        "bilevel": rng.integers(0, 2, (height, width)).astype(bool),
        "gray": u8(height, width),
        "colour": u8(height, width, 3),
        "alpha": u8(height, width, 4),
        "gray16": u16(height, width),
        "colour16": u16(height, width, 3),
        "palette4": riduviz.Paletted(rng.integers(0, 16, (height, width), dtype=np.uint8),
                                     u8(16, 3)),
        "palette8": riduviz.Paletted(rng.integers(0, 256, (height, width), dtype=np.uint8),
                                     u8(256, 3)),
    }


def pixels(a):
    """What to compare: the indices and palette of a Paletted, else the array (of an Image: its
    array)."""
    if isinstance(a, riduviz.Image):
        a = a.array
    if isinstance(a, riduviz.Paletted):
        return (a.type, a.indices.tolist(), a.palette.tolist())
    return (a.dtype.str, a.shape, a.tolist())


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertSameImage(self, got, want, msg=None):
        self.assertEqual(pixels(got), pixels(want), msg)
