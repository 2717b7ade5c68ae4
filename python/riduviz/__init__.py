"""Raster image operations on numpy arrays, exact to the byte.

Arrays and image types (the store's type numbers):

    bool      H x W        bilevel (0); True is white
    uint8     H x W        8-bit gray (5)
    uint8     H x W x 3    24-bit colour (1), R, G, B (order="bgr": B, G, R)
    uint8     H x W x 4    colour with alpha (10), R, G, B, A (order="bgr": B, G, R, A)
    uint16    H x W        16-bit gray (9)
    uint16    H x W x 3    48-bit colour (8), channels as for uint8
    Paletted(indices, palette)   palette images: palette N x 3 uint8 R, G, B;
              N <= 16 is 4-bit (2), N <= 256 8-bit (3); bool indices with N <= 2 bilevel (0)

Every function takes arrays (or Paletted, or an Image from load), copies them into the image
store once, runs the operation with the GIL released, and returns a new array of the same kind;
its inputs are never changed. progress=f calls f(start, end, current) as the work advances
(0 to 100); a truthy result cancels the call, which raises Cancelled. Ctrl-C cancels a running
call in the main thread the same way; the KeyboardInterrupt then propagates. An operation that
refuses its input (for example two images of different bit counts given to composite) raises
Error naming the operation; a wrong shape, dtype or argument raises ValueError or TypeError.
"""

import numbers
import os
import threading

import numpy as np

from . import _core
from ._core import Cancelled, Error

__all__ = [
    "Cancelled", "Error", "Image", "Paletted", "batch", "combine", "composite", "invert",
    "load", "mirror", "rescale", "rescale_masked", "rotate", "rotate_180", "rotate_left",
    "rotate_right", "rotate_supersampled", "save", "set_threads",
]

_BLACK_WHITE = np.array([[0, 0, 0], [255, 255, 255]], dtype=np.uint8)


class Paletted:
    """A palette image: indices (H x W uint8, or bool for bilevel) into palette (N x 3 uint8,
    R, G, B). type is the store type, 0, 2 or 3; by default 0 for bool indices, 2 for at most 16
    entries and 3 for more. Results of palette images carry the type they were stored as, so a
    palette round trip keeps its type."""

    def __init__(self, indices, palette, type=None):
        if not isinstance(indices, np.ndarray) or indices.dtype not in (np.uint8, np.bool_):
            raise TypeError("Paletted indices must be a uint8 or bool numpy array")
        if indices.ndim != 2:
            raise ValueError(f"Paletted indices must be H x W, not shape {indices.shape}")
        palette = np.asarray(palette)
        if palette.dtype != np.uint8:
            raise TypeError(f"a palette must be uint8, not {palette.dtype}")
        if palette.ndim != 2 or palette.shape[1] != 3 or not 1 <= palette.shape[0] <= 256:
            raise ValueError(f"a palette is N x 3 (R, G, B) with 1 <= N <= 256, "
                             f"not shape {palette.shape}")
        entries = palette.shape[0]
        if type is None:
            type = 0 if indices.dtype == np.bool_ else 2 if entries <= 16 else 3
        limit = {0: 2, 2: 16, 3: 256}.get(type)
        if limit is None:
            raise ValueError(f"a Paletted type is 0, 2 or 3, not {type!r}")
        if entries > limit:
            raise ValueError(f"type {type} holds at most {limit} palette entries, not {entries}")
        if type == 0 and indices.size and int(indices.max()) >= entries:
            raise ValueError(f"palette index {int(indices.max())} is past the {entries} "
                             f"palette entries")
        self.indices = indices
        self.palette = palette
        self.type = type

    @property
    def shape(self):
        return self.indices.shape

    def __eq__(self, other):
        return (isinstance(other, Paletted) and self.type == other.type
                and np.array_equal(self.indices, other.indices)
                and np.array_equal(self.palette, other.palette))

    def __repr__(self):
        return (f"Paletted(type {self.type}, {self.indices.shape[1]} x {self.indices.shape[0]}, "
                f"{self.palette.shape[0]} colours)")


class Image:
    """What load returns: array (an ndarray or Paletted, as the table above), dpm (horizontal
    and vertical resolution in pixels per metre), type (the store type the file was read as:
    types 4, 6 and 7 come back as 24-bit colour arrays) and format ("BMP", "PNG" or "JPEG").
    Every function accepts an Image for its array; save keeps its resolution."""

    def __init__(self, array, dpm=(0, 0), type=None, format=None):
        self.array = array
        self.dpm = tuple(dpm)
        self.type = type
        self.format = format

    def __repr__(self):
        shape = "x".join(str(n) for n in self.array.shape)
        return f"<Image {self.format} type {self.type}, {shape}, dpm {self.dpm}>"


# ---- Arrays into store images and back ------------------------------------------------------

def _array_type(a, what):
    """The store type of a plain array, or TypeError/ValueError saying why it has none."""
    if a.dtype == np.bool_:
        if a.ndim == 2:
            return 0
        raise ValueError(f"{what}: a bool image is H x W, not shape {a.shape}")
    if a.dtype == np.uint8:
        kinds = {2: 5, 3: {3: 1, 4: 10}}
    elif a.dtype == np.uint16:
        kinds = {2: 9, 3: {3: 8}}
    else:
        raise TypeError(f"{what}: dtype {a.dtype} is not an image: use uint8, uint16 or bool")
    kind = kinds.get(a.ndim)
    if isinstance(kind, dict):
        kind = kind.get(a.shape[2])
    if kind is None:
        channels = "3 or 4" if a.dtype == np.uint8 else "3"
        raise ValueError(f"{what}: a {a.dtype} image is H x W or H x W x {channels}, "
                         f"not shape {a.shape}")
    return kind


def _order(order):
    if order not in ("rgb", "bgr"):
        raise ValueError(f'order must be "rgb" or "bgr", not {order!r}')
    return order


def _to_store(a, order, what="image"):
    dpm = (0, 0)
    if isinstance(a, Image):
        dpm = a.dpm
        a = a.array
    if isinstance(a, Paletted):
        return _core.from_array(a.indices, a.type, "rgb", a.palette, dpm)
    if not isinstance(a, np.ndarray):
        raise TypeError(f"{what} must be a numpy array, Paletted or Image, "
                        f"not {type(a).__name__}")
    if a.dtype.byteorder == (">" if np.little_endian else "<"):
        a = a.astype(a.dtype.newbyteorder("="))
    kind = _array_type(a, what)
    if 0 in a.shape[:2]:
        raise ValueError(f"{what}: an image needs at least one row and one column, "
                         f"not shape {a.shape}")
    return _core.from_array(a, kind, order, None, dpm)


def _from_store(store, order, paletted=False):
    """The array for a store image. A bilevel image comes back as bool (True white) when its
    palette is black and white, and as Paletted when it is another pair or paletted is set."""
    pixels = store.to_array(order)
    palette = store.palette()
    if store.type == 0 and not paletted and palette is not None:
        if np.array_equal(palette, _BLACK_WHITE):
            return pixels
        if np.array_equal(palette, _BLACK_WHITE[::-1]):
            return ~pixels
    if store.type in (0, 2, 3):
        return Paletted(pixels, palette, store.type)
    return pixels


def _is_paletted(a):
    return isinstance(a.array if isinstance(a, Image) else a, Paletted)


def _call_options(progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable as progress(start, end, current)")
    return progress, threading.current_thread() is threading.main_thread()


# ---- Arguments ------------------------------------------------------------------------------

def _integer(value, name, low=-2**31, high=2**31 - 1):
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be in {low}..{high}, not {value}")
    return int(value)


def _pair(value, name, low=-2**31):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a pair of whole numbers, not {value!r}") from None
    return _integer(first, name, low), _integer(second, name, low)


def _choice(value, name, choices):
    if value not in choices:
        listed = ", ".join(f'"{c}"' for c in choices)
        raise ValueError(f"{name} must be one of {listed}, not {value!r}")
    return choices.index(value)


def _samples(value, count, high, name):
    """A number (every sample) or a tuple of count samples, each 0..high."""
    if isinstance(value, (numbers.Integral, float)):
        return (_integer(value, name, 0, high),) * count
    try:
        values = tuple(value)
    except TypeError:
        raise TypeError(f"{name} must be a number or a tuple of {count}, not {value!r}") from None
    if len(values) != count:
        raise ValueError(f"{name} needs {count} values, not {len(values)}")
    return tuple(_integer(v, name, 0, high) for v in values)


def _colour(value, order, name):
    """R, G, B of a colour given in the array's channel order (a number: gray)."""
    r, g, b = _samples(value, 3, 255, name)
    return (b, g, r) if order == "bgr" else (r, g, b)


def _fill_value(store, value, order, name):
    """The store's pixel value for a fill: gray levels as numbers, colours as tuples in the
    array's order (a number sets every sample), palette images the nearest palette colour to
    an R, G, B tuple or gray number, bilevel arrays True (white) or False."""
    kind = store.type
    if kind == 5:
        return _integer(value, name, 0, 255)
    if kind == 9:
        return _integer(value, name, 0, 65535)
    if kind == 1:
        r, g, b = _colour(value, order, name)
        return b | g << 8 | r << 16
    if kind == 10:
        if not isinstance(value, (numbers.Integral, float)) and len(tuple(value)) == 3:
            value = (*tuple(value), 255)
        s = _samples(value, 4, 255, name)
        r, g, b = (s[2], s[1], s[0]) if order == "bgr" else s[:3]
        return b | g << 8 | r << 16 | s[3] << 24
    if kind == 8:
        s = _samples(value, 3, 65535, name)
        r, g, b = (s[2], s[1], s[0]) if order == "bgr" else s
        return b | g << 16 | r << 32
    # Palette types take a colour reference 0x00BBGGRR.
    if kind == 0 and isinstance(value, (bool, np.bool_)):
        value = 255 if value else 0
    elif kind == 0 and isinstance(value, numbers.Integral) and value in (0, 1):
        value = 255 * value
    r, g, b = _samples(value, 3, 255, name)
    return r | g << 8 | b << 16


# ---- Operations -----------------------------------------------------------------------------

def invert(a, pixels=False, *, order="rgb", progress=None):
    """The negative. Palette and bilevel images are inverted through their palette unless
    pixels is true, which complements the stored indices instead."""
    store = _to_store(a, _order(order))
    _core.invert(store, bool(pixels), *_call_options(progress))
    return _from_store(store, order, _is_paletted(a))


def composite(a, b, mode="and", *, order="rgb", progress=None):
    """a AND, OR or XOR b over the stored bytes; both images need the same bit count. The result
    has a's size; only the rows and columns b covers are combined."""
    operation = _choice(mode, "mode", ("and", "or", "xor"))
    target = _to_store(a, _order(order), "a")
    operand = _to_store(b, order, "b")
    _core.composite(target, operand, operation, *_call_options(progress))
    return _from_store(target, order, _is_paletted(a))


def combine(source, destination, mask=None, at=(0, 0), rect=None, *, order="rgb",
            progress=None):
    """A copy of destination with the rectangle rect (left, top, right, bottom; right and
    bottom excluded; None: all) of source placed at at=(x, y), clipped to both images. With a
    mask, each pixel is mixed by the mask's gray value at the source pixel's position."""
    position = _pair(at, "at")
    area = None
    if rect is not None:
        try:
            area = tuple(_integer(v, "rect") for v in rect)
        except TypeError:
            raise TypeError(f"rect must be (left, top, right, bottom), not {rect!r}") from None
        if len(area) != 4:
            raise ValueError(f"rect must be (left, top, right, bottom), not {rect!r}")
    src = _to_store(source, _order(order), "source")
    dst = _to_store(destination, order, "destination")
    mask_store = None if mask is None else _to_store(mask, order, "mask")
    _core.combine(src, mask_store, dst, position, area, *_call_options(progress))
    return _from_store(dst, order, _is_paletted(destination))


def mirror(a, axis="horizontal", *, order="rgb", progress=None):
    """Mirrored left to right ("horizontal"), top to bottom ("vertical") or both (a half
    turn)."""
    which = _choice(axis, "axis", ("horizontal", "vertical", "both"))
    store = _to_store(a, _order(order))
    _core.mirror(store, which, *_call_options(progress))
    return _from_store(store, order, _is_paletted(a))


def _turn(turn, a, order, progress):
    store = _to_store(a, _order(order))
    return _from_store(turn(store, *_call_options(progress)), order, _is_paletted(a))


def rotate_left(a, *, order="rgb", progress=None):
    """A quarter turn counter-clockwise (numpy.rot90(a))."""
    return _turn(_core.rotate_left, a, order, progress)


def rotate_right(a, *, order="rgb", progress=None):
    """A quarter turn clockwise (numpy.rot90(a, -1))."""
    return _turn(_core.rotate_right, a, order, progress)


def rotate_180(a, *, order="rgb", progress=None):
    """A half turn."""
    return _turn(_core.rotate_180, a, order, progress)


def rotate(a, angle, smooth=False, background=0, *, order="rgb", progress=None):
    """Turned by angle whole degrees, positive counter-clockwise, into an image sized for the
    turned picture. smooth samples bilinearly (colour and gray images; others nearest).
    background fills the uncovered area: a gray level for gray images, a colour tuple in the
    array's order for colour (a number sets every sample, alpha included; a colour tuple
    without alpha is opaque), an R, G, B tuple for palette images (the nearest entry is used),
    True or False for bilevel arrays."""
    degrees = _integer(angle, "angle")
    store = _to_store(a, _order(order))
    fill = _fill_value(store, background, order, "background")
    out = _core.rotate(store, degrees, bool(smooth), fill, *_call_options(progress))
    return _from_store(out, order, _is_paletted(a))


def rotate_supersampled(a, angle, grid=2, background=0, extend=False, *, order="rgb",
                        progress=None):
    """A 24-bit colour or 8-bit gray image turned by angle whole degrees, each pixel the mean of
    grid x grid samples. background: a colour tuple in the array's order (a number: gray) or a
    gray level; extend (colour only) fills the uncovered area from the nearest edge instead."""
    degrees = _integer(angle, "angle")
    factor = _integer(grid, "grid", 1)
    store = _to_store(a, _order(order))
    if extend:
        if store.type == 5:
            raise ValueError("extend is for colour images; a gray image takes a background level")
        fill = None
    elif store.type == 5:
        fill = _integer(background, "background", 0, 255)
    else:
        r, g, b = _colour(background, order, "background")
        fill = r | g << 8 | b << 16
    out = _core.rotate_supersampled(store, degrees, factor, fill, *_call_options(progress))
    return _from_store(out, order, _is_paletted(a))


def _size(size):
    width, height = _pair(size, "size", 1)
    return width, height


def rescale(a, size, *, order="rgb", progress=None):
    """Resampled to size=(width, height): area averages where an axis shrinks, linear
    interpolation where it grows, nearest rows for palette images."""
    width, height = _size(size)
    store = _to_store(a, _order(order))
    out = _core.rescale(store, width, height, *_call_options(progress))
    return _from_store(out, order, _is_paletted(a))


def rescale_masked(a, mask, size, *, order="rgb", progress=None):
    """A 24-bit colour image resampled to size=(width, height) under a gray mask (mask None:
    none): pixels masked 255 do not bleed into their neighbours."""
    width, height = _size(size)
    store = _to_store(a, _order(order))
    mask_store = None if mask is None else _to_store(mask, order, "mask")
    out = _core.rescale_masked(store, mask_store, width, height, *_call_options(progress))
    return _from_store(out, order, _is_paletted(a))


# ---- Files and settings ---------------------------------------------------------------------

def load(path, *, order="rgb"):
    """The image in a BMP, PNG or JPEG file (recognised by its contents) as an Image."""
    store, format_name = _core.load(os.fspath(path))
    return Image(_from_store(store, _order(order)), store.dpm, store.type, format_name)


def save(path, a, *, order="rgb", format=None, quality=90, dpm=None):
    """Writes a to path as BMP, PNG or JPEG (by format, else the extension), through a temporary
    file renamed into place. The resolution is dpm, else an Image's own, else none."""
    if dpm is not None:
        a = Image(a.array if isinstance(a, Image) else a, _pair(dpm, "dpm", 0))
    store = _to_store(a, _order(order))
    _core.save(store, os.fspath(path), format or "", _integer(quality, "quality", 1, 100))


def set_threads(n):
    """Lets each operation use up to n threads (the VIVI_THREADS environment variable, which
    the library reads at each call). The output bytes are the same for every n. Call it before
    starting threads of your own: the environment is shared by the whole process."""
    os.environ["VIVI_THREADS"] = str(_integer(n, "threads", 1, 4096))


from ._batch import BatchResult, batch  # noqa: E402  (_batch imports nothing from here)
