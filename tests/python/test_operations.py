"""Every function against the vivi tool, which runs the same library calls on the same images
from files; then progress, cancellation, Ctrl-C and the GIL."""

import os
import signal
import sys
import threading
import time
import traceback
import unittest

import numpy as np

import riduviz
from support import TempDirTest, images, pixels, run_tool

KINDS = tuple(images())
IN, OTHER, MASK = "{in}", "{other}", "{mask}"

# The tool's --background=#404040 as each kind's background argument (a bilevel image sampled
# through gray mixes its edge with the colour's gray, so it takes the colour too).
GRAY64 = {"bilevel": "#404040", "gray": 64, "gray16": 64 * 257, "colour": (64, 64, 64),
          "alpha": (64, 64, 64), "colour16": (64 * 257,) * 3, "palette4": (64, 64, 64),
          "palette8": (64, 64, 64)}

# label, kinds, the tool's words, the same through the module (a: the image, o: another image
# of its kind, m: a gray mask of its size, k: the kind)
CASES = [
    ("invert",          KINDS, ["invert", IN],                 lambda a, o, m, k: riduviz.invert(a)),
    ("invert pixels",   KINDS, ["invert", "--pixels", IN],     lambda a, o, m, k: riduviz.invert(a, True)),
    ("mirror",          KINDS, ["mirror", IN],                 lambda a, o, m, k: riduviz.mirror(a)),
    ("mirror vertical", KINDS, ["mirror", "--vertical", IN],   lambda a, o, m, k: riduviz.mirror(a, "vertical")),
    ("mirror both",     KINDS, ["mirror", "--both", IN],       lambda a, o, m, k: riduviz.mirror(a, "both")),
    ("rotate left",     KINDS, ["rotate-left", IN],            lambda a, o, m, k: riduviz.rotate_left(a)),
    ("rotate right",    KINDS, ["rotate-right", IN],           lambda a, o, m, k: riduviz.rotate_right(a)),
    ("rotate 180",      KINDS, ["rotate-180", IN],             lambda a, o, m, k: riduviz.rotate_180(a)),
    ("and",             KINDS, ["and", IN, OTHER],             lambda a, o, m, k: riduviz.composite(a, o, "and")),
    ("xor",             KINDS, ["xor", IN, OTHER],             lambda a, o, m, k: riduviz.composite(a, o, "xor")),
    ("combine",         KINDS, ["combine", "--at", "3,2", OTHER, IN],
                                                               lambda a, o, m, k: riduviz.combine(o, a, at=(3, 2))),
    ("combine masked",  KINDS, ["combine", "--mask", MASK, "--at", "-1,2", "--rect", "1,1,6,4", OTHER, IN],
                                                               lambda a, o, m, k: riduviz.combine(o, a, m, (-1, 2), (1, 1, 6, 4))),
    ("rotate",          KINDS, ["rotate", "--background=#404040", "30", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, 30, background=GRAY64[k])),
    ("rotate smooth",   KINDS, ["rotate", "--smooth", "--background=#404040", "-130.25", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, -130.25, True, GRAY64[k])),
    ("rotate smooth whole", KINDS, ["rotate", "--smooth", "--background=#404040", "-130", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, -130, True, GRAY64[k])),
    ("rotate export edge", KINDS, ["rotate", "--smooth", "--export-edge", "--background=#404040", "-130", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, -130, True, GRAY64[k], export_edge=True)),
    ("rotate nearest",  KINDS, ["rotate", "--background=#404040", "12.5", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, 12.5, background=GRAY64[k])),
    ("rotate quarter",  KINDS, ["rotate", "--smooth", "450", IN],
                                                               lambda a, o, m, k: riduviz.rotate(a, 450, True)),
    ("supersampled",    KINDS, ["rotate-ss", "--grid", "2", "--background=#404040", "25", IN],
                                                               lambda a, o, m, k: riduviz.rotate_supersampled(a, 25, 2, GRAY64[k])),
    ("supersampled fractional", KINDS, ["rotate-ss", "--grid", "3", "--background=#404040", "-7.75", IN],
                                                               lambda a, o, m, k: riduviz.rotate_supersampled(a, -7.75, 3, GRAY64[k])),
    ("supersampled extended", KINDS, ["rotate-ss", "--grid", "3", "--extend", "-40", IN],
                                                               lambda a, o, m, k: riduviz.rotate_supersampled(a, -40, 3, extend=True)),
    ("rescale smaller", KINDS, ["rescale", "4x3", IN],         lambda a, o, m, k: riduviz.rescale(a, (4, 3))),
    ("rescale larger",  KINDS, ["rescale", "11x8", IN],        lambda a, o, m, k: riduviz.rescale(a, (11, 8))),
    ("rescale masked",  ("colour",), ["rescale-masked", "--mask", MASK, "4x9", IN],
                                                               lambda a, o, m, k: riduviz.rescale_masked(a, m, (4, 9))),
]


class SameAsToolTest(TempDirTest):
    def test_every_function_on_every_kind(self):
        for shape in ((5, 7), (8, 3)):
            first, second = images(*shape, seed=1), images(*shape, seed=2)
            mask = images(*shape, seed=3)["gray"]
            files = {}
            for kind in KINDS:
                for name, image in (("in", first[kind]), ("other", second[kind])):
                    files[kind, name] = self.path(f"{kind}-{name}.png")
                    riduviz.save(files[kind, name], image)
            riduviz.save(self.path("mask.png"), mask)
            for label, kinds, words, call in CASES:
                for kind in kinds:
                    with self.subTest(label, kind=kind, shape=shape):
                        out = self.path("out.png")
                        run_tool(*[w.format(**{"in": files[kind, "in"],
                                               "other": files[kind, "other"],
                                               "mask": self.path("mask.png")})
                                   for w in words], out)
                        got = call(first[kind], second[kind], mask, kind)
                        self.assertEqual(pixels(got), pixels(riduviz.load(out).array))

    def test_packed_colour_files_load_as_the_stores_colour(self):
        riduviz.save(self.path("colour.png"), images(6, 9)["colour"])
        for kind in (4, 6, 7):
            with self.subTest(type=kind):
                packed, widened = self.path(f"packed{kind}.bmp"), self.path(f"wide{kind}.png")
                run_tool("convert", "--type", kind, self.path("colour.png"), packed)
                run_tool("convert", "--type", 1, packed, widened)
                loaded = riduviz.load(packed)
                self.assertEqual(loaded.type, kind)
                self.assertEqual(pixels(loaded.array), pixels(riduviz.load(widened).array))
                bgr = riduviz.load(packed, order="bgr").array
                self.assertEqual(pixels(bgr[..., ::-1]), pixels(loaded.array))

    def test_bgr_order_is_the_same_picture(self):
        a = images(6, 9)["colour"]
        bgr = np.ascontiguousarray(a[..., ::-1])
        for label, call in [
                ("rotate", lambda x, order: riduviz.rotate(x, 33, True, (10, 20, 30) if order ==
                                                           "rgb" else (30, 20, 10), order=order)),
                ("supersampled", lambda x, order: riduviz.rotate_supersampled(
                    x, 12, background=(200, 0, 0) if order == "rgb" else (0, 0, 200),
                    order=order)),
                ("rescale", lambda x, order: riduviz.rescale(x, (4, 4), order=order))]:
            with self.subTest(label):
                np.testing.assert_array_equal(call(bgr, "bgr")[..., ::-1], call(a, "rgb"))


    def test_thread_counts_give_the_same_bytes(self):
        a = images(40, 57, seed=9)["colour"]
        environment = os.environ.get("VIVI_THREADS")
        try:
            results = []
            for threads in (1, 2, 3, 8):
                self.assertEqual(riduviz.set_threads(threads), threads)
                self.assertEqual(riduviz.get_threads(), threads)
                results.append([pixels(riduviz.rotate(a, 30, smooth=True)),
                                pixels(riduviz.rescale(a, (91, 13))),
                                pixels(riduviz.rotate_left(a))])
            self.assertTrue(all(r == results[0] for r in results))
            # The setting is the library's: the environment is never written.
            self.assertEqual(os.environ.get("VIVI_THREADS"), environment)
        finally:
            riduviz.set_threads(0)


class BandTest(unittest.TestCase):
    """Invert, composite, combine and whole-factor shrinks of arrays work a band of rows at a
    time as the rows are copied in (on one thread, or on images too small to share out), RGB
    arrays go in unswapped for the operations that treat channels alike, and a vertical mirror
    is the copy itself: each must give the bytes of the whole-image path."""

    def setUp(self):
        self.threads = riduviz.get_threads()

    def tearDown(self):
        riduviz.set_threads(self.threads)
        riduviz._core._set_banding(True)

    def same_on_one_and_three_threads(self, call):
        riduviz._core._set_banding(False)
        riduviz.set_threads(3)
        whole = call()
        riduviz.set_threads(1)
        whole_one = call()
        riduviz._core._set_banding(True)
        banded = call()
        riduviz.set_threads(3)
        banded_small = call()  # small enough for one thread: banded too
        self.assertEqual(pixels(whole_one), pixels(whole))
        self.assertEqual(pixels(banded), pixels(whole))
        self.assertEqual(pixels(banded_small), pixels(whole))
        return banded

    def test_bands_give_the_whole_images_bytes(self):
        # 301 rows of a width with row padding: several bands and a short last one.
        kinds = images(301, 333, seed=4)
        others = images(301, 333, seed=5)
        short = images(120, 200, seed=6)  # fewer rows and narrower than a
        tall = images(400, 500, seed=7)   # more rows and wider
        for kind, a in kinds.items():
            for label, call in [
                    ("invert", lambda: riduviz.invert(a)),
                    ("invert pixels", lambda: riduviz.invert(a, True)),
                    ("invert bgr", lambda: riduviz.invert(a, order="bgr")),
                    ("xor", lambda: riduviz.composite(a, others[kind], "xor")),
                    ("and a shorter b", lambda: riduviz.composite(a, short[kind], "and")),
                    ("or a taller, wider b", lambda: riduviz.composite(a, tall[kind], "or")),
                    ("mirror vertical", lambda: riduviz.mirror(a, "vertical")),
                    ("mirror vertical bgr", lambda: riduviz.mirror(a, "vertical", order="bgr"))]:
                with self.subTest(kind=kind, call=label):
                    self.same_on_one_and_three_threads(call)

    def test_combine_in_bands(self):
        for kind in ("colour", "gray", "alpha", "colour16", "bilevel"):
            d = images(333, 301, seed=1)[kind]
            s = images(250, 200, seed=2)[kind]
            large = images(500, 400, seed=3)[kind]
            gray, colour = images(250, 200, seed=4)["gray"], images(250, 200, seed=5)["colour"]
            small_mask = images(100, 100, seed=6)["gray"]
            result = riduviz.rotate_180(riduviz.rotate_180(s))
            for label, call in [
                    ("whole", lambda: riduviz.combine(s, d)),
                    ("at a point", lambda: riduviz.combine(s, d, at=(50, 120))),
                    ("above and left", lambda: riduviz.combine(s, d, at=(-30, -40))),
                    ("a rectangle", lambda: riduviz.combine(s, d, None, (10, 200),
                                                            (20, 30, 180, 240))),
                    ("larger source", lambda: riduviz.combine(large, d, at=(-5, 3))),
                    ("outside", lambda: riduviz.combine(s, d, at=(400, 0))),
                    ("gray mask", lambda: riduviz.combine(s, d, gray, (5, 100))),
                    ("colour mask", lambda: riduviz.combine(s, d, colour, (5, 100))),
                    ("colour mask bgr", lambda: riduviz.combine(s, d, colour, (5, 100),
                                                                order="bgr")),
                    ("mask smaller than the source", lambda: riduviz.combine(s, d, small_mask)),
                    ("source a result", lambda: riduviz.combine(result, d, at=(3, 3)))]:
                with self.subTest(kind=kind, call=label):
                    self.same_on_one_and_three_threads(call)

    def test_bands_of_a_large_image_shared_over_threads(self):
        # Over 8 MB: the module shares the bands out over several threads.
        rng = np.random.default_rng(12)
        a = rng.integers(0, 256, (1700, 2100, 3), dtype=np.uint8)
        b = rng.integers(0, 256, (1600, 2000, 3), dtype=np.uint8)
        mask = rng.integers(0, 256, (1600, 2000), dtype=np.uint8)
        for label, call in [("invert", lambda: riduviz.invert(a)),
                            ("xor", lambda: riduviz.composite(a, b, "xor")),
                            ("combine", lambda: riduviz.combine(b, a, mask, (30, -20))),
                            ("halving", lambda: riduviz.rescale(a, (1050, 850)))]:
            with self.subTest(label):
                riduviz._core._set_banding(False)
                riduviz.set_threads(1)
                whole = call()
                riduviz._core._set_banding(True)
                riduviz.set_threads(5)
                self.assertEqual(pixels(call()), pixels(whole))

    def test_whole_factor_shrinks_in_bands(self):
        rng = np.random.default_rng(10)
        for shape in [(600, 401, 3), (600, 401), (999, 333, 3)]:
            a = rng.integers(0, 256, shape, dtype=np.uint8)
            h, w = shape[:2]
            # Halving, thirds and fifths down the columns with any width, one row out, and a
            # factor that is not whole (the general path on both thread counts).
            for size in [(w // 2, h // 2), (w, h // 3), (2 * w + 1, h // 3), (w // 3, h // 5),
                         (w // 2, 1), (w // 2, h // 2 + 1)]:
                for order in ("rgb", "bgr"):
                    with self.subTest(shape=shape, size=size, order=order):
                        self.same_on_one_and_three_threads(
                            lambda: riduviz.rescale(a, size, order=order))

    def test_values_layouts_and_views(self):
        rng = np.random.default_rng(8)
        a = rng.integers(0, 256, (257, 129, 3), dtype=np.uint8)
        b = rng.integers(0, 256, (257, 129, 3), dtype=np.uint8)
        swapped16 = rng.integers(0, 65536, (70, 31), dtype=np.uint16).astype(">u2")
        riduviz.set_threads(1)
        np.testing.assert_array_equal(riduviz.invert(a), 255 - a)
        np.testing.assert_array_equal(riduviz.composite(a, b, "xor"), a ^ b)
        np.testing.assert_array_equal(riduviz.mirror(a, "vertical"), a[::-1])
        np.testing.assert_array_equal(riduviz.invert(swapped16), 65535 - swapped16)
        # Strided and reversed arrays, and b that is a result (read where it lies).
        for label, x in [("every other column", a[:, ::2]), ("reversed channels", a[..., ::-1]),
                         ("upside down", a[::-1])]:
            with self.subTest(label):
                np.testing.assert_array_equal(riduviz.invert(x), 255 - x)
                np.testing.assert_array_equal(riduviz.mirror(x, "vertical"), x[::-1])
        view = riduviz.rotate_180(riduviz.rotate_180(b))
        np.testing.assert_array_equal(riduviz.composite(a, view, "and"), a & b)
        # An Image keeps its resolution through the mirror made by the copy.
        photo = riduviz.Image(a, (3780, 2835))
        mirrored = riduviz.mirror(photo, "vertical")
        self.assertEqual(mirrored.dpm, (3780, 2835))
        np.testing.assert_array_equal(mirrored.array, a[::-1])
        # Results are arrays a caller may write into.
        out = riduviz.invert(a)
        out[0, 0] = (1, 2, 3)
        self.assertEqual(tuple(out[0, 0]), (1, 2, 3))

    def test_progress_and_cancelling_between_bands(self):
        a = np.random.default_rng(9).integers(0, 256, (900, 700, 3), dtype=np.uint8)
        riduviz.set_threads(1)
        for label, call in [("invert", lambda p: riduviz.invert(a, progress=p)),
                            ("xor", lambda p: riduviz.composite(a, a, "xor", progress=p)),
                            ("halving", lambda p: riduviz.rescale(a, scale=0.5, progress=p))]:
            with self.subTest(label):
                reports = []
                call(lambda *r: reports.append(r))
                values = [current for _, _, current in reports]
                self.assertEqual((reports[0], reports[-1]), ((0, 100, 0), (0, 100, 100)))
                self.assertEqual(values, sorted(set(values)))
                self.assertGreater(len(values), 3)
                seen = []
                with self.assertRaises(riduviz.Cancelled):
                    call(lambda s, e, c: seen.append(c) or c >= 30)
                self.assertLess(seen[-1], 100)


class ProgressTest(unittest.TestCase):
    def setUp(self):
        self.big = np.random.default_rng(5).integers(0, 256, (300, 400, 3), dtype=np.uint8)

    def test_reports_rise_from_start_to_end(self):
        reports = []
        riduviz.rotate(self.big, 30, progress=lambda *r: reports.append(r))
        self.assertEqual(reports[0], (0, 100, 0))
        self.assertEqual(reports[-1], (0, 100, 100))
        values = [current for _, _, current in reports]
        self.assertEqual(values, sorted(set(values)))

    def test_a_truthy_answer_cancels(self):
        for label, answer in [("at the first report", lambda s, e, c: True),
                              ("half way", lambda s, e, c: c >= 50),
                              ("a truthy object", lambda s, e, c: [c] if c >= 10 else [])]:
            with self.subTest(label):
                reports = []

                def progress(*report):
                    reports.append(report)
                    return answer(*report)

                with self.assertRaises(riduviz.Cancelled):
                    riduviz.rescale(self.big, (500, 350), progress=progress)
                self.assertLess(reports[-1][2], 100)

    def test_an_exception_in_progress_cancels_and_propagates(self):
        reports = []

        def progress(start, end, current):
            reports.append(current)
            if current >= 20:
                raise ZeroDivisionError("from progress")

        with self.assertRaisesRegex(ZeroDivisionError, "from progress"):
            riduviz.mirror(self.big, progress=progress)
        self.assertLess(reports[-1], 100)

    def test_ctrl_c_during_a_progress_report(self):
        def progress(start, end, current):
            if current >= 10:
                os.kill(os.getpid(), signal.SIGINT)

        with self.assertRaises(KeyboardInterrupt):
            riduviz.rotate(self.big, 10, progress=progress)

    def test_ctrl_c_without_progress(self):
        # Another thread sends the signal a little after the main thread starts turning the
        # image over and over; it may land outside the turn itself (in the copies around it),
        # so this is repeated until the traceback shows that it came out of the operation.
        big = np.random.default_rng(6).integers(0, 256, (1500, 1500, 3), dtype=np.uint8)
        main = threading.main_thread().ident
        for attempt in range(8):
            started = threading.Event()
            sender = threading.Thread(target=lambda: (started.wait(), time.sleep(0.01 * attempt),
                                                      signal.pthread_kill(main, signal.SIGINT)))
            sender.start()
            try:
                started.set()
                while True:
                    riduviz.rotate(big, 30, smooth=True)
            except KeyboardInterrupt:
                frame = traceback.extract_tb(sys.exc_info()[2])[-1]
            finally:
                sender.join()
            if frame.name == "rotate" and frame.line.startswith("out = _core.rotate("):
                return
        self.fail("Ctrl-C never cancelled a running operation")

    def test_the_gil_is_released_while_an_operation_runs(self):
        # With a switch interval far longer than the operation, a thread keeps the GIL until
        # it gives it up. The main thread waits for the other thread's first report and then
        # marks the list of reports: the mark lands before the last report only when the
        # operation let go of the GIL between its reports. On one thread, on an image that
        # takes a while; a loaded machine may leave the main thread unscheduled for a whole
        # run, so it has three tries (an operation that kept the GIL fails every one).
        big = np.random.default_rng(7).integers(0, 256, (2000, 2000, 3), dtype=np.uint8)
        threads = riduviz.get_threads()
        interval = sys.getswitchinterval()
        riduviz.set_threads(1)
        sys.setswitchinterval(30)
        try:
            for _ in range(3):
                events, begun = [], threading.Event()

                def progress(start, end, current):
                    events.append(current)
                    begun.set()

                worker = threading.Thread(
                    target=lambda: riduviz.rotate(big, 30, smooth=True, progress=progress))
                worker.start()
                begun.wait()
                events.append("main")
                worker.join()
                self.assertEqual(events[-1], 100)
                if "main" in events[:-1]:
                    break
        finally:
            sys.setswitchinterval(interval)
            riduviz.set_threads(threads)
        self.assertIn("main", events[:-1])


if __name__ == "__main__":
    unittest.main()
