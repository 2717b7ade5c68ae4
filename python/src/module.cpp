// riduviz._core: store images made from numpy arrays (or taken as they are, when an array is a
// view of one), the operations of libvivi run on them with the GIL released (for the row by
// row operations, band by band as the rows are copied in), results handed back as views of the
// images' own rows, and the tool's file loading and saving. The public Python API (argument
// checks, keyword arguments) lives in riduviz/__init__.py over this module.
//
// Progress and cancellation: the library's callback is a plain function, so the state of the
// running call lives in a thread-local record. A report takes the GIL only when there is
// something to do with it: a Python progress callable to call, or pending signals to run (the
// main thread only, where Ctrl-C arrives). A truthy result from the callable, an exception from
// it or from a signal handler cancels the operation; the call then raises riduviz.Cancelled or
// that exception.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "arrays.h"
#include "common/placement.h"
#include "common/simd.h"
#include "lanes.h"
#include "lib/errors.h"
#include "lib/formats.h"
#include "lib/image_types.h"
#include "lib/size_limit.h"
#include "shuffle_rows.h"
#include "vivi.h"
#include "vivi_settings.h"
#include "vivi_skew.h"
#include "vivi_turn.h"

namespace py = pybind11;

namespace riduviz {
namespace {

// Raised as riduviz.Error and riduviz.Cancelled.
class OperationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Registered in Bind with Exception as its Python base, where OperationError gets RuntimeError, so
// "except riduviz.Error" does not swallow a cancelled call.
class CancelledError : public std::runtime_error {
  public:
    CancelledError() : std::runtime_error("cancelled") {}
};

// One store image, owned by its Python object; the arrays viewing its rows keep that object
// alive. An export holds use while it runs, so that two threads handed views of one image run
// their exports on it one after the other (an image is used by one thread at a time).
struct Store {
    vivi::tool::ImagePtr image = vivi::tool::NewImage();
    std::mutex use;

    // The first stored row, worked out (GetZelInfo refreshes the block's header, a write) the
    // first time the image is viewed: that is when its call hands it to Python, before any other
    // thread can reach it, so that later views only read while an export may be running on it.
    // The block never moves: the operations change an image of this module in place or make a
    // new one.
    uint8_t* Base() {
        if (!base) base = StoredBase(*image);
        return base;
    }

  private:
    uint8_t* base = nullptr;
};

// Shared by __repr__ and by Run's refusal message. Width comes first here, the reverse of the
// (height, width) order of the numpy shapes.
std::string Describe(const PRuda& image) {
    const int type = image.GetImageType();
    return "type " + std::to_string(type) + " (" + vivi::tool::TypeName(type) + "), " +
           std::to_string(image.GetImageWidth()) + " x " + std::to_string(image.GetImageHeight());
}

// ---- The size limit --------------------------------------------------------------------------
// The largest image the module makes, in bytes of stored rows: the tool's limit (1 GiB, or
// VIVI_LIMIT when it parses), settable with riduviz.set_limit. It is handed to the decoders too.

std::atomic<uint64_t> gLimit{0};

uint64_t Limit() {
    if (const uint64_t set = gLimit.load()) return set;
    uint64_t initial = vivi::tool::kDefaultImageByteLimit;
    if (const char* text = std::getenv("VIVI_LIMIT")) {
        if (const auto bytes = vivi::tool::ParseByteCount(text)) initial = *bytes;
    }
    uint64_t expected = 0;
    gLimit.compare_exchange_strong(expected, initial);
    vivi::tool::SetImageByteLimit(gLimit.load());
    return gLimit.load();
}

void SetLimit(uint64_t bytes) {
    if (bytes == 0) throw py::value_error("the limit must be at least 1 byte");
    gLimit = bytes;
    vivi::tool::SetImageByteLimit(bytes);
}

const char* const kRaise = " (raise it with riduviz.set_limit)";

// Refuses, before anything is allocated, an image of this size that no store can hold or that
// exceeds the limit. about: the size is a bound (turns), not the exact one.
void CheckImage(const std::string& what, int64_t width, int64_t height, int type,
                bool about = false) {
    for (const auto& [name, value] : {std::pair<const char*, int64_t>{"width", width},
                                      std::pair<const char*, int64_t>{"height", height}}) {
        if (value > INT32_MAX) {
            throw py::value_error(what + ": " + (about ? "a result " : "") + name + " of " +
                                  std::to_string(value) +
                                  " pixels is more than an image can hold (at most " +
                                  std::to_string(INT32_MAX) + ")");
        }
    }
    if (width < 1 || height < 1) return;  // refused by the caller or the operation
    const uint64_t row = vivi::tool::StoredRowBytes(width, type);
    if (row > static_cast<uint64_t>(INT32_MAX)) {
        throw py::value_error(what + ": a row of " + std::to_string(width) + " pixels (" +
                              vivi::tool::TypeName(type) + ") takes " + std::to_string(row) +
                              " bytes, more than an image row can hold (" +
                              std::to_string(INT32_MAX) + ")");
    }
    const uint64_t bytes = row * static_cast<uint64_t>(height);
    if (bytes > Limit()) {
        throw py::value_error(what + ": " + (about ? "a result of about " : "an image of ") +
                              std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                              vivi::tool::TypeName(type) + ") needs " + std::to_string(bytes) +
                              " bytes, more than the limit of " + std::to_string(Limit()) +
                              " bytes" + kRaise);
    }
}

// The bounding box of a picture turned by angle degrees, a pixel or so larger than the result,
// checked for the type the turn works in (a bilevel image is sampled through gray, a palette
// through 24-bit colour).
void CheckTurned(const std::string& what, const PRuda& source, double angle, int type) {
    const double radians = std::fmod(angle, 360.0) * 3.14159265358979323846 / 180.0;
    const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const double w = source.GetImageWidth(), h = source.GetImageHeight();
    const auto extent = [](double v) {
        return v > 4e9 ? int64_t{4000000000} : static_cast<int64_t>(std::ceil(v)) + 3;
    };
    CheckImage(what, extent(w * c + h * s), extent(w * s + h * c), type, true);
}

std::string PythonLimitText(std::string message) {
    const std::string tool = " (raise it with --limit BYTES or VIVI_LIMIT)";
    const size_t at = message.find(tool);
    if (at != std::string::npos) message.replace(at, tool.size(), kRaise);
    return message;
}

// ---- Progress and cancellation ---------------------------------------------------------------

struct CallState {
    py::handle progress;            // None or the callable (borrowed: the caller keeps it alive)
    bool checkSignals = false;      // run pending signal handlers at each report
    bool stop = false;              // answer every later report with "cancel"
    // Set only together with stop. It is kept apart because stop is also set for an exception, and
    // Run raises something different for each.
    bool cancelled = false;         // the callable asked for it
    // The three pointers are owned references taken by PyErr_Fetch in Report and given up again by
    // PyErr_Restore in Run. A null errorType means that no exception was caught.
    PyObject* errorType = nullptr;  // an exception from the callable or a signal handler
    PyObject* errorValue = nullptr;
    PyObject* errorTrace = nullptr;
};

thread_local CallState* tCall = nullptr;
unsigned long gMainThread = 0;

// Answers 0 to go on and 1 to cancel. No Python exception may stay set while the library is still
// unwinding, so failures are parked in the record and raised by Run after the operation has
// returned.
int32_t VIVI_CALL Report(int32_t start, int32_t end, int32_t current) {
    CallState* call = tCall;
    // Both early answers come before the GIL is taken. The stop test also protects a parked
    // exception: once one is stored, no later report runs Python code that could fetch a second
    // one over it.
    if (call == nullptr) return 0;
    if (call->stop) return 1;
    py::gil_scoped_acquire gil;
    // Signals go first, so Ctrl-C takes effect before the progress callable is called again.
    // PyErr_CheckSignals runs the pending handlers and returns nonzero when one raised, as the
    // default SIGINT handler does with KeyboardInterrupt.
    if (call->checkSignals && PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&call->errorType, &call->errorValue, &call->errorTrace);
        call->stop = true;
        return 1;
    }
    if (!call->progress.is_none()) {
        PyObject* answer = PyObject_CallFunction(call->progress.ptr(), "iii", start, end, current);
        // Two failures share the value -1: the call itself raised (answer is null), or the truth
        // test of its result did, for example in a __bool__ method. A callable that returns None
        // counts as false, so the operation goes on.
        const int truthy = answer ? PyObject_IsTrue(answer) : -1;
        Py_XDECREF(answer);
        if (truthy < 0) {
            PyErr_Fetch(&call->errorType, &call->errorValue, &call->errorTrace);
            call->stop = true;
        } else if (truthy) {
            call->cancelled = call->stop = true;
        }
    }
    return call->stop ? 1 : 0;
}

// What an operation takes, for the message of a refusal.
std::string RefusalHint(const std::string& name) {
    if (name == "composite") return " (a and b need the same bit count, e.g. both uint8 H x W x 3)";
    if (name == "combine")
        return " (source and destination need the same bit count; a mask is uint8 H x W)";
    if (name == "rescale_masked")
        return " (it takes uint8 H x W x 3 colour and a uint8 H x W mask at least as large)";
    return "";
}

// Runs op(callback, start, end) without the GIL, holding the images' use, and turns its outcome
// into a return or an exception. The range is 0..100 for a progress callable, finer when only
// Ctrl-C is watched so that a long call notices it soon. Ctrl-C is watched on the main thread.
template <class Op>
void Run(const char* name, Store& subject, std::initializer_list<Store*> others,
         const py::object& progress, Op&& op) {
    CallState call;
    call.progress = progress;
    call.checkSignals = PyThread_get_thread_ident() == gMainThread;
    const bool report = call.checkSignals || !progress.is_none();
    const int32_t end = progress.is_none() ? 10000 : 100;
    int32_t result = 0;
    {
        py::gil_scoped_release release;
        // Each image once, in address order, so that two calls over the same images never
        // wait for each other in a circle.
        std::vector<std::mutex*> uses{&subject.use};
        for (Store* other : others)
            if (other) uses.push_back(&other->use);
        std::sort(uses.begin(), uses.end());
        uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
        for (std::mutex* use : uses)
            use->lock();
        CallState* outer = tCall;
        tCall = &call;
        result = op(report ? &Report : nullptr, 0, end);
        tCall = outer;
        for (std::mutex* use : uses)
            use->unlock();
    }
    if (call.errorType) {
        PyErr_Restore(call.errorType, call.errorValue, call.errorTrace);
        throw py::error_already_set();
    }
    if (call.cancelled) throw CancelledError();
    if (result == 0) {
        throw OperationError(std::string(name) + " refused its input: " + Describe(*subject.image) +
                             RefusalHint(name));
    }
}

// ---- Arrays into images ----------------------------------------------------------------------

std::vector<RGBQUAD> PaletteFromArray(const py::object& palette) {
    std::vector<RGBQUAD> entries;
    if (palette.is_none()) return entries;
    // ensure accepts lists and other dtypes by converting them to a contiguous uint8 array. On
    // failure it returns a null object instead of throwing, which is why the next test starts with
    // !rgb.
    const auto rgb =
        py::array_t<uint8_t, py::array::c_style | py::array::forcecast>::ensure(palette);
    // ndim is tested before shape(1), which throws for an axis the array does not have. These
    // checks also justify the unchecked view below, which does no bounds checks of its own.
    if (!rgb || rgb.ndim() != 2 || rgb.shape(1) != 3) {
        throw py::value_error("a palette is an N x 3 uint8 array of R, G, B");
    }
    const auto view = rgb.unchecked<2>();
    for (py::ssize_t i = 0; i < view.shape(0); ++i) {
        // The braces zero the whole entry, including the fourth byte that the three assignments
        // leave alone.
        RGBQUAD entry{};
        entry.rgbRed = view(i, 0);
        entry.rgbGreen = view(i, 1);
        entry.rgbBlue = view(i, 2);
        entries.push_back(entry);
    }
    return entries;
}

// The match is exact and case-sensitive: "RGB" is refused with a ValueError.
ChannelOrder OrderFromName(const std::string& order) {
    if (order == "rgb") return ChannelOrder::kRgb;
    if (order == "bgr") return ChannelOrder::kBgr;
    throw py::value_error("order must be \"rgb\" or \"bgr\", not \"" + order + "\"");
}

std::string ShapeText(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        text += std::to_string(a.shape(i)) + (a.ndim() == 1 || i + 1 < a.ndim() ? ", " : "");
    if (a.ndim() == 1) text.resize(text.size() - 1);
    return text + ")";
}

// The store type of a plain array, or TypeError / ValueError saying why it has none.
int ArrayType(const py::array& a, const std::string& what) {
    const py::dtype dtype = a.dtype();
    const char kind = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    const std::string name = py::str(static_cast<const py::handle&>(dtype)).cast<std::string>();
    if (kind == 'b') {
        if (a.ndim() == 2) return ruda::kBilevel;
        throw py::value_error(what + ": a bool image is H x W, not shape " + ShapeText(a));
    }
    const bool u8 = kind == 'u' && size == 1, u16 = kind == 'u' && size == 2;
    if (!u8 && !u16) {
        throw py::type_error(
            what + ": dtype " + name +
            " is not an image: use uint8 (e.g. a.astype(np.uint8) for values 0..255), uint16 "
            "or bool");
    }
    if (a.ndim() == 2) return u8 ? ruda::kGray8 : ruda::kGray16;
    if (a.ndim() == 3) {
        if (a.shape(2) == 3) return u8 ? ruda::kBgr24 : ruda::kBgr48;
        if (a.shape(2) == 4 && u8) return ruda::kBgra32;
    }
    throw py::value_error(what + ": a " + name + " image is H x W or H x W x " +
                          (u8 ? "3 or 4" : "3") + ", not shape " + ShapeText(a));
}

// The store maps large blocks on huge pages itself (ruda::SetHugePages), so the first writes
// into a new image fault in 2 MiB at a time.
// toFill: every pixel is written next, so the store need not clear them first.
std::unique_ptr<Store> NewStore(const std::string& what, int type, int64_t width, int64_t height,
                                const std::vector<RGBQUAD>& palette, int dpmX, int dpmY,
                                bool toFill = false) {
    CheckImage(what, width, height, type);
    auto store = std::make_unique<Store>();
    try {
        vivi::tool::CreateOrThrow(*store->image, type, static_cast<int>(width),
                                  static_cast<int>(height), palette, dpmX, dpmY, toFill);
    } catch (const vivi::tool::Error& error) {
        throw py::value_error(what + ": " + PythonLimitText(error.what()));
    }
    return store;
}

// Where an array's pixels are, once it is known to have at least one row and one column.
// flipped: its rows last to first.
ArrayView ViewOfArray(const py::array& array, const std::string& what, bool flipped = false) {
    if (array.ndim() < 2 || array.shape(0) == 0 || array.shape(1) == 0) {
        throw py::value_error(what + ": an image needs at least one row and one column, not " +
                              "shape " + ShapeText(array));
    }
    ArrayView view;
    view.data = static_cast<const uint8_t*>(array.data());
    view.height = array.shape(0);
    view.width = array.shape(1);
    view.rowStride = array.strides(0);
    view.pixelStride = array.strides(1);
    view.channelStride = array.ndim() > 2 ? array.strides(2) : 0;
    if (flipped) {
        view.data += (view.height - 1) * view.rowStride;
        view.rowStride = -view.rowStride;
    }
    return view;
}

// The image of the given type holding the array's pixels (flipped: top to bottom). Dimensions
// are checked before the image is made.
std::unique_ptr<Store> Fill(const py::array& array, int type, ChannelOrder channels,
                            const std::vector<RGBQUAD>& palette, std::pair<int, int> dpm,
                            const std::string& what, bool flipped = false) {
    const ArrayView view = ViewOfArray(array, what, flipped);
    auto store =
        NewStore(what, type, view.width, view.height, palette, dpm.first, dpm.second, true);
    int largest = 0;
    {
        py::gil_scoped_release release;
        largest = FillImage(*store->image, view, channels);
    }
    // Indices past the palette's entries are kept, as the store keeps them (inverting the
    // indices of a short palette makes them), but a 4-bit pixel cannot hold more than 15.
    if (type == ruda::kPalette4 && largest > 15) {
        throw py::value_error("palette index " + std::to_string(largest) +
                              " does not fit a 4-bit pixel (type 2): give type=3");
    }
    return store;
}

std::unique_ptr<Store> FromArray(const py::array& array, int type, const std::string& order,
                                 const py::object& palette, std::pair<int, int> dpm,
                                 const std::string& what) {
    return Fill(array, type, OrderFromName(order), PaletteFromArray(palette), dpm, what);
}

// A copy of the store's image (every byte, the palette and the resolution): a new image made
// as NewStore makes them and the stored rows copied whole, padding included.
py::object CopyStore(Store& source, const std::string& what) {
    const PRuda& image = *source.image;
    auto copy = NewStore(what, image.GetImageType(), image.GetImageWidth(), image.GetImageHeight(),
                         vivi::tool::PaletteOf(image), image.GetDpmX(), image.GetDpmY(), true);
    bool done = false;
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(source.use);
        const uint8_t* from = StoredBase(image);
        uint8_t* to = StoredBase(*copy->image);
        const size_t line = static_cast<size_t>(image.GetLineBytes());
        if (from && to && copy->image->GetLineBytes() == image.GetLineBytes()) {
            ForRowBands(image.GetImageHeight(), static_cast<int64_t>(line),
                        [&](int64_t first, int64_t last) {
                            std::memcpy(to + static_cast<size_t>(first) * line,
                                        from + static_cast<size_t>(first) * line,
                                        static_cast<size_t>(last - first) * line);
                        });
            done = true;
        } else {
            done = copy->image->GenerateImage(&image, ruda::kMemDefault, 0, 0) != 0;
        }
    }
    if (!done) throw std::bad_alloc();
    return py::cast(std::move(copy));
}

// The store whose rows the array views whole, in this channel order, or null.
py::object ViewedStore(const py::array& a, ChannelOrder order) {
    py::object owner = a.base();
    for (int depth = 0; depth < 4 && owner && !owner.is_none(); ++depth) {
        if (py::isinstance<Store>(owner)) break;
        if (!py::isinstance<py::array>(owner)) return py::none();
        owner = py::reinterpret_borrow<py::array>(owner).base();
    }
    if (!owner || owner.is_none() || !py::isinstance<Store>(owner)) return py::none();
    Store& store = owner.cast<Store&>();
    const PRuda& image = *store.image;
    ViewLayout layout;
    if (!ViewOf(image, store.Base(), order, &layout)) return py::none();
    const int channels = ArrayChannels(image.GetImageType());
    const bool same =
        a.data() == layout.data && a.dtype().kind() == 'u' && a.dtype().itemsize() == 1 &&
        a.ndim() == (channels > 1 ? 3 : 2) && a.shape(0) == image.GetImageHeight() &&
        a.shape(1) == image.GetImageWidth() && a.strides(0) == layout.rowStride &&
        a.strides(1) == layout.pixelStride &&
        (channels == 1 || (a.shape(2) == channels && a.strides(2) == layout.channelStride));
    return same ? owner : py::none();
}

// An array in native byte order (a copy only when it is not) and its store type.
std::pair<py::array, int> NativeArray(py::array a, const std::string& what) {
    if (!a.dtype().attr("isnative").cast<bool>()) {
        a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
    }
    const int type = ArrayType(a, what);
    return {a, type};
}

// The image for an array argument: the array's own store when it views one whole (copied when
// the operation changes its image), else a new image filled from it. flipped: the image is the
// array's rows last to first (always a new image).
py::object ImageFor(py::array a, const std::string& order, const std::string& what, bool copy,
                    std::pair<int, int> dpm, bool flipped) {
    const ChannelOrder channels = OrderFromName(order);
    if (!flipped) {
        py::object viewed = ViewedStore(a, channels);
        if (!viewed.is_none()) {
            if (!copy) return viewed;
            return CopyStore(viewed.cast<Store&>(), what);
        }
    }
    const auto [native, type] = NativeArray(a, what);
    return py::cast(Fill(native, type, channels, {}, dpm, what, flipped));
}

// ---- Images into arrays ----------------------------------------------------------------------

py::object ToArray(py::object owner, const std::string& order) {
    Store& store = owner.cast<Store&>();
    const PRuda& image = *store.image;
    const int type = image.GetImageType();
    if (type < 0) throw OperationError("the image is empty");
    const ChannelOrder channels = OrderFromName(order);
    std::vector<py::ssize_t> shape{image.GetImageHeight(), image.GetImageWidth()};
    if (ArrayChannels(type) > 1) shape.push_back(ArrayChannels(type));
    ViewLayout layout;
    if (ViewOf(image, store.Base(), channels, &layout)) {
        std::vector<py::ssize_t> strides{layout.rowStride, layout.pixelStride};
        if (shape.size() > 2) strides.push_back(layout.channelStride);
        return py::array(py::dtype::of<uint8_t>(), shape, strides, layout.data, owner);
    }
    const py::dtype dtype = type == ruda::kBilevel        ? py::dtype::of<bool>()
                            : ArraySampleBytes(type) == 2 ? py::dtype::of<uint16_t>()
                                                          : py::dtype::of<uint8_t>();
    py::array out(dtype, shape);
    uint8_t* pixels = static_cast<uint8_t*>(out.mutable_data());
    {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(store.use);
        ReadImage(image, pixels, channels);
    }
    return std::move(out);
}

// The result fits the palette argument of from_array: columns R, G, B, or None when the image has
// no palette entries.
py::object PaletteOf(const Store& store) {
    const std::vector<RGBQUAD> entries = vivi::tool::PaletteOf(*store.image);
    if (entries.empty()) return py::none();
    py::array_t<uint8_t> rgb({static_cast<py::ssize_t>(entries.size()), py::ssize_t{3}});
    auto view = rgb.mutable_unchecked<2>();
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto row = static_cast<py::ssize_t>(i);
        view(row, 0) = entries[i].rgbRed;
        view(row, 1) = entries[i].rgbGreen;
        view(row, 2) = entries[i].rgbBlue;
    }
    return std::move(rgb);
}

// ---- Files -----------------------------------------------------------------------------------

std::pair<std::unique_ptr<Store>, std::string> Load(const std::string& path) {
    Limit();  // hands the limit to the decoders
    auto store = std::make_unique<Store>();
    vivi::tool::Format format{};
    try {
        py::gil_scoped_release release;
        vivi::tool::Loaded loaded = vivi::tool::LoadImage(path);
        store->image = std::move(loaded.image);
        format = loaded.format;
    } catch (const vivi::tool::Error& error) {
        throw OperationError(PythonLimitText(error.what()));
    }
    return {std::move(store), vivi::tool::FormatName(format)};
}

// Saves with the resolution dpm, which the image takes only while it is written.
void Save(Store& store, const std::string& path, const std::string& format, int quality,
          std::pair<int, int> dpm) {
    std::optional<vivi::tool::Format> chosen;
    if (!format.empty()) {
        chosen = vivi::tool::FormatFromName(format);
        if (!chosen)
            throw py::value_error("unknown format \"" + format +
                                  "\": bmp, png, jpeg, tiff or webp");
    }
    if (quality < 1 || quality > 100) throw py::value_error("quality must be 1..100");
    vivi::tool::SaveOptions options;
    options.jpegQuality = quality;
    try {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(store.use);
        BITMAPINFOHEADER* header = store.image->GetBIH();
        const std::pair<int, int> kept{header ? header->biXPelsPerMeter : 0,
                                       header ? header->biYPelsPerMeter : 0};
        const auto resolution = [&](std::pair<int, int> value) {
            if (!header) return;
            header->biXPelsPerMeter = value.first;
            header->biYPelsPerMeter = value.second;
        };
        resolution(dpm);
        try {
            vivi::tool::SaveImage(*store.image, path, chosen, options);
        } catch (...) {
            resolution(kept);
            throw;
        }
        resolution(kept);
    } catch (const vivi::tool::UsageError& error) {
        throw py::value_error(error.what());
    } catch (const vivi::tool::Error& error) {
        throw OperationError(error.what());
    }
}

// ---- Operations ------------------------------------------------------------------------------
// In-place operations take images made (or copied) for this call; the others may be given the
// image of a view, which they only read.

// ---- Row by row operations on arrays, band by band -----------------------------------------
// Invert, composite, combine and a shrink by a whole factor down the columns make each row from
// rows of their own. Copying a whole array in and then running the export passes over the
// image twice, each time through main memory, where numpy's own operator passes once. So the
// image is made a band of rows at a time instead: the band is copied in and the export runs on
// a view of just those rows (ruda::ViewRows) while they are still in the cache. Every byte is
// the one the whole-image call gives, because no band sees another's rows. On several threads
// the bands are shared out (lanes.h): each thread works its bands through views and small
// images of its own, and the views of one image never share a row. The export of a band, a
// few hundred kilobytes, runs on the thread that has it. Progress is reported between bands,
// by the calling thread.

constexpr int64_t kBandBytes = int64_t{256} << 10;

// Off only in tests, which compare the two paths (riduviz._core._set_banding).
std::atomic<bool> gBanding{true};

// What one thread works its bands with: views of rows of the call's images, and the small
// images that rows of a second or third array are copied into.
struct BandState {
    PRuda views[3];
    Store copies[2];
};

// Runs work(state, first, last) over rows 0 .. rows - 1 in bands of bandRows (rows of rowBytes
// bytes, for sharing them out), with the reports of a call (Run) between bands; work returns
// false when an export refused.
template <class Work>
void RunInBands(const char* name, Store& subject, std::initializer_list<Store*> others,
                const py::object& progress, int64_t rows, int64_t bandRows, int64_t rowBytes,
                Work&& work) {
    Run(name, subject, others, progress, [&](ProgressCallback cb, int32_t s, int32_t e) -> int32_t {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int64_t> done{0};
        std::atomic<bool> stop{false}, failed{false};
        int32_t reported = s - 1;
        const auto report = [&] {
            if (!cb || std::this_thread::get_id() != caller) return false;
            const auto current = static_cast<int32_t>(s + (e - s) * done.load() / rows);
            if (current == reported) return false;
            reported = current;
            return cb(s, e, current) != 0;
        };
        ForRowBands(rows, rowBytes, [&](int64_t first, int64_t last) {
            BandState state;
            for (int64_t y0 = first; y0 < last && !stop.load(); y0 += bandRows) {
                if (report()) {  // cancelled: Run raises
                    stop = true;
                    return;
                }
                const int64_t y1 = std::min(last, y0 + bandRows);
                if (!work(state, static_cast<int>(y0), static_cast<int>(y1))) {
                    failed = stop = true;
                    return;
                }
                done += y1 - y0;
            }
        });
        if (failed) return 0;
        report();
        return 1;
    });
}

// A new image of the array's type and size made band by band: op(band, state, y0, y1) runs on
// the view of rows y0 .. y1 - 1 once they are copied in, and returns the export's result.
template <class BandOp>
std::unique_ptr<Store> Banded(const char* name, const py::array& a, int type, ChannelOrder order,
                              std::initializer_list<Store*> others, const py::object& progress,
                              BandOp&& op) {
    const ArrayView view = ViewOfArray(a, "a");
    auto store = NewStore("a", type, view.width, view.height, {}, 0, 0, true);
    PRuda& image = *store->image;
    const int64_t line = image.GetLineBytes();
    RunInBands(name, *store, others, progress, view.height, std::max<int64_t>(1, kBandBytes / line),
               line, [&](BandState& state, int y0, int y1) {
                   FillRows(image, view, order, y0, y1);
                   return ruda::ViewRows(&state.views[0], &image, y0, y1) &&
                          op(state.views[0], state, y0, y1);
               });
    return store;
}

// The store type of a plain array for a banded call, or -1 when the call takes the general path
// (an array that views a store image, whose rows the export reads where they lie).
int BandedType(const py::array& a, ChannelOrder order, const std::string& what) {
    if (!gBanding.load() || !ViewedStore(a, order).is_none()) return -1;
    if (!a.dtype().attr("isnative").cast<bool>()) return -1;
    return ArrayType(a, what);
}

py::object InvertArray(const py::array& a, const std::string& orderName, bool pixels,
                       const py::object& progress) {
    const ChannelOrder order = OrderFromName(orderName);
    const int type = BandedType(a, order, "a");
    // A palette is inverted once for the whole image, not once a band.
    if (type < 0 || (ruda::QueryFormat(type)->paletteMax && !pixels)) return py::none();
    return py::cast(
        Banded("invert", a, type, order, {}, progress, [&](PRuda& band, BandState&, int, int) {
            return Invert(&band, pixels ? 1 : 0, nullptr, 0, 0) != 0;
        }));
}

// A second or third image of a banded call (an operand, a source, a mask): rows of it are handed
// to the export as a view, either of the store image the array views, read where it lies, or of
// a small image of the thread's that the rows are copied into.
class BandInput {
  public:
    // False when the array cannot be taken here (its byte order is not native).
    bool Take(const py::array& a, ChannelOrder order, const std::string& what, int64_t bandRows) {
        if (!a.dtype().attr("isnative").cast<bool>()) return false;
        order_ = order;
        viewed_ = ViewedStore(a, order);
        if (!viewed_.is_none()) {
            store_ = &viewed_.cast<Store&>();
            type_ = store_->image->GetImageType();
            width_ = store_->image->GetImageWidth();
            height_ = store_->image->GetImageHeight();
            return true;
        }
        type_ = ArrayType(a, what);
        array_ = ViewOfArray(a, what);
        width_ = array_.width;
        height_ = array_.height;
        // Checked here, on the calling thread, so that a thread making its copy cannot fail.
        copyRows_ = std::min(bandRows, height_);
        CheckImage(what, width_, copyRows_, type_);
        return true;
    }
    int type() const { return type_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    Store* store() const { return store_; }  // the viewed store, or null

    // Makes view the rows first .. last - 1 (at most the band rows given to Take), copied into
    // copy where they are an array's.
    bool Rows(PRuda* view, Store& copy, int first, int last) const {
        if (store_) return ruda::ViewRows(view, store_->image.get(), first, last) != 0;
        if (copy.image->IsEmpty() &&
            !ruda::CreateImageToFill(copy.image.get(), type_, static_cast<int>(width_),
                                     static_cast<int>(copyRows_), 0, nullptr, 0, 0,
                                     ruda::kMemDefault))
            return false;
        ArrayView part = array_;
        part.data += first * array_.rowStride;
        FillRows(*copy.image, part, order_, 0, last - first);
        return ruda::ViewRows(view, copy.image.get(), 0, last - first) != 0;
    }

  private:
    ChannelOrder order_ = ChannelOrder::kBgr;
    py::object viewed_;
    Store* store_ = nullptr;
    ArrayView array_;
    int type_ = -1;
    int64_t width_ = 0, height_ = 0, copyRows_ = 0;
};

bool SameBitCount(int a, int b) {
    return ruda::QueryFormat(a)->bitCount == ruda::QueryFormat(b)->bitCount;
}

int64_t BandRowsOf(int64_t width, int type) {
    return std::max<int64_t>(
        1, kBandBytes / static_cast<int64_t>(vivi::tool::StoredRowBytes(width, type)));
}

// target = a AND / OR / XOR b, rows matched from the top (b may be shorter, narrower or wider).
py::object CompositeArrays(const py::array& a, const py::array& b, int mode,
                           const std::string& orderName, const py::object& progress) {
    const ChannelOrder order = OrderFromName(orderName);
    const int type = BandedType(a, order, "a");
    BandInput operand;
    // Bit counts that differ are refused on the general path, with its message.
    if (type < 0 || !operand.Take(b, order, "b", BandRowsOf(a.shape(1), type)) ||
        !SameBitCount(type, operand.type()))
        return py::none();
    return py::cast(Banded("composite", a, type, order, {operand.store()}, progress,
                           [&](PRuda& band, BandState& state, int y0, int y1) {
                               const int last =
                                   static_cast<int>(std::min<int64_t>(y1, operand.height()));
                               if (last <= y0) return true;  // below b: left as it was
                               return operand.Rows(&state.views[1], state.copies[0], y0, last) &&
                                      Composite(&band, &state.views[1], mode, nullptr, 0, 0) != 0;
                           }));
}

// A copy of destination with the rectangle of source placed on it, mixed by a mask where given.
// The placement is clipped first, as the export clips it; each band of the destination then
// takes the source rows that land in it (and the mask's, which follow the source's). Source and
// destination go in as they lie (placing and mixing treat the colour channels alike); the mask,
// read for its gray values, in its own channel order.
py::object CombineArrays(const py::array& source, const py::object& mask,
                         const py::array& destination, std::pair<int, int> at,
                         std::optional<std::tuple<int, int, int, int>> rect,
                         const std::string& maskOrder, const py::object& progress) {
    const ChannelOrder order = ChannelOrder::kBgr;
    const int type = BandedType(destination, order, "destination");
    if (type < 0) return py::none();
    const int64_t bandRows = BandRowsOf(destination.shape(1), type);
    BandInput from, by;
    if (!from.Take(source, order, "source", bandRows) || !SameBitCount(type, from.type()))
        return py::none();
    const bool masked = !mask.is_none();
    if (masked &&
        (!py::isinstance<py::array>(mask) || !by.Take(py::reinterpret_borrow<py::array>(mask),
                                                      OrderFromName(maskOrder), "mask", bandRows)))
        return py::none();
    vivi_common::Placement p{at.first, at.second, 0, 0, from.width(), from.height()};
    if (rect) {
        p.left = std::get<0>(*rect);
        p.top = std::get<1>(*rect);
        p.right = std::get<2>(*rect);
        p.bottom = std::get<3>(*rect);
    }
    const int64_t wd = destination.shape(1), hd = destination.shape(0);
    const bool placed = vivi_common::ClipPlacement(p, from.width(), from.height(), wd, hd);
    // A mask that does not cover the placed rectangle reads as 0 outside itself: the general
    // path keeps that rule.
    if (masked && placed && (by.width() < p.right || by.height() < p.bottom)) return py::none();
    return py::cast(Banded(
        "combine", destination, type, order, {from.store(), by.store()}, progress,
        [&](PRuda& band, BandState& state, int y0, int y1) {
            const int64_t first = std::max<int64_t>(y0, p.y);
            const int64_t last = std::min<int64_t>(y1, p.y + (p.bottom - p.top));
            if (!placed || last <= first) return true;  // nothing lands in this band
            const int top = static_cast<int>(p.top + (first - p.y));
            const int bottom = static_cast<int>(p.top + (last - p.y));
            if (!from.Rows(&state.views[1], state.copies[0], top, bottom)) return false;
            if (masked && !by.Rows(&state.views[2], state.copies[1], top, bottom)) return false;
            const POINT position{static_cast<LONG>(p.x), static_cast<LONG>(first - y0)};
            const RECT area{static_cast<LONG>(p.left), 0, static_cast<LONG>(p.right), bottom - top};
            return CombineImage(&state.views[1], masked ? &state.views[2] : nullptr, &band,
                                &position, &area, nullptr, 0, 0) != 0;
        }));
}

// A gray or 24-bit array shrunk by a whole factor f down its columns (any width), band by band:
// each band of f x m source rows is copied into a small image and resampled from there into m
// rows of the result while it is in the cache. The resampling tables of a band are the whole
// image's (weights of m against f x m units are those of Hd against Hs: the same quotients), and
// its rows are the rows the whole call would make from those source rows.
py::object RescaleArray(const py::array& a, int64_t width, int64_t height,
                        const std::string& orderName, const py::object& progress) {
    const ChannelOrder order = OrderFromName(orderName);
    const int type = BandedType(a, order, "a");
    if (type != ruda::kGray8 && type != ruda::kBgr24) return py::none();
    if (width < 1 || height < 1 || height >= a.shape(0) || a.shape(0) % height != 0)
        return py::none();
    const int64_t factor = a.shape(0) / height;
    CheckImage("rescale", width, height, type);
    const int64_t bandRows =
        std::min(height, std::max<int64_t>(1, BandRowsOf(a.shape(1), type) / factor));
    BandInput source;
    if (!source.Take(a, order, "a", factor * bandRows)) return py::none();
    auto out = NewStore("rescale", type, width, height, {}, 0, 0, true);
    // A result row's share of the work is the factor's source rows.
    const int64_t sourceRowBytes =
        factor * static_cast<int64_t>(vivi::tool::StoredRowBytes(a.shape(1), type));
    RunInBands("rescale", *out, {}, progress, height, bandRows, sourceRowBytes,
               [&](BandState& state, int d0, int d1) {
                   return source.Rows(&state.views[1], state.copies[0],
                                      static_cast<int>(factor * d0),
                                      static_cast<int>(factor * d1)) &&
                          ruda::ViewRows(&state.views[0], out->image.get(), d0, d1) &&
                          RescaleImage(&state.views[1], &state.views[0], nullptr, 0, 0) != 0;
               });
    return py::cast(std::move(out));
}

// A destination the export keeps: it rewrites every byte of one of the right type and size, or
// clears what a cancel left unreached, so the block need not be cleared first.
std::unique_ptr<Store> KeptDestination(const PRuda& source, int width, int height) {
    auto out = std::make_unique<Store>();
    ruda::CreateImageToFill(out->image.get(), source.GetImageType(), width, height, 0, nullptr, 0,
                            0, ruda::kMemDefault);
    return out;
}

using TurnFn = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);

std::unique_ptr<Store> Turn(const char* name, Store& source, const py::object& progress,
                            TurnFn turn, bool quarter) {
    const PRuda& image = *source.image;
    const int w = image.GetImageWidth(), h = image.GetImageHeight();
    CheckImage(name, quarter ? h : w, quarter ? w : h, image.GetImageType());
    auto out = KeptDestination(image, quarter ? h : w, quarter ? w : h);
    Run(name, source, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
        return turn(source.image.get(), out->image.get(), cb, s, e);
    });
    return out;
}

void Bind(py::module_& m) {
    py::register_exception<OperationError>(m, "Error", PyExc_RuntimeError);
    py::register_exception<CancelledError>(m, "Cancelled", PyExc_Exception);
    gMainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    py::class_<Store>(m, "Store")
        .def_property_readonly("type", [](const Store& s) { return s.image->GetImageType(); })
        .def_property_readonly("width", [](const Store& s) { return s.image->GetImageWidth(); })
        .def_property_readonly("height", [](const Store& s) { return s.image->GetImageHeight(); })
        .def_property_readonly(
            "dpm",
            [](const Store& s) { return std::make_pair(s.image->GetDpmX(), s.image->GetDpmY()); })
        .def_property_readonly(
            "type_name",
            [](const Store& s) {
                return std::string(vivi::tool::TypeName(s.image->GetImageType()));
            })
        .def("palette", &PaletteOf)
        .def("to_array", &ToArray, py::arg("order") = "rgb")
        .def("__repr__", [](const Store& s) { return "<store image " + Describe(*s.image) + ">"; });

    m.def("type_name", [](int type) { return std::string(vivi::tool::TypeName(type)); });
    m.def("from_array", &FromArray, py::arg("array"), py::arg("type"), py::arg("order") = "rgb",
          py::arg("palette") = py::none(), py::arg("dpm") = std::make_pair(0, 0),
          py::arg("what") = "image");
    m.def("image_for", &ImageFor, py::arg("array"), py::arg("order"), py::arg("what"),
          py::arg("copy"), py::arg("dpm") = std::make_pair(0, 0), py::arg("flipped") = false);
    m.def("copy", [](Store& s) { return CopyStore(s, "copy"); });
    m.def("load", &Load, py::arg("path"));
    m.def("save", &Save, py::arg("store"), py::arg("path"), py::arg("format") = "",
          py::arg("quality") = 90, py::arg("dpm") = std::make_pair(0, 0));

    m.def("set_limit", &SetLimit);
    m.def("get_limit", &Limit);
    // The library's settings (vivi_settings.h): they govern the exports and the copies here.
    m.def("set_memory_keep",
          [](uint64_t bytes) { ruda::SetBlockKeep(static_cast<size_t>(bytes)); });
    m.def("get_memory_keep", [] { return static_cast<uint64_t>(ruda::BlockKeep()); });
    // A loop over arrays of one size reuses its images' blocks (ruda::SetBlockKeep).
    ruda::SetBlockKeep(size_t{256} << 20);
    m.def("set_threads", [](int32_t n) { return ViviSetThreads(n); });
    m.def("get_threads", [] { return ViviGetThreads(); });
    m.def("available_cpus", [] { return ViviAvailableCpus(); });
    // The copy kernels of one CPU path ("plain" or "avx2") on a buffer of whole pixels, for the
    // tests that hold the fast kernels to the plain ones.
    m.def("_shuffle", [](const std::string& path, int kind, py::bytes data, size_t units) {
        const bool avx2 = path == "avx2";
        if (avx2 && vivi_common::SupportedCpuPath() != vivi_common::CpuPath::kAvx2)
            return py::object(py::none());
        const ShuffleKernels* kernels = avx2 ? Avx2Shuffles() : &PlainShuffles();
        if (!kernels) return py::object(py::none());
        const std::string in = data;
        std::string out(in.size(), '\0');
        kernels->Get(static_cast<Shuffle>(kind))(reinterpret_cast<const uint8_t*>(in.data()),
                                                 reinterpret_cast<uint8_t*>(&out[0]), units);
        return py::object(py::bytes(out));
    });

    m.def("invert", [](Store& a, bool pixels, const py::object& progress) {
        Run("invert", a, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return Invert(a.image.get(), pixels ? 1 : 0, cb, s, e);
        });
    });
    m.def("_set_banding", [](bool on) { gBanding = on; });
    m.def("invert_array", &InvertArray);
    m.def("composite_arrays", &CompositeArrays);
    m.def("combine_arrays", &CombineArrays);
    m.def("rescale_array", &RescaleArray);
    m.def("composite", [](Store& target, Store& operand, int mode, const py::object& progress) {
        Run("composite", target, {&operand}, progress,
            [&](ProgressCallback cb, int32_t s, int32_t e) {
                return Composite(target.image.get(), operand.image.get(), mode, cb, s, e);
            });
    });
    m.def("combine",
          [](Store& source, Store* mask, Store& destination, std::pair<int, int> at,
             std::optional<std::tuple<int, int, int, int>> rect, const py::object& progress) {
              const POINT position{at.first, at.second};
              RECT area{};
              if (rect)
                  area = RECT{std::get<0>(*rect), std::get<1>(*rect), std::get<2>(*rect),
                              std::get<3>(*rect)};
              // The destination is this call's own copy; source and mask are only read.
              Run("combine", source, {mask, &destination}, progress,
                  [&](ProgressCallback cb, int32_t s, int32_t e) {
                      return CombineImage(source.image.get(), mask ? mask->image.get() : nullptr,
                                          destination.image.get(), &position,
                                          rect ? &area : nullptr, cb, s, e);
                  });
          });
    m.def("mirror", [](Store& a, int axis, const py::object& progress) {
        Run("mirror", a, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return axis == 0   ? MirrorHorizontal(a.image.get(), cb, s, e)
                   : axis == 1 ? MirrorVertical(a.image.get(), cb, s, e)
                               : MirrorDiagonal(a.image.get(), cb, s, e);
        });
    });
    m.def("rotate_left", [](Store& a, const py::object& progress) {
        return Turn("rotate_left", a, progress, &RotateImageLeft, true);
    });
    m.def("rotate_right", [](Store& a, const py::object& progress) {
        return Turn("rotate_right", a, progress, &RotateImageRight, true);
    });
    m.def("rotate_180", [](Store& a, const py::object& progress) {
        return Turn("rotate_180", a, progress, &RotateImage180, false);
    });
    // A turn by any angle through ViviTurnImage (vivi_turn.h): sampling, grid, background (the
    // stored value of the type, a colour reference for palette and bilevel images), flags and
    // threshold as it takes them. rotate and rotate_supersampled of the package both come here.
    m.def("rotate", [](Store& a, double angle, int32_t sampling, int32_t grid, uint64_t background,
                       int32_t flags, int32_t threshold, const py::object& progress) {
        const char* name = sampling == VIVI_TURN_SUPERSAMPLED ? "rotate_supersampled" : "rotate";
        PRuda* source = a.image.get();
        int type = source->GetImageType();
        if (sampling != VIVI_TURN_NEAREST) {
            if (type == ruda::kBilevel) type = ruda::kGray8;
            if (type == ruda::kPalette4 || type == ruda::kPalette8 || type == ruda::kRgb555 ||
                type == ruda::kRgb565)
                type = ruda::kBgr24;
        }
        CheckTurned(name, *source, angle, type);
        auto out = std::make_unique<Store>();
        Run(name, a, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return ViviTurnImage(source, out->image.get(), angle, sampling, grid, background, flags,
                                 threshold, cb, s, e);
        });
        return out;
    });
    // (angle, confidence) of ViviFindSkew (vivi_skew.h).
    m.def("find_skew", [](Store& a, double range, const py::object& progress) {
        double angle = 0, confidence = 0;
        Run("find_skew", a, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return ViviFindSkew(a.image.get(), range, &angle, &confidence, cb, s, e);
        });
        return std::make_pair(angle, confidence);
    });
    m.def("rescale", [](Store& a, int64_t width, int64_t height, const py::object& progress) {
        const PRuda& source = *a.image;
        auto out = NewStore("rescale", source.GetImageType(), width, height,
                            vivi::tool::PaletteOf(source), source.GetDpmX(), source.GetDpmY());
        Run("rescale", a, {}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return RescaleImage(a.image.get(), out->image.get(), cb, s, e);
        });
        return out;
    });
    m.def("rescale_masked", [](Store& a, Store* mask, int64_t width, int64_t height,
                               const py::object& progress) {
        CheckImage("rescale_masked", width, height, ruda::kBgr24);
        auto out = std::make_unique<Store>();
        Run("rescale_masked", a, {mask}, progress, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return Rescale24bit(a.image.get(), mask ? mask->image.get() : nullptr, out->image.get(),
                                static_cast<int32_t>(width), static_cast<int32_t>(height), cb, s,
                                e);
        });
        return out;
    });
}

}  // namespace
}  // namespace riduviz

PYBIND11_MODULE(_core, m) {
    m.doc() = "The store images and operations under the riduviz package";
    m.attr("__version__") = RIDUVIZ_VERSION;
    riduviz::Bind(m);
}
