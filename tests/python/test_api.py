"""The module's surface: version, names, stubs and docstrings, Image in and Image out, the
argument forms (scale, size with None, colours as strings, grid), inputs numpy takes without a
copy, messages that speak Python, the thread setting, and the size checks made before anything
is allocated."""

import ast
import inspect
import os
import re
import unittest

import numpy as np

import riduviz
from support import TempDirTest, images, pixels

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FUNCTIONS = ["invert", "composite", "combine", "mirror", "rotate_left", "rotate_right",
             "rotate_180", "rotate", "rotate_supersampled", "rescale", "rescale_masked", "deskew"]


class SurfaceTest(unittest.TestCase):
    def test_version_names_docstrings_and_stubs(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)
        self.assertEqual(riduviz.__version__, version)
        for name in riduviz.__all__:
            self.assertTrue(hasattr(riduviz, name), name)
        for leaked in ("np", "os", "threading", "numbers"):
            self.assertFalse(hasattr(riduviz, leaked), leaked)
            self.assertNotIn(leaked, riduviz.__all__)
        package = os.path.dirname(riduviz.__file__)
        self.assertTrue(os.path.exists(os.path.join(package, "py.typed")))
        with open(os.path.join(package, "__init__.pyi")) as f:
            stub = ast.parse(f.read())
        stubbed = {node.name: node for node in stub.body
                   if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        for name in riduviz.__all__:
            if name in ("__version__", "BatchResult"):
                continue
            with self.subTest(name):
                self.assertIn(name, stubbed)
                obj = getattr(riduviz, name)
                self.assertGreater(len(inspect.getdoc(obj) or ""), 40, name)
                if inspect.isfunction(obj):
                    # The stub takes the same arguments by the same names.
                    args = stubbed[name].args
                    names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
                    self.assertEqual(names, list(inspect.signature(obj).parameters), name)


class ImageTest(TempDirTest):
    def test_an_image_in_gives_an_image_out_with_its_resolution(self):
        a, gray = images()["colour"], images()["gray"]
        photo = riduviz.Image(a, (2835, 1417))
        calls = {
            "invert": lambda x: riduviz.invert(x),
            "composite": lambda x: riduviz.composite(x, a, "or"),
            "combine": lambda x: riduviz.combine(a, x, gray),
            "mirror": lambda x: riduviz.mirror(x),
            "rotate_180": lambda x: riduviz.rotate_180(x),
            "rotate": lambda x: riduviz.rotate(x, 20, True),
            "rotate_supersampled": lambda x: riduviz.rotate_supersampled(x, 20),
            "deskew": lambda x: riduviz.deskew(x, force=True),
            "rescale": lambda x: riduviz.rescale(x, scale=0.5),
            "rescale_masked": lambda x: riduviz.rescale_masked(x, None, (3, 2)),
        }
        for name, call in calls.items():
            with self.subTest(name):
                out = call(photo)
                self.assertIsInstance(out, riduviz.Image)
                self.assertEqual(out.dpm, (2835, 1417))
                self.assertEqual(pixels(out.array), pixels(call(a)))
                self.assertIsInstance(call(a), np.ndarray)
        turned = riduviz.rotate_left(photo)
        self.assertEqual(sorted(turned.dpm), [1417, 2835])
        # Saved, the result keeps the resolution without dpm=.
        riduviz.save(self.path("a.png"), riduviz.rescale(photo, (4, 3)))
        self.assertEqual(riduviz.load(self.path("a.png")).dpm, (2835, 1417))

    def test_repr_says_what_vivi_info_says(self):
        riduviz.save(self.path("a.png"), images(5, 7)["colour"], dpm=(2835, 2835))
        loaded = riduviz.load(self.path("a.png"))
        self.assertEqual(repr(loaded), "<riduviz.Image PNG, type 1 (24-bit colour), 7 x 5 pixels, "
                                       "2835 x 2835 pixels per metre (72.0 x 72.0 dpi)>")
        self.assertEqual((loaded.width, loaded.height), (7, 5))
        self.assertIn("resolution not given", repr(riduviz.Image(images()["gray"])))
        np.testing.assert_array_equal(np.asarray(loaded), images(5, 7)["colour"])


class ArgumentTest(unittest.TestCase):
    def test_scale_and_size_with_none(self):
        a = images(40, 60)["colour"]
        cases = [
            ({"scale": 0.5}, (30, 20)),
            ({"scale": (2, 0.25)}, (120, 10)),
            ({"scale": 0.001}, (1, 1)),
            ({"size": (30, None)}, (30, 20)),
            ({"size": (None, 10)}, (15, 10)),
            ({"size": (7, 9)}, (7, 9)),
        ]
        for options, (width, height) in cases:
            with self.subTest(options):
                out = riduviz.rescale(a, **options)
                self.assertEqual(out.shape[:2], (height, width))
                self.assertEqual(pixels(out), pixels(riduviz.rescale(a, (width, height))))
        for bad in ({}, {"size": (3, 3), "scale": 2}):
            with self.assertRaises(TypeError):
                riduviz.rescale(a, **bad)
        for bad in ({"scale": 0}, {"scale": -1}, {"size": (None, None)}, {"size": (0, None)}):
            with self.subTest(bad):
                with self.assertRaises(ValueError):
                    riduviz.rescale(a, **bad)

    def test_colours_as_strings(self):
        kinds = images()
        cases = [
            ("colour", "#102030", (16, 32, 48), {}),
            ("colour", "#102030", (48, 32, 16), {"order": "bgr"}),  # strings are R, G, B
            ("alpha", "#10203040", (16, 32, 48, 64), {}),
            ("alpha", "#102030", (16, 32, 48, 255), {}),
            ("colour16", "#ff0001", (65535, 0, 257), {}),
            ("gray", "#404040", 64, {}),
            ("gray", "#ff0000", 76, {}),  # the store's gray of pure red
            ("palette8", "#ff0000", (255, 0, 0), {}),
        ]
        for kind, text, same, options in cases:
            with self.subTest(kind=kind, colour=text, **options):
                a = kinds[kind]
                self.assertEqual(pixels(riduviz.rotate(a, 30, background=text, **options)),
                                 pixels(riduviz.rotate(a, 30, background=same, **options)))
        a = kinds["colour"]
        self.assertEqual(pixels(riduviz.rotate_supersampled(a, 30, background="#102030")),
                         pixels(riduviz.rotate_supersampled(a, 30, background=(16, 32, 48))))
        for bad in ("102030", "#1020", "#zz2030"):
            with self.subTest(bad):
                with self.assertRaisesRegex(ValueError, "#RRGGBB"):
                    riduviz.rotate(a, 30, background=bad)

    def test_grid_range_is_the_tools(self):
        a = images()["gray"]
        riduviz.rotate_supersampled(a, 10, grid=256)
        for grid in (0, 257):
            with self.assertRaisesRegex(ValueError, "grid must be in 1..256"):
                riduviz.rotate_supersampled(a, 10, grid=grid)

    def test_inputs_numpy_takes_without_a_copy(self):
        a = images(6, 8)["colour"]
        want = riduviz.invert(a)
        np.testing.assert_array_equal(riduviz.invert(memoryview(a)), want)
        try:
            from PIL import Image as PillowImage
        except ImportError:
            return
        for mode, array in (("RGB", a), ("L", images(6, 8)["gray"])):
            with self.subTest(mode):
                picture = PillowImage.fromarray(array, mode)
                np.testing.assert_array_equal(riduviz.rotate_left(picture), np.rot90(array))
        with self.assertRaisesRegex(TypeError, "asarray"):
            riduviz.invert("not an image")

    def test_messages_speak_python(self):
        a = images()
        with self.assertRaises(ValueError) as raised:
            riduviz.save("x.jpg", a["gray"], quality=0)
        self.assertIn("quality", str(raised.exception))
        with self.assertRaises(ValueError) as unknown:
            riduviz.save("x.tga", a["gray"])
        with self.assertRaises(TypeError) as dtype:
            riduviz.invert(np.zeros((2, 2), np.float32))
        self.assertIn("astype(np.uint8)", str(dtype.exception))
        for error in (raised, unknown, dtype):
            self.assertNotIn("--", str(error.exception))
            self.assertNotIn("vivi ", str(error.exception))

    def test_threads_are_every_cpu_by_default(self):
        try:
            cpus = riduviz.available_cpus()
            self.assertGreaterEqual(cpus, 1)
            self.assertEqual(riduviz.set_threads(0), min(cpus, 64))
            self.assertEqual(riduviz.get_threads(), min(cpus, 64))
            self.assertEqual(riduviz.set_threads(1), 1)
            self.assertEqual(riduviz.set_threads(100), 64)
        finally:
            riduviz.set_threads(0)

    def test_memory_keep(self):
        before = riduviz.get_memory_keep()
        self.assertEqual(before, 256 << 20)
        a = np.random.default_rng(3).integers(0, 256, (1200, 1000, 3), dtype=np.uint8)
        try:
            for keep in (0, 64 << 20):
                riduviz.set_memory_keep(keep)
                self.assertEqual(riduviz.get_memory_keep(), keep)
                # Results made on blocks given back and taken again are still right.
                for _ in range(3):
                    np.testing.assert_array_equal(riduviz.rotate_180(riduviz.invert(a)),
                                                  255 - a[::-1, ::-1])
            with self.assertRaises(ValueError):
                riduviz.set_memory_keep(-1)
        finally:
            riduviz.set_memory_keep(before)


class SizeCheckTest(TempDirTest):
    def test_sides_past_what_an_image_holds(self):
        # A broadcast view: a few bytes that claim 2**32 + 8 columns.
        cases = [
            ((1, 2**32 + 8), "width of 4294967304"),
            ((2**31, 1), "height of 2147483648"),
            ((1, 2**31 - 1), "a row of 2147483647 pixels"),
            ((2, 2**29 + 4), "limit"),
        ]
        for shape, words in cases:
            with self.subTest(shape):
                view = np.broadcast_to(np.uint8(7), shape)
                with self.assertRaisesRegex(ValueError, words) as raised:
                    riduviz.invert(view)
                self.assertNotRegex(str(raised.exception), r"-\d")  # no negative sizes
        colour = np.broadcast_to(np.uint8(7), (1, 800_000_000, 3))
        with self.assertRaisesRegex(ValueError, "row"):
            riduviz.mirror(colour)

    def test_the_limit_holds_for_every_function(self):
        a, gray = images(20, 30)["colour"], images(20, 30)["gray"]
        tall = np.zeros((600, 1), np.uint8)
        calls = {
            "invert": lambda: riduviz.invert(a),
            "composite": lambda: riduviz.composite(a, a),
            "combine": lambda: riduviz.combine(a, a),
            "mirror": lambda: riduviz.mirror(a),
            "rotate_left": lambda: riduviz.rotate_left(a),
            "rotate_right": lambda: riduviz.rotate_right(a),
            "rotate_180": lambda: riduviz.rotate_180(a),
            "rotate": lambda: riduviz.rotate(tall, 45),
            "rotate_supersampled": lambda: riduviz.rotate_supersampled(tall, 45),
            "deskew": lambda: riduviz.deskew(tall, force=True),
            "rescale": lambda: riduviz.rescale(gray, (300, 300)),
            "rescale_masked": lambda: riduviz.rescale_masked(a, None, (100, 100)),
        }
        before = riduviz.get_limit()
        if "VIVI_LIMIT" not in os.environ:
            self.assertEqual(before, 1 << 30)  # the tool's
        try:
            riduviz.set_limit(1000)
            for name, call in calls.items():
                with self.subTest(name):
                    with self.assertRaisesRegex(ValueError, "set_limit") as raised:
                        call()
                    self.assertIn("bytes", str(raised.exception))
            riduviz.set_limit(200_000)
            for name, call in calls.items():
                with self.subTest(name, limit="raised"):
                    call()
            riduviz.save(self.path("big.png"), np.zeros((300, 300), np.uint8))
            riduviz.set_limit(1000)
            with self.assertRaisesRegex(riduviz.Error, "set_limit"):
                riduviz.load(self.path("big.png"))
        finally:
            riduviz.set_limit(before)


if __name__ == "__main__":
    unittest.main()
