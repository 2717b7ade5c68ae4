"""Arrays into the store and back: the identities over every array kind, the file layout as an
independent check of channel order, row order and sample byte order, and the refusals."""

import os
import struct
import unittest
import zlib

import numpy as np

import riduviz
from support import TempDirTest, images, pixels


def png_raw_pixel(path):
    """The sample bytes of a 1 x 1 PNG: a single pixel reads the same under every row filter."""
    with open(path, "rb") as f:
        data = f.read()
    chunks, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    return zlib.decompress(chunks)[1:]


class IdentityTest(unittest.TestCase):
    def test_identities_on_every_kind(self):
        for name, a in images().items():
            with self.subTest(kind=name):
                arr = a.indices if isinstance(a, riduviz.Paletted) else a
                as_array = lambda r: r.indices if isinstance(r, riduviz.Paletted) else r  # noqa
                for axis in ("horizontal", "vertical", "both"):
                    self.assertEqual(pixels(riduviz.mirror(riduviz.mirror(a, axis), axis)),
                                     pixels(a))
                turned = riduviz.rotate_right(riduviz.rotate_left(a))
                self.assertEqual(pixels(turned), pixels(a))
                self.assertEqual(pixels(riduviz.invert(riduviz.invert(a, True), True)),
                                 pixels(a))
                # The array's orientation: row 0 is the top row.
                np.testing.assert_array_equal(as_array(riduviz.rotate_left(a)), np.rot90(arr))
                np.testing.assert_array_equal(as_array(riduviz.rotate_180(a)), np.rot90(arr, 2))
                np.testing.assert_array_equal(as_array(riduviz.mirror(a)), arr[:, ::-1])
                np.testing.assert_array_equal(as_array(riduviz.mirror(a, "vertical")), arr[::-1])

    def test_inverse_values(self):
        a = images()
        np.testing.assert_array_equal(riduviz.invert(a["colour"]), 255 - a["colour"])
        np.testing.assert_array_equal(riduviz.invert(a["gray16"]), 65535 - a["gray16"])
        np.testing.assert_array_equal(riduviz.invert(a["bilevel"]), ~a["bilevel"])
        # A palette image is inverted through its palette unless pixels=True.
        inverted = riduviz.invert(a["palette4"])
        np.testing.assert_array_equal(inverted.indices, a["palette4"].indices)
        np.testing.assert_array_equal(inverted.palette, 255 - a["palette4"].palette)
        np.testing.assert_array_equal(riduviz.invert(a["palette4"], pixels=True).indices,
                                      15 - a["palette4"].indices)
        # Indices past a short palette, as inverting them makes, are kept both ways.
        short = riduviz.Paletted(np.array([[0, 1, 2]], np.uint8), a["palette8"].palette[:3])
        once = riduviz.invert(short, pixels=True)
        np.testing.assert_array_equal(once.indices, [[15, 14, 13]])
        self.assertEqual(pixels(riduviz.invert(once, pixels=True)), pixels(short))

    def test_strided_and_foreign_layouts(self):
        a = images(9, 11)["colour"]
        gray16 = images(9, 11)["gray16"]
        cases = [
            ("reversed columns", a[:, ::-1], {}),
            ("every other row", a[::2], {}),
            ("Fortran order", np.asfortranarray(a), {}),
            ("channel view", a[..., ::-1], {"order": "bgr"}),
            ("big-endian 16-bit", gray16.astype(">u2"), {}),
        ]
        for name, view, options in cases:
            with self.subTest(name):
                want = riduviz.mirror(np.ascontiguousarray(view), **options)
                np.testing.assert_array_equal(riduviz.mirror(view, **options), want)

    def test_inputs_are_not_changed(self):
        for name, a in images().items():
            with self.subTest(kind=name):
                before = pixels(a)
                riduviz.invert(a)
                riduviz.mirror(a, "both")
                riduviz.rotate(a, 30)
                self.assertEqual(pixels(a), before)


class LayoutTest(TempDirTest):
    """The bytes a file gets show how the rows went into the store, read by hand here."""

    def bmp(self, a, **options):
        path = self.path("layout.bmp")
        riduviz.save(path, a, **options)
        with open(path, "rb") as f:
            data = f.read()
        offset, = struct.unpack_from("<I", data, 10)
        width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
        stride = (width * bits + 31) // 32 * 4
        return bits, [data[offset + r * stride:offset + (r + 1) * stride]
                      for r in range(height)]

    def test_colour_rows_bottom_up_in_b_g_r(self):
        a = np.array([[[1, 2, 3], [4, 5, 6]], [[7, 8, 9], [10, 11, 12]]], dtype=np.uint8)
        bits, rows = self.bmp(a)
        self.assertEqual(bits, 24)
        self.assertEqual(rows[0][:6], bytes([9, 8, 7, 12, 11, 10]))  # bottom row first
        self.assertEqual(rows[1][:6], bytes([3, 2, 1, 6, 5, 4]))
        _, rows = self.bmp(a, order="bgr")
        self.assertEqual(rows[1][:6], bytes([1, 2, 3, 4, 5, 6]))
        alpha = np.array([[[1, 2, 3, 4]]], dtype=np.uint8)
        self.assertEqual(self.bmp(alpha)[1][0], bytes([3, 2, 1, 4]))

    def test_packed_pixels_high_bits_first(self):
        bilevel = np.array([[True, False, False, True, True, False, False, False, True]])
        bits, rows = self.bmp(bilevel)
        self.assertEqual((bits, rows[0][:2]), (1, bytes([0b10011000, 0b10000000])))
        palette = riduviz.Paletted(np.array([[1, 2, 15]], dtype=np.uint8),
                                   np.zeros((16, 3), np.uint8))
        bits, rows = self.bmp(palette)
        self.assertEqual((bits, rows[0][:2]), (4, bytes([0x12, 0xF0])))

    def test_sixteen_bit_samples(self):
        path = self.path("sample.png")
        riduviz.save(path, np.array([[0x1234]], dtype=np.uint16))
        self.assertEqual(png_raw_pixel(path), bytes([0x12, 0x34]))
        riduviz.save(path, np.array([[[0x0102, 0x0304, 0x0506]]], dtype=np.uint16))
        self.assertEqual(png_raw_pixel(path), bytes([1, 2, 3, 4, 5, 6]))

    def test_files_round_trip_with_resolution(self):
        for name, a in images().items():
            for ext in ("png", "bmp"):
                if ext == "bmp" and name in ("gray16", "colour16"):
                    continue  # no BMP form
                with self.subTest(kind=name, format=ext):
                    path = self.path(f"{name}.{ext}")
                    riduviz.save(path, a, dpm=(2835, 1417))
                    loaded = riduviz.load(path)
                    self.assertEqual(pixels(loaded.array), pixels(a))
                    self.assertEqual(loaded.dpm, (2835, 1417))
                    self.assertEqual(loaded.format, ext.upper())

    def test_bilevel_with_another_palette_loads_as_paletted(self):
        a = riduviz.Paletted(np.array([[True, False]]),
                             np.array([[255, 0, 0], [0, 0, 255]], np.uint8))
        path = self.path("two.png")
        riduviz.save(path, a)
        loaded = riduviz.load(path).array
        self.assertIsInstance(loaded, riduviz.Paletted)
        self.assertEqual(pixels(loaded), pixels(a))


class RefusalTest(TempDirTest):
    def test_arrays_and_arguments(self):
        a = images()["colour"]
        gray = images()["gray"]
        p = lambda n: np.zeros((n, 3), np.uint8)  # noqa: E731
        cases = [
            (TypeError,  "float64",     lambda: riduviz.invert(np.zeros((2, 2)))),
            (TypeError,  "int16",       lambda: riduviz.invert(np.zeros((2, 2), np.int16))),
            (TypeError,  "numpy array", lambda: riduviz.invert([[1, 2]])),
            (ValueError, "shape",       lambda: riduviz.invert(np.zeros((2, 2, 2), np.uint8))),
            (ValueError, "shape",       lambda: riduviz.invert(np.zeros((2, 2, 4), np.uint16))),
            (ValueError, "shape",       lambda: riduviz.invert(np.zeros((2, 2, 3, 1), np.uint8))),
            (ValueError, "shape",       lambda: riduviz.invert(np.zeros(4, np.uint8))),
            (ValueError, "bool",        lambda: riduviz.invert(np.zeros((2, 2, 3), bool))),
            (ValueError, "one row",     lambda: riduviz.invert(np.zeros((0, 3), np.uint8))),
            (ValueError, "palette index 16", lambda: riduviz.invert(
                riduviz.Paletted(np.full((2, 2), 16, np.uint8), p(3), type=2))),
            (ValueError, "palette index 1", lambda: riduviz.Paletted(np.ones((1, 1), bool), p(1))),
            (ValueError, "N x 3",       lambda: riduviz.Paletted(gray, p(257))),
            (ValueError, "at most 16",  lambda: riduviz.Paletted(gray, p(17), type=2)),
            (TypeError,  "uint8",       lambda: riduviz.Paletted(gray, np.zeros((2, 3)))),
            (ValueError, "order",       lambda: riduviz.invert(a, order="rgba")),
            (ValueError, "mode",        lambda: riduviz.composite(a, a, "nand")),
            (ValueError, "axis",        lambda: riduviz.mirror(a, "diagonal")),
            (ValueError, "size",        lambda: riduviz.rescale(a, (0, 5))),
            (TypeError,  "size",        lambda: riduviz.rescale(a, 5)),
            (TypeError,  "angle",       lambda: riduviz.rotate(a, "30")),
            (TypeError,  "angle",       lambda: riduviz.rotate(a, True)),
            (ValueError, "angle",       lambda: riduviz.rotate(a, float("nan"))),
            (ValueError, "angle",       lambda: riduviz.rotate_supersampled(a, float("-inf"))),
            (ValueError, "angle",       lambda: riduviz.rotate(a, 10**400)),
            (ValueError, "range",       lambda: riduviz.find_skew(a, 0)),
            (ValueError, "range",       lambda: riduviz.deskew(a, 31)),
            (ValueError, "grid",        lambda: riduviz.deskew(a, grid=0)),
            (ValueError, "extend",      lambda: riduviz.deskew(a, background=0, extend=True)),
            (ValueError, "background",  lambda: riduviz.rotate(a, 10, background=(1, 2))),
            (ValueError, "background",  lambda: riduviz.rotate(gray, 10, background=256)),
            (ValueError, "grid",        lambda: riduviz.rotate_supersampled(a, 10, grid=0)),
            (TypeError,  "progress",    lambda: riduviz.invert(a, progress=1)),
            (ValueError, "threads",     lambda: riduviz.set_threads(-1)),
            (ValueError, "format",      lambda: riduviz.save(self.path("x.png"), a, format="tga")),
            (ValueError, "extension",   lambda: riduviz.save(self.path("x.tga"), a)),
            (ValueError, "quality",     lambda: riduviz.save(self.path("x.jpg"), a, quality=0)),
        ]
        for error, words, call in cases:
            with self.subTest(words):
                with self.assertRaisesRegex(error, words):
                    call()

    def test_operations_that_refuse_raise_error_with_their_name(self):
        a = images()
        cases = [
            ("composite", lambda: riduviz.composite(a["colour"], a["gray"])),
            ("combine", lambda: riduviz.combine(a["gray16"], a["gray"])),
            ("rescale_masked", lambda: riduviz.rescale_masked(a["gray"], None, (3, 3))),
        ]
        for name, call in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(riduviz.Error, name):
                    call()

    def test_files_that_fail(self):
        bad = self.path("bad.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 20)
        with self.assertRaisesRegex(riduviz.Error, "bad.png"):
            riduviz.load(bad)
        with self.assertRaisesRegex(riduviz.Error, "missing.png"):
            riduviz.load(self.path("missing.png"))
        # every kind into every format: 16-bit rounded to 8 for BMP and JPEG, alpha flattened
        deep = images()["gray16"]
        for name in ("deep.bmp", "deep.jpg", "deep.tif", "deep.png"):
            riduviz.save(self.path(name), deep)
            back = np.asarray(riduviz.load(self.path(name)).array)
            self.assertEqual(back.shape[:2], deep.shape[:2], name)
        np.testing.assert_array_equal(riduviz.load(self.path("deep.tif")).array, deep)
        rounded = np.asarray(riduviz.load(self.path("deep.bmp")).array).astype(int)
        self.assertLessEqual(np.abs(rounded - (deep.astype(int) + 128) // 257).max(), 1)


if __name__ == "__main__":
    unittest.main()
