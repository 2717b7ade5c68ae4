"""Turns by any angle, skew detection and deskew: clean edges against the exports' edge, exact
quarter turns, every array kind, and pages drawn here, turned by known angles, found again."""

import unittest

import numpy as np

import riduviz
from support import images, pixels


def draw_page(degrees, height=1600, width=1200, seed=3):
    """Ink (True) of a page of text-like lines and a ruled table, drawn upright and turned
    counter-clockwise (as displayed) by degrees about its centre: each pixel takes the upright
    pixel its centre maps back onto, in double precision."""
    rng = np.random.default_rng(seed)
    upright = np.zeros((height, width), bool)
    margin = width // 10
    for top in range(height // 12, height * 2 // 3, 24):
        x = margin
        while x < width - margin:
            word = int(rng.integers(12, 70))
            for letter in range(x, min(x + word, width - margin), 5):
                kind = int(rng.integers(0, 6))
                upright[top - (4 if kind == 0 else 0):top + 9 + (3 if kind == 1 else 0),
                        letter:letter + 3] = True
            x += word + 7
    table = height * 2 // 3 + 10
    for row in range(table, height - margin, 30):
        upright[row:row + 2, margin:width - margin] = True
    for column in range(margin, width - margin + 1, (width - 2 * margin) // 4):
        upright[table:height - margin, column:column + 2] = True
    c, s = np.cos(np.radians(degrees)), np.sin(np.radians(degrees))
    y, x = np.mgrid[0:height, 0:width]
    dx, dy = x + 0.5 - width / 2, y + 0.5 - height / 2
    u = np.floor(dx * c - dy * s + width / 2).astype(int)
    v = np.floor(dx * s + dy * c + height / 2).astype(int)
    inside = (u >= 0) & (u < width) & (v >= 0) & (v < height)
    out = np.zeros_like(upright)
    out[inside] = upright[v[inside], u[inside]]
    return out


def as_kind(ink, kind):
    """The page as an image of the kind: dark ink on light paper (bool: True is white)."""
    gray = np.where(ink, 30, 235).astype(np.uint8)
    if kind == "bilevel":
        return ~ink
    if kind == "gray":
        return gray
    if kind == "gray16":
        return gray.astype(np.uint16) * 257
    if kind == "colour":
        return np.dstack([gray, gray, np.minimum(gray + 10, 255)])
    if kind == "palette":
        return riduviz.Paletted(ink.astype(np.uint8), np.array([[235] * 3, [30] * 3], np.uint8))
    raise ValueError(kind)


# Pictures without lines: a smooth gradient, a disk.
_Y, _X = np.mgrid[0:300, 0:400]
PICTURES = {"gradient": (_X * 0.5 + _Y * 0.2).astype(np.uint8),
            "disk": np.where((_X - 200) ** 2 + (_Y - 150) ** 2 < 100 ** 2, 40, 220).astype(np.uint8)}


class TurnTest(unittest.TestCase):
    def test_clean_edges_blend_toward_the_background(self):
        # A flat dark picture on black: the clean edge is never lighter than the picture, and
        # on colour with alpha the uncovered area is transparent; the exports' edge fades
        # toward white, a light rim.
        flat = np.empty((40, 60, 3), np.uint8)
        flat[:] = (19, 35, 61)
        for angle in (30, 30.5, -1.3):
            with self.subTest(angle=angle):
                clean = riduviz.rotate(flat, angle, smooth=True)
                self.assertTrue((clean <= np.array([19, 35, 61])).all())
                self.assertFalse((clean == 0).all(axis=2).all())
                rgba = riduviz.rotate(np.dstack([flat, np.full((40, 60), 255, np.uint8)]),
                                      angle, smooth=True)
                if abs(angle) > 10:
                    self.assertEqual(rgba[..., 3].min(), 0)  # the uncovered corners
                self.assertEqual(rgba[20, 30, 3], 255)
                self.assertTrue((rgba[..., :3] <= np.array([19, 35, 61])).all())
        rim = riduviz.rotate(flat, 30, smooth=True, export_edge=True)
        self.assertTrue((rim > np.array([19, 35, 61])).any())

    def test_whole_and_fractional_angles(self):
        a = images(9, 13, seed=4)
        for kind, image in a.items():
            with self.subTest(kind):
                # Nearest turns by whole degrees are the export's bytes either way.
                self.assertEqual(pixels(riduviz.rotate(image, 30)),
                                 pixels(riduviz.rotate(image, 30, export_edge=True)))
                self.assertEqual(pixels(riduviz.rotate(image, 30.0)),
                                 pixels(riduviz.rotate(image, np.int16(30))))
                # A fraction of a degree turns: the size grows with the angle.
                small = riduviz.rotate(image, 0.5, smooth=True)
                self.assertEqual(pixels(small), pixels(riduviz.rotate(image, 0.5, True)))
                # 13 x 9 turned by 45.5 degrees: a bounding box of 15.5 x 15.7 pixels, which the
                # exports' centre rule takes to 14 x 15.
                self.assertEqual(riduviz.rotate(image, 45.5).shape[:2], (15, 14))

    def test_multiples_of_90_are_exact_turns_on_every_kind(self):
        for kind, image in images(5, 8, seed=6).items():
            array = image.indices if isinstance(image, riduviz.Paletted) else image
            for angle, call in [(90, lambda x: riduviz.rotate(x, 90)),
                                (-270.0, lambda x: riduviz.rotate(x, -270.0, smooth=True)),
                                (180, lambda x: riduviz.rotate_supersampled(x, 180, 4)),
                                (360, lambda x: riduviz.rotate_supersampled(x, 360))]:
                with self.subTest(kind, angle=angle):
                    out = call(image)
                    if isinstance(out, np.ndarray) and out.ndim == 3 and array.ndim == 2:
                        continue  # a palette sampled through its colours (checked below)
                    got = out.indices if isinstance(out, riduviz.Paletted) else out
                    np.testing.assert_array_equal(got, np.rot90(array, round(angle / 90)))

    def test_supersampled_turns_keep_the_kind(self):
        want = {"bilevel": (np.bool_, 2), "gray": (np.uint8, 2), "colour": (np.uint8, 3),
                "alpha": (np.uint8, 3), "gray16": (np.uint16, 2), "colour16": (np.uint16, 3),
                "palette4": (np.uint8, 3), "palette8": (np.uint8, 3)}
        for kind, image in images(11, 14, seed=8).items():
            with self.subTest(kind):
                out = riduviz.rotate_supersampled(image, 12.5, 3)
                self.assertIsInstance(out, np.ndarray)  # palettes come back as colour
                self.assertEqual((out.dtype.type, out.ndim), want[kind])
                extended = riduviz.rotate_supersampled(image, -12.5, extend=True)
                self.assertEqual(extended.dtype.type, want[kind][0])
        # A bilevel image is turned through gray and thresholded back: a white page stays
        # white inside, and extended it is white everywhere.
        white = np.ones((20, 30), bool)
        self.assertTrue(riduviz.rotate_supersampled(white, 7.5, extend=True).all())
        turned = riduviz.rotate_supersampled(white, 7.5)
        self.assertTrue(turned[10, 15] and not turned[0, 0])


class SkewTest(unittest.TestCase):
    def test_known_angles_are_found_on_every_kind(self):
        for angle, kind in [(0.0, "gray"), (1.3, "bilevel"), (-2.75, "colour"), (4.1, "gray16"),
                            (-0.4, "palette"), (3.35, "gray")]:
            with self.subTest(angle=angle, kind=kind):
                found, confidence = riduviz.find_skew(as_kind(draw_page(angle), kind))
                self.assertAlmostEqual(found, angle, delta=0.05)
                self.assertGreater(confidence, 0.4)
        # Outside the range the search looks at, the angle is not found; a wider range finds it.
        page = as_kind(draw_page(8.0), "gray")
        self.assertLessEqual(abs(riduviz.find_skew(page)[0]), 5.0)
        self.assertAlmostEqual(riduviz.find_skew(page, range=10)[0], 8.0, delta=0.05)

    def test_pages_without_lines_have_a_low_confidence(self):
        blank = np.full((300, 400), 240, np.uint8)
        self.assertEqual(riduviz.find_skew(blank), (0.0, 0.0))
        for label, picture in PICTURES.items():
            with self.subTest(label):
                self.assertLess(riduviz.find_skew(np.dstack([picture] * 3))[1], 0.2)

    def test_deskew_straightens_and_keeps_the_kind(self):
        for kind in ("bilevel", "gray", "colour", "gray16", "palette"):
            with self.subTest(kind):
                page = as_kind(draw_page(-2.3), kind)
                straight = riduviz.deskew(page)
                self.assertEqual(type(straight), type(page))
                if isinstance(page, np.ndarray):
                    self.assertEqual((straight.dtype, straight.ndim), (page.dtype, page.ndim))
                    # The uncovered corners are white.
                    corner = straight[0, -1]
                    self.assertTrue(np.all(corner == (True if kind == "bilevel" else
                                                      np.iinfo(page.dtype).max)))
                else:
                    np.testing.assert_array_equal(straight.palette, page.palette)
                found, confidence = riduviz.find_skew(straight)
                self.assertLess(abs(found), 0.05)
                self.assertGreater(confidence, 0.4)

    def test_deskew_is_the_turn_by_the_angle_found(self):
        page = as_kind(draw_page(1.7, 800, 600), "gray")
        angle, _ = riduviz.find_skew(page, range=3)
        self.assertEqual(pixels(riduviz.deskew(page, 3, grid=2, background=200)),
                         pixels(riduviz.rotate_supersampled(page, -angle, 2, 200)))
        self.assertEqual(pixels(riduviz.deskew(page, 3, extend=True)),
                         pixels(riduviz.rotate_supersampled(page, -angle, 3, extend=True)))
        photo = riduviz.Image(page, (11811, 11811))
        out = riduviz.deskew(photo)
        self.assertIsInstance(out, riduviz.Image)
        self.assertEqual(out.dpm, (11811, 11811))

    def test_a_low_confidence_leaves_the_page_unturned_unless_forced(self):
        noise = np.dstack([PICTURES["gradient"]] * 3)
        angle, confidence = riduviz.find_skew(noise)
        self.assertLess(confidence, 0.2)
        kept = riduviz.deskew(noise)
        np.testing.assert_array_equal(kept, noise)
        kept[0, 0] = 7 - noise[0, 0]  # a copy: the input is not changed through it
        self.assertFalse(np.shares_memory(kept, noise))
        self.assertEqual(pixels(riduviz.deskew(noise, force=True)),
                         pixels(riduviz.rotate_supersampled(noise, -angle, 3, "#FFFFFF")))

    def test_progress_runs_once_from_0_to_100(self):
        page = as_kind(draw_page(2.0, 800, 600), "gray")
        for label, call in [("turned", lambda p: riduviz.deskew(page, progress=p)),
                            ("unturned", lambda p: riduviz.deskew(np.full((50, 60), 9, np.uint8),
                                                                  progress=p)),
                            ("find_skew", lambda p: riduviz.find_skew(page, progress=p))]:
            with self.subTest(label):
                reports = []
                call(lambda *r: reports.append(r))
                values = [current for _, _, current in reports]
                self.assertEqual((values[0], values[-1]), (0, 100))
                self.assertEqual(values, sorted(values))
                self.assertTrue(all(r[:2] == (0, 100) for r in reports))
        with self.assertRaises(riduviz.Cancelled):
            riduviz.deskew(page, progress=lambda s, e, c: c >= 50)


if __name__ == "__main__":
    unittest.main()
