// riduviz._core: store images made from numpy arrays, the operations of libvivi run on them with
// the GIL released, and the tool's file loading and saving. The public Python API (argument
// checks, array types, keyword arguments) lives in riduviz/__init__.py over this module.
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

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "arrays.h"
#include "lib/errors.h"
#include "lib/formats.h"
#include "lib/image_types.h"
#include "vivi.h"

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

// One store image, owned by its Python object.
struct Store {
    // Whoever makes the store fills this in: FromArray creates the image in place, Load swaps in
    // the pointer it was given, and the rotations and rescales hand it to the library as the
    // output image.
    vivi::tool::ImagePtr image = vivi::tool::NewImage();
};

// Shared by __repr__ and by Run's refusal message. Width comes first here, the reverse of the
// (height, width) order of the numpy shapes.
std::string Describe(const PRuda& image) {
    const int type = image.GetImageType();
    return "type " + std::to_string(type) + " (" + vivi::tool::TypeName(type) + "), " +
           std::to_string(image.GetImageWidth()) + " x " + std::to_string(image.GetImageHeight());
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

// Null outside Run. Because Run releases the GIL, several Python threads can be inside operations
// at once, and each must find its own record; the callback's three integers leave no room to pass
// one.
thread_local CallState* tCall = nullptr;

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

// Runs op(callback, start, end) without the GIL and turns its outcome into a return or an
// exception. The range is 0..100 for a progress callable, finer when only Ctrl-C is watched so
// that a long call notices it soon.
template <class Op>
void Run(const char* name, const PRuda& subject, const py::object& progress, bool checkSignals,
         Op&& op) {
    // The record sits on this stack frame. That is enough because op runs to its end before Run
    // returns, and tCall is put back before the frame goes.
    CallState call;
    call.progress = progress;
    call.checkSignals = checkSignals;
    // With neither signals nor a callable to serve, op gets a null callback, so the operation
    // makes no reports and the GIL is not taken during it.
    const bool report = checkSignals || !progress.is_none();
    const int32_t end = progress.is_none() ? 10000 : 100;
    int32_t result = 0;
    {
        // The inner block bounds the time without the GIL: it is held again at the closing brace,
        // and the code below that touches Python's error state depends on this.
        py::gil_scoped_release release;
        // A progress callable may start another operation on this same thread. The inner Run then
        // points tCall at its own record and must restore the outer one, or later reports of the
        // outer operation would find the wrong record or none.
        CallState* outer = tCall;
        tCall = &call;
        result = op(report ? &Report : nullptr, 0, end);
        tCall = outer;
    }
    // The order of the three tests matters. An operation stopped by Report may also return 0, and
    // testing result first would report the user's cancel or exception as refused input. An
    // operation that completes despite a stop request still raises.
    if (call.errorType) {
        // Restore takes over the three references and makes the exception current again;
        // error_already_set then picks it up, so Python sees the original exception with its own
        // traceback.
        PyErr_Restore(call.errorType, call.errorValue, call.errorTrace);
        throw py::error_already_set();
    }
    if (call.cancelled) throw CancelledError();
    if (result == 0) {
        throw OperationError(std::string(name) + " refused its input: " + Describe(subject));
    }
}

// ---- Arrays ----------------------------------------------------------------------------------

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

// A store image of the given type holding the array's pixels. The Python layer has checked the
// dtype and the shape against the type.
std::unique_ptr<Store> FromArray(const py::array& array, int type, const std::string& order,
                                 const py::object& palette, std::pair<int, int> dpm) {
    const std::vector<RGBQUAD> entries = PaletteFromArray(palette);
    const ChannelOrder channels = OrderFromName(order);
    if (array.ndim() < 2 || array.shape(0) == 0 || array.shape(1) == 0) {
        throw py::value_error("an image needs at least one row and one column");
    }
    ArrayView view;
    // Strides are used as numpy gives them, in bytes, so slices and flipped views need no copy
    // first. A contiguous 4 x 5 x 3 uint8 array has strides (15, 3, 1); flipped top to bottom it
    // has (-15, 3, 1), with data pointing at the row that is last in memory.
    view.data = static_cast<const uint8_t*>(array.data());
    view.height = array.shape(0);
    view.width = array.shape(1);
    view.rowStride = array.strides(0);
    view.pixelStride = array.strides(1);
    // A two-dimensional array has no third stride to ask for, and FillImage does not use the value
    // for one-channel types.
    view.channelStride = array.ndim() > 2 ? array.strides(2) : 0;

    auto store = std::make_unique<Store>();
    try {
        vivi::tool::CreateOrThrow(*store->image, type, static_cast<int>(view.width),
                                  static_cast<int>(view.height), entries, dpm.first, dpm.second);
    } catch (const vivi::tool::Error& error) {
        throw py::value_error(error.what());
    }
    int largest = 0;
    {
        // The view holds only a raw pointer and numbers, so the copy needs no Python calls. The
        // array argument keeps the samples alive meanwhile.
        py::gil_scoped_release release;
        largest = FillImage(*store->image, view, channels);
    }
    // Indices past the palette's entries are kept, as the store keeps them (inverting the
    // indices of a short palette makes them), but a 4-bit pixel cannot hold more than 15.
    if (type == ruda::kPalette4 && largest > 15) {
        // Index 18, for instance, would have been stored as its low four bits, 2. The test follows
        // the copy because FillImage is what finds the largest index; on the throw the unique_ptr
        // frees the unfinished store.
        throw py::value_error("palette index " + std::to_string(largest) +
                              " does not fit a 4-bit pixel (type 2): give type 3");
    }
    return store;
}

py::array ToArray(const Store& store, const std::string& order) {
    const PRuda& image = *store.image;
    const int type = image.GetImageType();
    // A negative type marks an image with no pixels, which has no array layout to choose below.
    if (type < 0) throw OperationError("the image is empty");
    std::vector<py::ssize_t> shape{image.GetImageHeight(), image.GetImageWidth()};
    // One-channel images stay two-dimensional, matching what FromArray takes: an image 3 wide and
    // 2 high gives (2, 3) for type 5 and (2, 3, 3) for type 1.
    if (ArrayChannels(type) > 1) shape.push_back(ArrayChannels(type));
    // Bilevel is tested first because its samples also take one byte each in the array; by sample
    // size alone it would come out as uint8.
    const py::dtype dtype = type == ruda::kBilevel        ? py::dtype::of<bool>()
                            : ArraySampleBytes(type) == 2 ? py::dtype::of<uint16_t>()
                                                          : py::dtype::of<uint8_t>();
    // Without explicit strides numpy lays the array out C-contiguous, which ReadImage requires.
    py::array out(dtype, shape);
    uint8_t* pixels = static_cast<uint8_t*>(out.mutable_data());
    const ChannelOrder channels = OrderFromName(order);
    {
        py::gil_scoped_release release;
        ReadImage(image, pixels, channels);
    }
    return out;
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
    auto store = std::make_unique<Store>();
    vivi::tool::Format format{};
    try {
        // Leaving the try block destroys this guard before a handler runs, so the GIL is held
        // again both for the throw below and for the normal return.
        py::gil_scoped_release release;
        vivi::tool::Loaded loaded = vivi::tool::LoadImage(path);
        // Only the pointer moves; the image the new Store was built with is dropped.
        store->image = std::move(loaded.image);
        format = loaded.format;
    } catch (const vivi::tool::Error& error) {
        throw OperationError(error.what());
    }
    return {std::move(store), vivi::tool::FormatName(format)};
}

void Save(const Store& store, const std::string& path, const std::string& format, int quality) {
    // Stays without a value when no format name is given, and SaveImage receives it that way.
    std::optional<vivi::tool::Format> chosen;
    if (!format.empty()) {
        chosen = vivi::tool::FormatFromName(format);
        if (!chosen) throw py::value_error("unknown format \"" + format + "\": bmp, png or jpeg");
    }
    // Checked for each format, not just JPEG, and before SaveImage is called.
    if (quality < 1 || quality > 100) throw py::value_error("quality must be 1..100");
    vivi::tool::SaveOptions options;
    options.jpegQuality = quality;
    try {
        py::gil_scoped_release release;
        vivi::tool::SaveImage(*store.image, path, chosen, options);
    } catch (const vivi::tool::UsageError& error) {
        // A usage error is the caller's mistake and becomes ValueError like the argument checks
        // above; other tool errors become riduviz.Error.
        throw py::value_error(error.what());
    } catch (const vivi::tool::Error& error) {
        throw OperationError(error.what());
    }
}

// ---- Operations ------------------------------------------------------------------------------
// Each takes store images that the Python layer made for this call (so in-place operations may
// change them) and returns nothing or a new store image.

std::unique_ptr<Store> Turn(const char* name, Store& source, const py::object& progress,
                            bool signals,
                            int32_t(VIVI_CALL* turn)(PRuda*, PRuda*, ProgressCallback, int32_t,
                                                     int32_t)) {
    // The output is passed on as NewImage made it, with no type or size set here, so setting them
    // is left to turn. If Run throws, the unique_ptr frees it.
    auto out = std::make_unique<Store>();
    Run(name, *source.image, progress, signals, [&](ProgressCallback cb, int32_t s, int32_t e) {
        return turn(source.image.get(), out->image.get(), cb, s, e);
    });
    return out;
}

void Bind(py::module_& m) {
    py::register_exception<OperationError>(m, "Error", PyExc_RuntimeError);
    py::register_exception<CancelledError>(m, "Cancelled", PyExc_Exception);

    // There is no py::init, so Python code cannot construct a Store; it gets one only from
    // functions of this module.
    py::class_<Store>(m, "Store")
        .def_property_readonly("type", [](const Store& s) { return s.image->GetImageType(); })
        .def_property_readonly("width", [](const Store& s) { return s.image->GetImageWidth(); })
        .def_property_readonly("height", [](const Store& s) { return s.image->GetImageHeight(); })
        .def_property_readonly(
            "dpm",
            [](const Store& s) { return std::make_pair(s.image->GetDpmX(), s.image->GetDpmY()); })
        .def("palette", &PaletteOf)
        .def("to_array", &ToArray, py::arg("order") = "rgb")
        .def("__repr__", [](const Store& s) { return "<store image " + Describe(*s.image) + ">"; });

    m.def("from_array", &FromArray, py::arg("array"), py::arg("type"), py::arg("order") = "rgb",
          py::arg("palette") = py::none(), py::arg("dpm") = std::make_pair(0, 0));
    m.def("load", &Load, py::arg("path"));
    m.def("save", &Save, py::arg("store"), py::arg("path"), py::arg("format") = "",
          py::arg("quality") = 90);

    // This and the operations below name no arguments, so they can only be called by position:
    // changing a parameter's order means changing the Python layer with it.
    m.def("invert", [](Store& a, bool pixels, const py::object& progress, bool signals) {
        Run("invert", *a.image, progress, signals, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return Invert(a.image.get(), pixels ? 1 : 0, cb, s, e);
        });
    });
    // target is both input and output. A refusal message describes target alone, even when operand
    // is the cause.
    m.def("composite",
          [](Store& target, Store& operand, int mode, const py::object& progress, bool signals) {
              Run("composite", *target.image, progress, signals,
                  [&](ProgressCallback cb, int32_t s, int32_t e) {
                      return Composite(target.image.get(), operand.image.get(), mode, cb, s, e);
                  });
          });
    // mask is a pointer so that Python's None arrives as null; the reference parameters refuse
    // None. The result goes into destination, while a refusal describes source.
    m.def("combine", [](Store& source, Store* mask, Store& destination, std::pair<int, int> at,
                        std::optional<std::tuple<int, int, int, int>> rect,
                        const py::object& progress, bool signals) {
        const POINT position{at.first, at.second};
        // The tuple fills RECT in field order: left, top, right, bottom. A null pointer, not this
        // zeroed value, tells the library that no rectangle was given. position and area are
        // locals, which is enough because Run returns only after the operation has.
        RECT area{};
        if (rect)
            area = RECT{std::get<0>(*rect), std::get<1>(*rect), std::get<2>(*rect),
                        std::get<3>(*rect)};
        Run("combine", *source.image, progress, signals,
            [&](ProgressCallback cb, int32_t s, int32_t e) {
                return CombineImage(source.image.get(), mask ? mask->image.get() : nullptr,
                                    destination.image.get(), &position, rect ? &area : nullptr, cb,
                                    s, e);
            });
    });
    // Axis 0 and 1 have their own function; any other value, negative ones included, mirrors
    // diagonally.
    m.def("mirror", [](Store& a, int axis, const py::object& progress, bool signals) {
        Run("mirror", *a.image, progress, signals, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return axis == 0   ? MirrorHorizontal(a.image.get(), cb, s, e)
                   : axis == 1 ? MirrorVertical(a.image.get(), cb, s, e)
                               : MirrorDiagonal(a.image.get(), cb, s, e);
        });
    });
    // The three fixed rotations share Turn because their library functions have the same
    // signature. rotate needs an angle and a background as well, so it calls Run itself.
    m.def("rotate_left", [](Store& a, const py::object& progress, bool signals) {
        return Turn("rotate_left", a, progress, signals, &RotateImageLeft);
    });
    m.def("rotate_right", [](Store& a, const py::object& progress, bool signals) {
        return Turn("rotate_right", a, progress, signals, &RotateImageRight);
    });
    m.def("rotate_180", [](Store& a, const py::object& progress, bool signals) {
        return Turn("rotate_180", a, progress, signals, &RotateImage180);
    });
    m.def("rotate", [](Store& a, int32_t angle, bool smooth, uint64_t background,
                       const py::object& progress, bool signals) {
        auto out = std::make_unique<Store>();
        Run("rotate", *a.image, progress, signals, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return RotateImage(a.image.get(), out->image.get(), angle, smooth ? 1 : 0, background,
                               cb, s, e);
        });
        return out;
    });
    // background: a colour reference 0x00BBGGRR for colour, a level for gray; none: extend.
    m.def("rotate_supersampled", [](Store& a, int32_t angle, int32_t grid,
                                    std::optional<uint32_t> background, const py::object& progress,
                                    bool signals) {
        auto out = std::make_unique<Store>();
        PRuda* source = a.image.get();
        Run("rotate_supersampled", *source, progress, signals,
            [&](ProgressCallback cb, int32_t s, int32_t e) {
                // The source type picks the function: 8-bit gray has its own, and any other type
                // goes to the 24-bit ones. A gray call without a background passes level 0.
                if (source->GetImageType() == ruda::kGray8) {
                    return RotateGrayImage(source, out->image.get(), angle, grid,
                                           static_cast<int32_t>(background.value_or(0)), cb, s, e);
                }
                // A given background selects a different library function rather than a special
                // value, so black (0) stays usable. Red 255, green 128, blue 0 is passed as
                // 0x000080FF.
                return background
                           ? Rotate24bitImageWithBKClr(source, out->image.get(), angle, grid,
                                                       *background, cb, s, e)
                           : Rotate24bitImage(source, out->image.get(), angle, grid, cb, s, e);
            });
        return out;
    });
    // RescaleImage takes no size, so the output must be created first at width x height, with the
    // source's type and palette. The dpm values are copied unchanged whatever the scale. A size
    // that cannot be created is a ValueError, raised before the operation starts.
    m.def("rescale", [](Store& a, int width, int height, const py::object& progress, bool signals) {
        auto out = std::make_unique<Store>();
        const PRuda& source = *a.image;
        try {
            vivi::tool::CreateOrThrow(*out->image, source.GetImageType(), width, height,
                                      vivi::tool::PaletteOf(source), source.GetDpmX(),
                                      source.GetDpmY());
        } catch (const vivi::tool::Error& error) {
            throw py::value_error(error.what());
        }
        Run("rescale", source, progress, signals, [&](ProgressCallback cb, int32_t s, int32_t e) {
            return RescaleImage(a.image.get(), out->image.get(), cb, s, e);
        });
        return out;
    });
    // Unlike rescale, the size goes to the library call and the output is not created here. A mask
    // of None is passed as null.
    m.def("rescale_masked", [](Store& a, Store* mask, int width, int height,
                               const py::object& progress, bool signals) {
        auto out = std::make_unique<Store>();
        Run("rescale_masked", *a.image, progress, signals,
            [&](ProgressCallback cb, int32_t s, int32_t e) {
                return Rescale24bit(a.image.get(), mask ? mask->image.get() : nullptr,
                                    out->image.get(), width, height, cb, s, e);
            });
        return out;
    });
}

}  // namespace
}  // namespace riduviz

// The name _core becomes part of the init function that Python looks up on import, so it must
// match the file name of the built extension.
PYBIND11_MODULE(_core, m) {
    m.doc() = "The store images and operations under the riduviz package";
    riduviz::Bind(m);
}
