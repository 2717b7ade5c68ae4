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

Every function takes an array (or anything numpy.asarray turns into one without a copy: a
Pillow image, a memoryview), a Paletted or an Image, and returns the same kind: an array for an
array, an Image (with its dpm) for an Image. Inputs are never changed.

Results are views of the image's own memory where its layout allows one (uint8 gray, palette
indices and colour; R, G, B, A only as order="bgr"): rows bottom-up, so a negative row stride,
and for R, G, B a negative channel stride. They are ordinary writable arrays; code that needs C
order calls numpy.ascontiguousarray(result). A view handed back to a function is used without
a copy. 16-bit, bilevel and 4-bit results are copied out.

progress=f calls f(start, end, current) as the work advances (0 to 100); a truthy result cancels
the call, which raises Cancelled. Ctrl-C cancels a running call in the main thread the same way;
the KeyboardInterrupt then propagates. Calls release the GIL. An operation that refuses its
input (two images of different bit counts given to composite) raises Error naming the
operation; a wrong shape, dtype or argument raises ValueError or TypeError, as does a result
larger than the limit (set_limit).
"""

import numbers as _numbers
import os as _os

import numpy as _np

from . import _core
from ._core import Cancelled, Error

__version__ = _core.__version__

Error.__doc__ = """An operation refused its input (the message names the operation and the image,
e.g. composite of two images of different bit counts), or a file could not be read or written."""
Cancelled.__doc__ = """The call was cancelled by its progress callable (a truthy answer)."""

__all__ = [
    "Cancelled", "Error", "Image", "Paletted", "__version__", "available_cpus", "batch",
    "combine", "composite", "deskew", "find_skew", "get_limit", "get_threads", "invert", "load",
    "mirror", "rescale",
    "rescale_masked", "rotate", "rotate_180", "rotate_left", "rotate_right",
    "rotate_supersampled", "save", "set_limit", "set_memory_keep", "set_threads",
    "get_memory_keep",
]

_BLACK_WHITE = _np.array([[0, 0, 0], [255, 255, 255]], dtype=_np.uint8)
_TYPE_OF_DTYPE = {"bool": "bool", "uint8": "uint8", "uint16": "uint16"}


class Paletted:
    """A palette image: indices (H x W uint8, or bool for bilevel) into palette (N x 3 uint8,
    R, G, B). type is the store type, 0, 2 or 3; by default 0 for bool indices, 2 for at most 16
    entries and 3 for more. Results of palette images carry the type they were stored as, so a
    palette round trip keeps its type."""

    def __init__(self, indices, palette, type=None):
        if not isinstance(indices, _np.ndarray) or indices.dtype not in (_np.uint8, _np.bool_):
            raise TypeError("Paletted indices must be a uint8 or bool numpy array")
        if indices.ndim != 2:
            raise ValueError(f"Paletted indices must be H x W, not shape {indices.shape}")
        palette = _np.asarray(palette)
        if palette.dtype != _np.uint8:
            raise TypeError(f"a palette must be uint8, not {palette.dtype}")
        if palette.ndim != 2 or palette.shape[1] != 3 or not 1 <= palette.shape[0] <= 256:
            raise ValueError(f"a palette is N x 3 (R, G, B) with 1 <= N <= 256, "
                             f"not shape {palette.shape}")
        entries = palette.shape[0]
        if type is None:
            type = 0 if indices.dtype == _np.bool_ else 2 if entries <= 16 else 3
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
                and _np.array_equal(self.indices, other.indices)
                and _np.array_equal(self.palette, other.palette))

    def __repr__(self):
        return (f"Paletted(type {self.type}, {self.indices.shape[1]} x {self.indices.shape[0]}, "
                f"{self.palette.shape[0]} colours)")


class Image:
    """An image with its resolution: what load returns, and what every function returns for an
    Image argument.

    array   an ndarray or Paletted, as the table in the module's help
    dpm     (horizontal, vertical) resolution in pixels per metre, (0, 0) when not given
    type    the store type (load: the type the file was read as; types 4, 6 and 7 come back as
            24-bit colour arrays), or None
    format  "BMP", "PNG" or "JPEG" for a loaded file, else None

    numpy.asarray(image) gives the array (a Paletted's indices)."""

    def __init__(self, array, dpm=(0, 0), type=None, format=None):
        self.array = array
        self.dpm = tuple(dpm)
        self.type = type
        self.format = format

    @property
    def width(self):
        return self.array.shape[1]

    @property
    def height(self):
        return self.array.shape[0]

    def __array__(self, dtype=None, copy=None):
        a = self.array.indices if isinstance(self.array, Paletted) else self.array
        if dtype is not None and a.dtype != dtype:
            return a.astype(dtype)
        return a.copy() if copy else a

    def __repr__(self):
        parts = [self.format] if self.format else []
        if self.type is not None:
            parts.append(f"type {self.type} ({_core.type_name(self.type)})")
        parts.append(f"{self.width} x {self.height} pixels")
        dpm_x, dpm_y = self.dpm
        if dpm_x > 0 or dpm_y > 0:
            parts.append(f"{dpm_x} x {dpm_y} pixels per metre "
                         f"({dpm_x * 0.0254:.1f} x {dpm_y * 0.0254:.1f} dpi)")
        else:
            parts.append("resolution not given")
        return f"<riduviz.Image {', '.join(parts)}>"


# ---- Arrays into store images and back ------------------------------------------------------

def _as_array(a, what):
    """An ndarray for anything numpy takes without a copy (array interface or buffer)."""
    if (hasattr(a, "__array_interface__") or hasattr(a, "__array_struct__")
            or hasattr(a, "__array__")):
        return _np.asarray(a)
    try:
        memoryview(a).release()
    except TypeError:
        raise TypeError(f"{what} must be a numpy array (or a Pillow image, a memoryview: "
                        f"anything numpy.asarray takes without a copy), a Paletted or an "
                        f"Image, not {type(a).__name__}") from None
    return _np.asarray(a)


# Operations that treat the three colour channels alike (and keep alpha the fourth) give the
# same bytes whichever channel the store takes for blue. For them an array goes into the store
# as it lies, as if B, G, R whatever its order (one memcpy a row instead of a byte shuffle), and
# the result is viewed back the same way.
_AS_IS = "bgr"


def _image_of(a, order, what, copy=False, flipped=False):
    """(store, like): the store image for an argument, copied when copy is set (the operation
    changes it) or when it is not a whole view of one; like is the argument's Image (None for
    arrays), for the result to follow. flipped (not for Paletted): a new image of the rows last
    to first."""
    if type(a) is _np.ndarray:
        return _core.image_for(a, order, what, copy, (0, 0), flipped), None
    like = None
    dpm = (0, 0)
    if isinstance(a, Image):
        like, dpm = a, a.dpm
        a = a.array
    if isinstance(a, Paletted):
        store = _core.from_array(a.indices, a.type, "rgb", a.palette, dpm, what)
    else:
        if not isinstance(a, _np.ndarray):
            a = _as_array(a, what)
        store = _core.image_for(a, order, what, copy or dpm != (0, 0), dpm, flipped)
    return store, like


def _result(store, order, like, paletted=False):
    """The result for a store image, of the argument's kind. A bilevel image comes back as bool
    (True white) when its palette is black and white, and as Paletted when it is another pair
    or the argument was Paletted."""
    kind = store.type
    if kind in (0, 2, 3):
        pixels = store.to_array(order)
        palette = store.palette()
        paletted = paletted or (like is not None and isinstance(like.array, Paletted))
        if kind == 0 and not paletted and _np.array_equal(palette, _BLACK_WHITE):
            out = pixels
        elif kind == 0 and not paletted and _np.array_equal(palette, _BLACK_WHITE[::-1]):
            out = ~pixels
        else:
            out = Paletted(pixels, palette, kind)
    else:
        out = store.to_array(order)
    if like is None:
        return out
    # The library keeps (or, for quarter turns, swaps) the resolution where it makes the
    # result itself; elsewhere the argument's is kept.
    dpm = store.dpm if store.dpm != (0, 0) else like.dpm
    return Image(out, dpm, kind)


def _is_paletted(a):
    return isinstance(a.array if isinstance(a, Image) else a, Paletted)


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable as progress(start, end, current)")
    return progress


# ---- Arguments ------------------------------------------------------------------------------

def _integer(value, name, low=-2**31, high=2**31 - 1):
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if not isinstance(value, _numbers.Integral) or isinstance(value, bool):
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


def _hex_colour(value, name):
    """R, G, B (and A when given) of "#RRGGBB" or "#RRGGBBAA"."""
    text = value[1:] if value.startswith("#") else None
    if text is None or len(text) not in (6, 8):
        raise ValueError(f'{name} as a string is "#RRGGBB" (or "#RRGGBBAA"), not {value!r}')
    try:
        return tuple(int(text[i:i + 2], 16) for i in range(0, len(text), 2))
    except ValueError:
        raise ValueError(f'{name} as a string is "#RRGGBB" (or "#RRGGBBAA"), '
                         f'not {value!r}') from None


def _samples(value, count, high, name):
    """A number (every sample) or a tuple of count samples, each 0..high."""
    if isinstance(value, (_numbers.Integral, float)) and not isinstance(value, bool):
        return (_integer(value, name, 0, high),) * count
    try:
        values = tuple(value)
    except TypeError:
        raise TypeError(f"{name} must be a number, a tuple of {count} or a \"#RRGGBB\" string, "
                        f"not {value!r}") from None
    if len(values) != count:
        raise ValueError(f"{name} needs {count} values, not {len(values)}")
    return tuple(_integer(v, name, 0, high) for v in values)


def _gray_of(rgb):
    """The store's gray of an R, G, B colour."""
    r, g, b = rgb
    return (299 * r + 587 * g + 114 * b + 500) // 1000


def _colour(value, order, name, count=3, high=255):
    """R, G, B (count 4: and A) of a colour given as a tuple in the array's channel order, a
    number (every sample) or a "#RRGGBB" string (always R, G, B; 16-bit samples x 257)."""
    if isinstance(value, str):
        samples = _hex_colour(value, name)
        if len(samples) == 3 and count == 4:
            samples += (255,)
        if len(samples) != count:
            raise ValueError(f'{name} for this image is "#RRGGBB", not {value!r}')
        scale = 257 if high == 65535 else 1
        return tuple(s * scale for s in samples)
    samples = _samples(value, count, high, name)
    if order == "bgr":
        samples = (samples[2], samples[1], samples[0], *samples[3:])
    return samples


def _level(value, name, high):
    """A gray level: a number, or a "#RRGGBB" string as its gray."""
    if isinstance(value, str):
        gray = _gray_of(_hex_colour(value, name)[:3])
        return gray * 257 if high == 65535 else gray
    return _integer(value, name, 0, high)


def _fill_value(store, value, order, name):
    """The store's pixel value for a fill: gray levels as numbers, colours as tuples in the
    array's order or "#RRGGBB" strings (a number sets every sample), palette images the nearest
    palette colour to an R, G, B tuple, string or gray number, bilevel images True (white) or
    False."""
    kind = store.type
    if kind == 5:
        return _level(value, name, 255)
    if kind == 9:
        return _level(value, name, 65535)
    if kind == 1:
        r, g, b = _colour(value, order, name)
        return b | g << 8 | r << 16
    if kind == 10:
        if (not isinstance(value, (_numbers.Integral, float, str))
                and len(tuple(value)) == 3):
            value = (*tuple(value), 255)
        r, g, b, a = _colour(value, order, name, 4)
        return b | g << 8 | r << 16 | a << 24
    if kind == 8:
        r, g, b = _colour(value, order, name, 3, 65535)
        return b | g << 16 | r << 32
    # Palette types take a colour reference 0x00BBGGRR.
    if kind == 0 and isinstance(value, (bool, _np.bool_)):
        value = 255 if value else 0
    elif kind == 0 and isinstance(value, _numbers.Integral) and value in (0, 1):
        value = 255 * value
    r, g, b = _colour(value, "rgb", name)
    return r | g << 8 | b << 16


# ---- Operations -----------------------------------------------------------------------------

def invert(a, pixels=False, *, order="rgb", progress=None):
    """The negative of an image.

    a: any image (see the module's help); palette and bilevel images are inverted through
    their palette unless pixels is true, which complements the stored indices instead.
    Returns the same kind as a: for uint8 255 - a, for uint16 65535 - a, for bool ~a."""
    if type(a) is _np.ndarray:
        _order(order)
        store = _core.invert_array(a, _AS_IS, bool(pixels), _progress(progress))
        if store is not None:
            return _result(store, _AS_IS, None)
    store, like = _image_of(a, order, "a", True)
    _core.invert(store, bool(pixels), _progress(progress))
    return _result(store, order, like, _is_paletted(a))


def composite(a, b, mode="and", *, order="rgb", progress=None):
    """a AND, OR or XOR b over the stored bytes (mode "and", "or" or "xor"); both images need
    the same bit count (any of the module's array kinds). The result has a's size and kind;
    only the rows and columns b covers are combined."""
    operation = _choice(mode, "mode", ("and", "or", "xor"))
    if type(a) is _np.ndarray and type(b) is _np.ndarray:
        _order(order)
        store = _core.composite_arrays(a, b, operation, _AS_IS, _progress(progress))
        if store is not None:
            return _result(store, _AS_IS, None)
    target, like = _image_of(a, order, "a", True)
    operand, _ = _image_of(b, order, "b")
    _core.composite(target, operand, operation, _progress(progress))
    return _result(target, order, like, _is_paletted(a))


def combine(source, destination, mask=None, at=(0, 0), rect=None, *, order="rgb",
            progress=None):
    """A copy of destination with the rectangle rect (left, top, right, bottom; right and
    bottom excluded; None: all) of source placed at at=(x, y), clipped to both images. With a
    mask (an image, usually uint8 gray), each pixel is mixed by the mask's gray value at the
    source pixel's position. Returns the kind of destination."""
    position = _pair(at, "at")
    area = None
    if rect is not None:
        try:
            area = tuple(_integer(v, "rect") for v in rect)
        except TypeError:
            raise TypeError(f"rect must be (left, top, right, bottom), not {rect!r}") from None
        if len(area) != 4:
            raise ValueError(f"rect must be (left, top, right, bottom), not {rect!r}")
    if (type(source) is _np.ndarray and type(destination) is _np.ndarray
            and (mask is None or type(mask) is _np.ndarray)):
        # Source and destination go in as they lie; a mask is read for its gray values, in
        # its true channel order.
        out = _core.combine_arrays(source, mask, destination, position, area, _order(order),
                                   _progress(progress))
        if out is not None:
            return _result(out, _AS_IS, None)
    src, _ = _image_of(source, order, "source")
    dst, like = _image_of(destination, order, "destination", True)
    # A mask is read for its gray values: its colours in their true order.
    mask_store = None if mask is None else _image_of(mask, order, "mask")[0]
    _core.combine(src, mask_store, dst, position, area, _progress(progress))
    return _result(dst, order, like, _is_paletted(destination))


def mirror(a, axis="horizontal", *, order="rgb", progress=None):
    """Mirrored left to right ("horizontal", numpy.fliplr), top to bottom ("vertical",
    numpy.flipud) or both (a half turn). Returns the same kind as a."""
    which = _choice(axis, "axis", ("horizontal", "vertical", "both"))
    if which == 1 and progress is None and not _is_paletted(a):
        # Rows are copied in bottom row first anyway: copied top row first, they are the mirror.
        _order(order)
        store, like = _image_of(a, _AS_IS, "a", True, flipped=True)
        return _result(store, _AS_IS, like)
    store, like = _image_of(a, order, "a", True)
    _core.mirror(store, which, _progress(progress))
    return _result(store, order, like, _is_paletted(a))


def _turn(turn, a, order, progress):
    store, like = _image_of(a, order, "a")
    return _result(turn(store, _progress(progress)), order, like, _is_paletted(a))


def rotate_left(a, *, order="rgb", progress=None):
    """A quarter turn counter-clockwise (numpy.rot90(a)). Returns the same kind as a."""
    return _turn(_core.rotate_left, a, order, progress)


def rotate_right(a, *, order="rgb", progress=None):
    """A quarter turn clockwise (numpy.rot90(a, -1)). Returns the same kind as a."""
    return _turn(_core.rotate_right, a, order, progress)


def rotate_180(a, *, order="rgb", progress=None):
    """A half turn (numpy.rot90(a, 2)). Returns the same kind as a."""
    return _turn(_core.rotate_180, a, order, progress)


# ViviTurnImage's sampling and flags (vivi_turn.h).
_NEAREST, _BILINEAR, _SUPERSAMPLED = 0, 1, 2
_EXPORT_EDGE, _EXTEND = 1, 4
_THRESHOLD = 128  # a bilevel image sampled through gray: a turned gray of 128 and more is white


def _degrees(angle, name="angle"):
    """The library's degrees of an angle argument: any finite real number."""
    if isinstance(angle, bool) or not isinstance(angle, _numbers.Real):
        raise TypeError(f"{name} must be a number of degrees, not {angle!r}")
    try:
        degrees = float(angle)
    except OverflowError:
        degrees = float("inf")
    if not _np.isfinite(degrees):
        raise ValueError(f"{name} must be a finite number of degrees, not {angle!r}")
    return degrees


def _is_quarter(degrees):
    return degrees % 90.0 == 0.0


def rotate(a, angle, smooth=False, background=0, *, export_edge=False, order="rgb",
           progress=None):
    """Turned by angle degrees (any finite number, 30.5 as well as 30), positive
    counter-clockwise, into an image sized for the turned picture.

    smooth: sample bilinearly, the picture's edge blending into the background (alpha toward
    transparency); bilevel images are sampled through gray and thresholded back at 128, palette
    images are sampled nearest so that they keep their palette. Every array kind is taken and
    comes back as the same kind.
    background: fills the uncovered area: a gray level for gray images; for colour a tuple in
    the array's order, a "#RRGGBB" string or a number for every sample; an R, G, B tuple or
    "#RRGGBB" for palette images (the nearest entry is used); True or False for bilevel arrays.
    Images with alpha are transparent there whatever the background's alpha (unless
    export_edge).
    Multiples of 90 degrees are exact quarter and half turns (numpy.rot90).
    export_edge: the library's exported RotateImage for whole degrees, byte for byte: its
    bilinear edge fades toward white, and multiples of 90 go through the general turn (whose
    centre rule shifts them by up to two rows).
    Returns the same kind as a."""
    degrees = _degrees(angle)
    store, like = _image_of(a, order, "a")
    fill = _fill_value(store, background, order, "background")
    palette = store.type in (2, 3)
    sampling = _BILINEAR if smooth and not palette else _NEAREST
    # Nearest turns take the exports' geometry; multiples of 90 are exact unless the exports'
    # bytes are asked for.
    exact = _is_quarter(degrees) and not export_edge
    flags = 0 if exact or (sampling == _BILINEAR and not export_edge) else _EXPORT_EDGE
    out = _core.rotate(store, degrees, sampling, 1, fill, flags, _THRESHOLD, _progress(progress))
    return _result(out, order, like, _is_paletted(a))


def rotate_supersampled(a, angle, grid=2, background=0, extend=False, *, export_edge=False,
                        order="rgb", progress=None):
    """Turned by angle degrees (any finite number), each pixel the mean of grid x grid samples
    (grid 1..256), on every array kind: palette images are sampled through their colours and
    come back as uint8 H x W x 3 colour, bilevel images through gray and back to bool
    (thresholded at 128), the others keep their kind (alpha is mixed with the colour).

    background: as rotate's (a colour tuple in the array's order, a "#RRGGBB" string, a number;
    for palette images an R, G, B colour); images with alpha are transparent outside the picture.
    extend: fill the uncovered area from the nearest edge pixel instead (no border at all).
    Multiples of 90 degrees are exact quarter and half turns; export_edge=True gives the
    library's exported supersampled turns for whole degrees, byte for byte (multiples of 90
    sampled like any other angle). Returns the same kind as a (palette images: colour)."""
    degrees = _degrees(angle)
    factor = _integer(grid, "grid", 1, 256)
    store, like = _image_of(a, order, "a")
    fill = _fill_value(store, background, order, "background")
    flags = (_EXTEND if extend else 0) | (_EXPORT_EDGE if export_edge else 0)
    out = _core.rotate(store, degrees, _SUPERSAMPLED, factor, fill, flags, _THRESHOLD,
                       _progress(progress))
    return _result(out, order, like, _is_paletted(a))


def _skew_range(value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Real) or not 0 < value <= 30:
        raise ValueError(f"range must be a number of degrees above 0 and at most 30, "
                         f"not {value!r}")
    return float(value)


def find_skew(a, range=5.0, *, order="rgb", progress=None):
    """The skew of a scanned page: (angle, confidence).

    angle: the degrees by which the page's lines of text, rules and tables are turned from the
    horizontal, within -range..range (0 < range <= 30), positive counter-clockwise as rotate
    turns, so rotate(a, -angle) straightens the page; found to about 0.01 degree on text.
    confidence: 0..1, how clearly one angle stands out: about 0.5 and more on pages of text or
    tables, below 0.2 on a page without lines (blank, a photograph), where the angle is only a
    guess (0 on a page without ink).
    Every array kind is taken (colour and palette through their gray levels; ink is the darker
    of the two classes of gray levels, or the lighter on a page printed light on dark)."""
    degrees = _skew_range(range)
    store, _ = _image_of(a, order, "a")
    angle, confidence = _core.find_skew(store, degrees, _progress(progress))
    return float(angle), float(confidence)


def _stage(progress, low, high):
    """A progress callable for one step of a call made of two: its 0..100 reported as
    low..high of the whole."""
    if progress is None:
        return None
    return lambda start, end, current: progress(0, 100, low + (high - low) * current // 100)


# Below this confidence deskew leaves the page as it is (unless force).
_LEAST_CONFIDENCE = 0.2


def deskew(a, range=5.0, grid=3, background=None, extend=False, *, force=False, order="rgb",
           progress=None):
    """The page straightened: its skew found (find_skew, within -range..range degrees) and the
    image turned by -angle, supersampled with grid x grid samples a pixel (rotate_supersampled),
    into an image sized for the turned picture.

    background: the fill of the uncovered corners, default white (True for bool, 255, 65535,
    "#FFFFFF"; transparent with alpha); or extend=True to fill them from the nearest edge.
    The result keeps a's kind: bool stays bool (the page is sampled through gray and
    thresholded back at 128), gray stays gray, and palette images keep their palette (sampled
    nearest, as rotate).
    When the confidence is below 0.2 (a page without lines of text) the image comes back
    unturned (a copy, of the same kind) unless force=True. Call find_skew for the angle itself."""
    degrees = _skew_range(range)
    factor = _integer(grid, "grid", 1, 256)
    if extend and background is not None:
        raise ValueError("give background or extend=True, not both")
    progress = _progress(progress)
    store, like = _image_of(a, order, "a")
    angle, confidence = _core.find_skew(store, degrees, _stage(progress, 0, 30))
    if confidence < _LEAST_CONFIDENCE and not force:
        if progress is not None:
            progress(0, 100, 100)
        return _result(_core.copy(store), order, like, _is_paletted(a))
    if background is None:
        background = "#FFFFFF" if store.type != 0 else True
    fill = _fill_value(store, background, order, "background")
    # Palette images keep their palette: sampled nearest.
    sampling = _NEAREST if store.type in (2, 3) else _SUPERSAMPLED
    out = _core.rotate(store, -angle, sampling, factor, fill, _EXTEND if extend else 0,
                       _THRESHOLD, _stage(progress, 30, 100))
    return _result(out, order, like, _is_paletted(a))


def _shape_of(a):
    a = a.array if isinstance(a, Image) else a
    if isinstance(a, Paletted):
        return a.shape
    return (a if hasattr(a, "shape") else _np.asarray(a)).shape


def _size(a, size, scale):
    """The new (width, height) from size=(width, height) (one of them None: kept in
    proportion) or scale=factor (or (x factor, y factor))."""
    if (size is None) == (scale is None):
        raise TypeError("give the new size as size=(width, height) or scale=factor, one of them")
    shape = _shape_of(a)
    height, width = shape[0], shape[1]

    def scaled(length, factor):
        return max(1, min(2_000_000_000, int(_np.floor(length * factor + 0.5))))

    if scale is not None:
        try:
            sx, sy = scale
        except TypeError:
            sx = sy = scale
        for factor in (sx, sy):
            if (not isinstance(factor, _numbers.Real) or isinstance(factor, bool)
                    or not factor > 0 or factor == float("inf")):
                raise ValueError(f"scale must be a number above 0, not {scale!r}")
        return scaled(width, sx), scaled(height, sy)
    try:
        new_width, new_height = size
    except (TypeError, ValueError):
        raise TypeError(f"size must be (width, height), not {size!r}") from None
    if new_width is None and new_height is None:
        raise ValueError("size needs a width or a height")
    if new_width is None:
        new_height = _integer(new_height, "size", 1)
        return scaled(width, new_height / height), new_height
    new_width = _integer(new_width, "size", 1)
    if new_height is None:
        return new_width, scaled(height, new_width / width)
    return new_width, _integer(new_height, "size", 1)


def rescale(a, size=None, *, scale=None, order="rgb", progress=None):
    """Resampled to size=(width, height), or by scale=factor (rounded, at least a pixel): area
    averages where an axis shrinks, linear interpolation where it grows, nearest rows for
    palette images. size=(320, None) or (None, 240) keeps the proportions. Returns the same
    kind as a."""
    width, height = _size(a, size, scale)
    if type(a) is _np.ndarray:
        _order(order)
        out = _core.rescale_array(a, width, height, _AS_IS, _progress(progress))
        if out is not None:
            return _result(out, _AS_IS, None)
    store, like = _image_of(a, order, "a")
    out = _core.rescale(store, width, height, _progress(progress))
    return _result(out, order, like, _is_paletted(a))


def rescale_masked(a, mask, size=None, *, scale=None, order="rgb", progress=None):
    """A uint8 colour image (H x W x 3) resampled to size=(width, height) (or by scale, as
    rescale) under a uint8 gray mask of at least its size (None: none): pixels masked 255 do
    not bleed into their neighbours. Returns the same kind as a."""
    width, height = _size(a, size, scale)
    store, like = _image_of(a, order, "a")
    mask_store = None if mask is None else _image_of(mask, order, "mask")[0]
    out = _core.rescale_masked(store, mask_store, width, height, _progress(progress))
    return _result(out, order, like, _is_paletted(a))


# ---- Files and settings ---------------------------------------------------------------------

_FORMATS = {".bmp": "bmp", ".dib": "bmp", ".png": "png", ".jpg": "jpeg", ".jpeg": "jpeg",
            ".jpe": "jpeg", ".jfif": "jpeg", ".tif": "tiff", ".tiff": "tiff", ".webp": "webp"}
_FORMAT_NAMES = {"bmp": "bmp", "png": "png", "jpeg": "jpeg", "jpg": "jpeg", "tiff": "tiff",
                 "tif": "tiff", "webp": "webp"}


def load(path, *, order="rgb"):
    """The image in a BMP, PNG, JPEG, TIFF or WebP file (recognised by its contents, its EXIF
    orientation applied) as an Image; its array is a view of the loaded image where the layout
    allows (see the module's help)."""
    store, format_name = _core.load(_os.fspath(path))
    return Image(_result(store, _order(order), None), store.dpm, store.type, format_name)


def _order(order):
    if order not in ("rgb", "bgr"):
        raise ValueError(f'order must be "rgb" or "bgr", not {order!r}')
    return order


def _save_format(path, format):
    if format is not None:
        name = str(format).lower()
        if name not in _FORMAT_NAMES:
            raise ValueError(f'unknown format {format!r}: "bmp", "png", "jpeg", "tiff" or "webp"')
        return _FORMAT_NAMES[name]
    extension = _os.path.splitext(path)[1].lower()
    if extension not in _FORMATS:
        raise ValueError(f"{path}: unknown file extension {extension!r}: use .bmp, .png, .jpg, "
                         f".tif or .webp, or give format=\"png\" (or \"bmp\", \"jpeg\", "
                         f"\"tiff\", \"webp\")")
    return _FORMATS[extension]


def save(path, a, *, order="rgb", format=None, quality=90, dpm=None):
    """Writes the image a to path as BMP, PNG, JPEG, TIFF or WebP (by format, else the
    extension), through a temporary file renamed into place. Every array kind goes to every
    format: where a format cannot hold it (JPEG and BMP: alpha, 16-bit samples), alpha is
    flattened onto white and 16-bit samples are rounded to 8. The resolution is dpm, else an
    Image's own, else none. quality: JPEG and lossy WebP, 1..100."""
    path = _os.fspath(path)
    chosen = _save_format(path, format)
    quality = _integer(quality, "quality", 1, 100)
    if dpm is not None:
        dpm = _pair(dpm, "dpm", 0)
    elif isinstance(a, Image):
        dpm = a.dpm
    else:
        dpm = (0, 0)
    store, _ = _image_of(a.array if isinstance(a, Image) else a, _order(order), "a")
    _core.save(store, path, chosen, quality, dpm)


def set_threads(n):
    """Lets each operation (and the module's copies between arrays and images) use up to n
    threads; 0 means every CPU the process may use, the default. The output bytes are the same
    for every n. Returns the number now in effect (at most 64). The setting is the library's
    own (never the environment): it may be changed at any time from any thread, and a call
    already running keeps the count it started with."""
    n = _integer(n, "threads", 0, 4096)
    return _core.set_threads(n)


def get_threads():
    """The number of threads an operation may use now."""
    return _core.get_threads()


def available_cpus():
    """The CPUs this process may run on (its affinity, within a CPU quota where one is set)."""
    return _core.available_cpus()


def set_limit(nbytes):
    """Sets the size limit, in bytes of stored rows, of every image the module makes: each
    result (checked before the operation runs), each copy of an argument and each loaded file.
    The default is the vivi tool's (1 GiB, or VIVI_LIMIT when set). A call over it raises
    ValueError naming the size."""
    _core.set_limit(_integer(nbytes, "limit", 1, 2**63 - 1))


def get_limit():
    """The size limit in bytes of stored rows that every image the module makes must keep to
    (set_limit)."""
    return _core.get_limit()


def set_memory_keep(nbytes):
    """Sets how much memory of freed large images (2 MiB and more, at most four) the module
    keeps for the next image of the same size, 256 MiB by default: a loop over images of one
    size then makes its results without the system clearing fresh pages for each, which costs
    more than a simple operation on a large image. 0 keeps none and gives back what is kept."""
    _core.set_memory_keep(_integer(nbytes, "keep", 0, 2**63 - 1))


def get_memory_keep():
    """The bytes of freed image memory the module may keep (set_memory_keep)."""
    return _core.get_memory_keep()


# Every CPU the process may use, as cv2 does, unless the environment asked for a count.
if "VIVI_THREADS" not in _os.environ:
    _core.set_threads(0)

from ._batch import BatchResult, batch  # noqa: E402  (_batch imports nothing from here)
