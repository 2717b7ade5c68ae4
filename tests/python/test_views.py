"""Results as views of the image's own rows, inputs that are such views, and the copy kernels
between arrays and images (the fast ones against the plain ones, one thread against many)."""

import gc
import os
import unittest

import numpy as np

import riduviz
from riduviz import _core
from support import images, pixels


def owner(a):
    """The store image an array's memory belongs to, or None."""
    while isinstance(a, np.ndarray):
        a = a.base
    return a if isinstance(a, _core.Store) else None


class ViewTest(unittest.TestCase):
    def setUp(self):
        self.a = images(9, 11, seed=3)["colour"]

    def test_results_view_the_stored_rows(self):
        # Rows are stored bottom-up and each padded to a multiple of 4 bytes; R, G, B is the
        # stored B, G, R read backwards. Operations that treat the colour channels alike store
        # an array's channels in its own order, whichever it is.
        alpha = images(9, 11)["alpha"]
        cases = [
            ("colour rgb", lambda **o: riduviz.rotate_180(riduviz.rotate_180(self.a), **o),
             self.a, {}, (-36, 3, -1)),
            ("colour bgr", lambda **o: riduviz.rotate_180(riduviz.rotate_180(self.a), **o),
             self.a, {"order": "bgr"}, (-36, 3, 1)),
            ("gray", lambda **o: riduviz.mirror(images(9, 11)["gray"], "vertical", **o)[::-1],
             images(9, 11)["gray"], {}, (12, 1)),
            ("alpha bgr", lambda **o: riduviz.rotate_180(riduviz.rotate_180(alpha, **o), **o),
             alpha, {"order": "bgr"}, (-44, 4, 1)),
            ("colour alike", lambda **o: riduviz.mirror(self.a, "vertical", **o)[::-1],
             self.a, {}, (36, 3, 1)),
            ("alpha alike", lambda **o: riduviz.invert(alpha, **o),
             np.concatenate([255 - alpha[..., :3], alpha[..., 3:]], axis=2), {}, (-44, 4, 1)),
        ]
        riduviz.set_threads(1)
        try:
            for label, call, a, options, strides in cases:
                with self.subTest(label):
                    r = call(**options)
                    self.assertEqual(r.strides, strides)
                    self.assertIsNotNone(owner(r))
                    self.assertTrue(r.flags.writeable)
                    np.testing.assert_array_equal(r, a)
        finally:
            riduviz.set_threads(0)
        # Layouts that have no view are copied out, C-contiguous.
        for name in ("alpha", "gray16", "colour16", "bilevel"):
            with self.subTest(name):
                r = riduviz.mirror(images(9, 11)[name])
                self.assertTrue(r.flags.c_contiguous)
                self.assertIsNone(owner(r))

    def test_a_view_keeps_its_image(self):
        source = self.a.copy()
        part = riduviz.rotate_180(source)[2:5, 1:4]  # the whole result is dropped at once
        del source
        gc.collect()
        for _ in range(3):  # new images of the same size, where a freed one would be reused
            riduviz.invert(self.a)
        np.testing.assert_array_equal(part, np.rot90(self.a, 2)[2:5, 1:4])
        self.assertIsNotNone(owner(part))

    def test_writing_into_a_result(self):
        r = riduviz.invert(self.a)
        r[0, 0] = (1, 2, 3)
        r[-1] = 7
        want = 255 - self.a
        want[0, 0] = (1, 2, 3)
        want[-1] = 7
        np.testing.assert_array_equal(r, want)
        # What was written is what the next call reads, and the argument stays as it was.
        np.testing.assert_array_equal(riduviz.mirror(r), want[:, ::-1])
        np.testing.assert_array_equal(r, want)
        np.testing.assert_array_equal(riduviz.rotate_left(r), np.rot90(want))

    def test_a_whole_view_goes_in_without_a_copy(self):
        r = riduviz.rotate_180(self.a)  # a result viewed in R, G, B order
        self.assertIs(_core.image_for(r, "rgb", "a", False), owner(r))
        # Operations that change their image get a copy; so do parts of a view and a view in
        # the other channel order.
        self.assertIsNot(_core.image_for(r, "rgb", "a", True), owner(r))
        self.assertIsNot(_core.image_for(r[1:], "rgb", "a", False), owner(r))
        self.assertIsNot(_core.image_for(r, "bgr", "a", False), owner(r))
        want = np.ascontiguousarray(r)
        cases = [
            ("whole", lambda x: riduviz.rotate_right(x), lambda x: np.rot90(x, -1)),
            ("in place", lambda x: riduviz.mirror(x, "vertical"), lambda x: x[::-1]),
            ("part", lambda x: riduviz.rotate_right(x[1:, 2:]), lambda x: np.rot90(x[1:, 2:], -1)),
            ("other order", lambda x: riduviz.mirror(x, order="bgr"), lambda x: x[:, ::-1]),
            ("channel view", lambda x: riduviz.invert(x[..., ::-1]), lambda x: 255 - x[..., ::-1]),
        ]
        for label, call, expected in cases:
            with self.subTest(label):
                np.testing.assert_array_equal(call(r), expected(want))
                np.testing.assert_array_equal(r, want)

    def test_loaded_images_are_views_too(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            riduviz.save(path, self.a)
            rows = riduviz.load(path).array
        gc.collect()
        self.assertLess(rows.strides[0], 0)
        np.testing.assert_array_equal(rows, self.a)
        np.testing.assert_array_equal(riduviz.rotate_left(rows), np.rot90(self.a))


class CopyKernelTest(unittest.TestCase):
    # kind: (bytes a unit, units from a pixel count)
    KINDS = {0: 3, 1: 4, 2: 6, 3: 2}

    def test_fast_kernels_give_the_plain_bytes(self):
        if _core._shuffle("avx2", 0, b"", 0) is None:
            self.skipTest("no AVX2 kernels on this machine")
        rng = np.random.default_rng(11)
        for kind, size in self.KINDS.items():
            for units in list(range(0, 40)) + [63, 64, 65, 255, 1001]:
                data = rng.integers(0, 256, units * size + 16, dtype=np.uint8).tobytes()
                with self.subTest(kind=kind, units=units):
                    plain = _core._shuffle("plain", kind, data, units)
                    self.assertEqual(_core._shuffle("avx2", kind, data, units), plain)
                    # Only the units' bytes are written; every shuffle is its own inverse.
                    self.assertEqual(plain[units * size:], bytes(len(data) - units * size))
                    back = _core._shuffle("plain", kind, plain, units)
                    self.assertEqual(back[:units * size], data[:units * size])

    def test_large_copies_on_several_threads_give_the_same_bytes(self):
        # Over 8 MiB each, so that the copies in and out are cut into bands.
        rng = np.random.default_rng(12)
        big = {
            "colour": rng.integers(0, 256, (1100, 1300, 3), dtype=np.uint8),
            "colour16": rng.integers(0, 65536, (1000, 800, 3), dtype=np.uint16),
            "alpha": rng.integers(0, 256, (1000, 1100, 4), dtype=np.uint8),
            "bilevel": rng.integers(0, 2, (3000, 3000)).astype(bool),
            "palette4": riduviz.Paletted(rng.integers(0, 16, (3000, 3000), dtype=np.uint8),
                                         rng.integers(0, 256, (16, 3), dtype=np.uint8)),
        }
        try:
            for name, a in big.items():
                with self.subTest(name):
                    results = []
                    for threads in (1, 4):
                        riduviz.set_threads(threads)
                        results.append(pixels(riduviz.mirror(a, "vertical")))
                    self.assertEqual(results[0], results[1])
                    arr = a.indices if isinstance(a, riduviz.Paletted) else a
                    got = riduviz.mirror(a, "vertical")
                    got = got.indices if isinstance(got, riduviz.Paletted) else got
                    np.testing.assert_array_equal(got, arr[::-1])
        finally:
            riduviz.set_threads(0)

    @unittest.skipUnless(hasattr(os, "fork"), "no fork here")
    def test_a_forked_child_copies_on_threads_of_its_own(self):
        # The parent's copy threads are not in the child: it must not wait for them.
        a = np.random.default_rng(13).integers(0, 256, (2000, 2000, 3), dtype=np.uint8)
        try:
            riduviz.set_threads(4)
            want = riduviz.mirror(a, "vertical")  # the parent's pool is running
            pid = os.fork()
            if pid == 0:
                same = False
                try:
                    same = np.array_equal(riduviz.mirror(a, "vertical"), want)
                finally:
                    os._exit(0 if same else 3)
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        finally:
            riduviz.set_threads(0)


if __name__ == "__main__":
    unittest.main()
