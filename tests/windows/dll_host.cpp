// A host that finds the operations at run time, the way a Windows program loads Vivi.dll:
// LoadLibrary and GetProcAddress on Windows, dlopen and dlsym elsewhere. It makes images with
// the store, calls every one of the fifteen exports on them, each once with a progress callback
// that goes on and once with one that cancels at its third report, and prints, one line a call,
// the result, a hash of the resulting image (size, type, palette and pixel bytes) and a hash of
// the progress reports. Built natively and for Windows, the two outputs must be the same line
// for line.
//
// The library's other functions (the configuration functions of vivi_settings.h, ViviFindSkew of
// vivi_skew.h, ViviTurnImage of vivi_turn.h) are called where the library exports them; a line says
// which are there. With the settings, every call is made on each CPU path in turn on one thread,
// and then on three threads (without the cancelled calls).
//
// On 32-bit Windows every call goes through a small assembly thunk that pushes the arguments as
// a stdcall caller does and compares the stack pointer before and after: an export that removes
// the wrong number of bytes is reported at once, by name. The arguments start 4 bytes off a
// 16-byte boundary, as a caller that keeps only the 4-byte alignment of the platform leaves
// them. Standard error then names each function called with the argument bytes of its
// declaration (Invert@20), for the caller to hold against the export list.
//
//   dll_host LIBRARY   (LIBRARY: the path of libvivi or Vivi.dll)
// Exit status 0 when every call was made and the stack was right around each.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"
#include "vivi_settings.h"
#include "vivi_skew.h"
#include "vivi_turn.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32) && defined(__i386__)
#define VIVI_HOST_CHECKS_STACK 1
// vivi_host_call_stdcall(function, words, count, left): pushes words[count - 1] .. words[0] (so
// that words[0] is the first argument), calls function and returns its result; *left is the
// bytes the callee left on the stack (negative: it removed more than it was given). Restores
// the stack pointer itself, so that a wrong callee cannot take the host down with it.
extern "C" int32_t vivi_host_call_stdcall(const void* function, const uint32_t* words,
                                          int32_t count, int32_t* left);
asm(".text\n"
    ".globl _vivi_host_call_stdcall\n"
    "_vivi_host_call_stdcall:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %ebx\n"
    "    andl $-16, %esp\n"
    "    subl $4, %esp\n"
    "    movl %esp, %edi\n"  // the stack pointer before the arguments
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %ecx\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  call *8(%ebp)\n"
    "    movl %edi, %ecx\n"
    "    subl %esp, %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %ebx\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");
#else
#define VIVI_HOST_CHECKS_STACK 0
#endif

namespace {

class Library {
  public:
    explicit Library(const char* path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path);
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(handle_);
#else
        if (handle_) dlclose(handle_);
#endif
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const {
        return handle_ != nullptr;
    }

    // The export called name, with the type of its declaration in the headers (the declaration
    // only gives the type: the host does not link against the library); null when it is missing.
    template <typename Function>
    Function* Find(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Function*>(dlsym(handle_, name));
#endif
    }

  private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

int failures = 0;                // calls after which the stack was wrong
int checkedCalls = 0;            // calls made through the stack check
std::set<std::string> declared;  // Name@bytes of every function called

#if VIVI_HOST_CHECKS_STACK
// An argument as the words a 32-bit caller pushes for it: low word first.
template <typename T>
void Push(std::vector<uint32_t>& words, T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "a stdcall argument is one or two words");
    uint32_t parts[2] = {0, 0};
    std::memcpy(parts, &value, sizeof value);
    words.push_back(parts[0]);
    if (sizeof(T) == 8) words.push_back(parts[1]);
}
#endif

// function(args...), by its declared type; on 32-bit Windows through the stack check.
template <typename... Params, typename... Args>
int32_t Call(const char* name, int32_t(VIVI_CALL* function)(Params...), Args... args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "one value for each parameter");
#if VIVI_HOST_CHECKS_STACK
    std::vector<uint32_t> words;
    (Push(words, static_cast<Params>(args)), ...);
    int32_t left = 0;
    const int32_t result =
        vivi_host_call_stdcall(reinterpret_cast<const void*>(function), words.data(),
                               static_cast<int32_t>(words.size()), &left);
    ++checkedCalls;
    if (left != 0) {
        std::fprintf(stderr, "%s: given %d bytes of arguments, left %d on the stack\n", name,
                     static_cast<int>(4 * words.size()), static_cast<int>(left));
        ++failures;
    }
    declared.insert(std::string(name) + "@" + std::to_string(4 * words.size()));
    return result;
#else
    declared.insert(name);
    return function(static_cast<Params>(args)...);
#endif
}

struct Hash {
    uint64_t value = 14695981039346656037ull;  // FNV-1a, 64 bits
    void Add(const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
    void Add(int32_t number) { Add(&number, sizeof number); }
};

Hash progress;    // every report of the current call, in order
int reports = 0;  // reports of the current call

int32_t VIVI_CALL Record(int32_t start, int32_t end, int32_t current) {
    progress.Add(start);
    progress.Add(end);
    progress.Add(current);
    ++reports;
    return 0;
}

// Records as Record does and cancels at the third report (the first after Begin's answer is
// ignored and the next, where most calls are still at work).
int32_t VIVI_CALL CancelAtThird(int32_t start, int32_t end, int32_t current) {
    Record(start, end, current);
    return reports == 3 ? 1 : 0;
}

uint64_t ImageHash(const PRuda& image) {
    Hash hash;
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    hash.Add(image.GetImageType());
    hash.Add(width);
    hash.Add(height);
    std::vector<RGBQUAD> palette(256);
    const int entries = image.GetPaletteColours(palette.data(), 256);
    hash.Add(palette.data(), sizeof(RGBQUAD) * static_cast<size_t>(entries));
    if (width > 0) {
        std::vector<uint8_t> run(static_cast<size_t>(image.GetHorLineSize(0, width - 1)));
        for (int y = 0; y < height; ++y) {
            image.GetHorLine(0, width - 1, y, run.data());
            hash.Add(run.data(), run.size());
        }
    }
    return hash.value;
}

// An odd-sized image of the type with every pixel set from a fixed formula.
void Fill(PRuda& image, int type, int width, int height, uint32_t seed) {
    image.CreateImage(type, width, height, 0, nullptr, 2835, 3780, 15, 0, 0);
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.SetPixel(x, y, state >> 8);
        }
    }
}

struct Outcome {
    int32_t result;
    uint64_t image;
};

// Whether Run also makes the cancelled call: not on several threads, where the rows done by a
// cancel depend on how far the other threads got.
bool cancelling = true;

// Runs call(callback) twice, with Record and with CancelAtThird, and prints a line for each.
template <typename Calling>
void Run(const char* name, Calling call) {
    for (ProgressCallback callback : {&Record, &CancelAtThird}) {
        if (callback == &CancelAtThird && !cancelling) continue;
        progress = Hash{};
        reports = 0;
        const Outcome outcome = call(callback);
        std::printf("%-34s %-6s %d %016" PRIx64 " %016" PRIx64 " %d\n", name,
                    callback == &Record ? "go" : "cancel", outcome.result, outcome.image,
                    progress.value, reports);
    }
}

struct Exports {
    decltype(&Invert) invert;
    decltype(&Composite) composite;
    decltype(&CombineImage) combine;
    decltype(&MirrorHorizontal) mirrorHorizontal;
    decltype(&MirrorVertical) mirrorVertical;
    decltype(&MirrorDiagonal) mirrorDiagonal;
    decltype(&RotateImageLeft) left;
    decltype(&RotateImageRight) right;
    decltype(&RotateImage180) half;
    decltype(&RotateImage) rotate;
    decltype(&Rotate24bitImageWithBKClr) supersampledBackground;
    decltype(&Rotate24bitImage) supersampled;
    decltype(&RotateGrayImage) gray;
    decltype(&RescaleImage) rescale;
    decltype(&Rescale24bit) masked;
};

// Every export on images made afresh for each call.
void RunExports(const Exports& e) {
    Run("Invert palette", [&](ProgressCallback cb) {
        PRuda image;
        Fill(image, ruda::kPalette8, 29, 17, 2);
        return Outcome{Call("Invert", e.invert, &image, 0, cb, 0, 100), ImageHash(image)};
    });
    Run("Invert pixels", [&](ProgressCallback cb) {
        PRuda image;
        Fill(image, ruda::kBgr24, 37, 23, 1);
        return Outcome{Call("Invert", e.invert, &image, 1, cb, 0, 100), ImageHash(image)};
    });
    Run("Composite xor", [&](ProgressCallback cb) {
        PRuda target, operand;
        Fill(target, ruda::kBgr24, 41, 27, 6);
        Fill(operand, ruda::kBgr24, 37, 23, 1);
        return Outcome{Call("Composite", e.composite, &target, &operand, 2, cb, 0, 100),
                       ImageHash(target)};
    });
    Run("CombineImage masked", [&](ProgressCallback cb) {
        PRuda source, mask, target;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        Fill(mask, ruda::kGray8, 37, 23, 5);
        Fill(target, ruda::kBgr24, 41, 27, 6);
        const POINT at{5, -3};
        const RECT part{2, 1, 30, 20};
        return Outcome{
            Call("CombineImage", e.combine, &source, &mask, &target, &at, &part, cb, 0, 100),
            ImageHash(target)};
    });
    Run("MirrorHorizontal", [&](ProgressCallback cb) {
        PRuda image;
        Fill(image, ruda::kBgr24, 37, 23, 1);
        return Outcome{Call("MirrorHorizontal", e.mirrorHorizontal, &image, cb, 0, 100),
                       ImageHash(image)};
    });
    Run("MirrorVertical", [&](ProgressCallback cb) {
        PRuda image;
        Fill(image, ruda::kPalette4, 33, 21, 7);
        return Outcome{Call("MirrorVertical", e.mirrorVertical, &image, cb, 0, 100),
                       ImageHash(image)};
    });
    Run("MirrorDiagonal", [&](ProgressCallback cb) {
        PRuda image;
        Fill(image, ruda::kRgb565, 27, 19, 8);
        return Outcome{Call("MirrorDiagonal", e.mirrorDiagonal, &image, cb, 0, 100),
                       ImageHash(image)};
    });
    Run("RotateImageLeft", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBilevel, 45, 13, 3);
        return Outcome{Call("RotateImageLeft", e.left, &source, &out, cb, 10, 20), ImageHash(out)};
    });
    Run("RotateImageRight", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBgr24, 37, 300, 1);  // tall enough for several blocks of rows
        return Outcome{Call("RotateImageRight", e.right, &source, &out, cb, 0, 100),
                       ImageHash(out)};
    });
    Run("RotateImage180", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kGray16, 23, 15, 9);
        return Outcome{Call("RotateImage180", e.half, &source, &out, cb, 0, 100), ImageHash(out)};
    });
    Run("RotateImage smooth", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        return Outcome{
            Call("RotateImage", e.rotate, &source, &out, 30, 1, uint64_t{0x102030}, cb, 0, 100),
            ImageHash(out)};
    });
    Run("RotateImage nearest palette", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kPalette8, 29, 17, 2);
        return Outcome{
            Call("RotateImage", e.rotate, &source, &out, -47, 0, uint64_t{0x0000FF}, cb, 0, 7),
            ImageHash(out)};
    });
    // 48-bit pixels take the background's upper 32 bits as well: the high word of the 64-bit
    // argument must arrive where the export reads it.
    Run("RotateImage 48-bit background", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBgr48, 19, 11, 10);
        return Outcome{Call("RotateImage", e.rotate, &source, &out, 20, 0,
                            uint64_t{0x0000A1B2C3D4E5F6}, cb, 0, 100),
                       ImageHash(out)};
    });
    Run("Rotate24bitImageWithBKClr", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        return Outcome{Call("Rotate24bitImageWithBKClr", e.supersampledBackground, &source, &out,
                            17, 3, 0x00C08040u, cb, 0, 100),
                       ImageHash(out)};
    });
    Run("Rotate24bitImage", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        return Outcome{Call("Rotate24bitImage", e.supersampled, &source, &out, -33, 2, cb, 0, 100),
                       ImageHash(out)};
    });
    Run("RotateGrayImage", [&](ProgressCallback cb) {
        PRuda source, out;
        Fill(source, ruda::kGray8, 31, 19, 4);
        return Outcome{Call("RotateGrayImage", e.gray, &source, &out, -105, 4, 200, cb, 0, 100),
                       ImageHash(out)};
    });
    Run("RescaleImage", [&](ProgressCallback cb) {
        PRuda source, smaller;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        smaller.CreateImage(ruda::kBgr24, 15, 40, 0, nullptr, 2835, 2835, 15, 0, 0);
        return Outcome{Call("RescaleImage", e.rescale, &source, &smaller, cb, 0, 100),
                       ImageHash(smaller)};
    });
    Run("Rescale24bit masked", [&](ProgressCallback cb) {
        PRuda source, mask, out;
        Fill(source, ruda::kBgr24, 37, 23, 1);
        Fill(mask, ruda::kGray8, 37, 23, 5);
        return Outcome{Call("Rescale24bit", e.masked, &source, &mask, &out, 50, 9, cb, 0, 100),
                       ImageHash(out)};
    });
}

// A light page with dark rows that climb one pixel in 40 columns, for ViviFindSkew.
void DrawSlantedRows(PRuda& page) {
    const int width = 240, height = 120;
    page.CreateImage(ruda::kGray8, width, height, 0, nullptr, 2835, 2835, 15, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int lifted = y + x / 40;
            page.SetPixel(x, y, lifted % 12 < 3 && x % 16 < 12 ? 20 : 235);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dll_host LIBRARY\n");
        return 2;
    }
    Library vivi(argv[1]);
    if (!vivi.Loaded()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const Exports e{
        vivi.Find<decltype(Invert)>("Invert"),
        vivi.Find<decltype(Composite)>("Composite"),
        vivi.Find<decltype(CombineImage)>("CombineImage"),
        vivi.Find<decltype(MirrorHorizontal)>("MirrorHorizontal"),
        vivi.Find<decltype(MirrorVertical)>("MirrorVertical"),
        vivi.Find<decltype(MirrorDiagonal)>("MirrorDiagonal"),
        vivi.Find<decltype(RotateImageLeft)>("RotateImageLeft"),
        vivi.Find<decltype(RotateImageRight)>("RotateImageRight"),
        vivi.Find<decltype(RotateImage180)>("RotateImage180"),
        vivi.Find<decltype(RotateImage)>("RotateImage"),
        vivi.Find<decltype(Rotate24bitImageWithBKClr)>("Rotate24bitImageWithBKClr"),
        vivi.Find<decltype(Rotate24bitImage)>("Rotate24bitImage"),
        vivi.Find<decltype(RotateGrayImage)>("RotateGrayImage"),
        vivi.Find<decltype(RescaleImage)>("RescaleImage"),
        vivi.Find<decltype(Rescale24bit)>("Rescale24bit"),
    };
    const void* all[] = {
        reinterpret_cast<const void*>(e.invert),
        reinterpret_cast<const void*>(e.composite),
        reinterpret_cast<const void*>(e.combine),
        reinterpret_cast<const void*>(e.mirrorHorizontal),
        reinterpret_cast<const void*>(e.mirrorVertical),
        reinterpret_cast<const void*>(e.mirrorDiagonal),
        reinterpret_cast<const void*>(e.left),
        reinterpret_cast<const void*>(e.right),
        reinterpret_cast<const void*>(e.half),
        reinterpret_cast<const void*>(e.rotate),
        reinterpret_cast<const void*>(e.supersampledBackground),
        reinterpret_cast<const void*>(e.supersampled),
        reinterpret_cast<const void*>(e.gray),
        reinterpret_cast<const void*>(e.rescale),
        reinterpret_cast<const void*>(e.masked),
    };
    for (const void* function : all) {
        if (!function) {
            std::fprintf(stderr, "an export of vivi.h is missing from %s\n", argv[1]);
            return 1;
        }
    }

    const auto setThreads = vivi.Find<decltype(ViviSetThreads)>("ViviSetThreads");
    const auto getThreads = vivi.Find<decltype(ViviGetThreads)>("ViviGetThreads");
    const auto setCpuPath = vivi.Find<decltype(ViviSetCpuPath)>("ViviSetCpuPath");
    const auto getCpuPath = vivi.Find<decltype(ViviGetCpuPath)>("ViviGetCpuPath");
    const auto availableCpus = vivi.Find<decltype(ViviAvailableCpus)>("ViviAvailableCpus");
    const bool settings = setThreads && getThreads && setCpuPath && getCpuPath && availableCpus;
    if (!settings && (setThreads || getThreads || setCpuPath || getCpuPath || availableCpus)) {
        std::fprintf(stderr, "%s exports only some of the functions of vivi_settings.h\n", argv[1]);
        return 1;
    }

    if (!settings) {
        std::printf("settings: not exported\n");
        RunExports(e);
    } else {
        // The caller runs the host with VIVI_THREADS=1: the initial value.
        std::printf("settings: threads %d", Call("ViviGetThreads", getThreads));
        std::printf(", set 1 -> %d", Call("ViviSetThreads", setThreads, 1));
        std::printf(", set -1 -> %d", Call("ViviSetThreads", setThreads, -1));
        std::printf(", then %d", Call("ViviGetThreads", getThreads));
        std::printf(", cpu path 9 -> %d", Call("ViviSetCpuPath", setCpuPath, 9));
        std::printf(", available >= 1: %d\n", Call("ViviAvailableCpus", availableCpus) >= 1);
        for (int32_t path : {kViviCpuPlain, kViviCpuSse2, kViviCpuAvx2}) {
            const int32_t set = Call("ViviSetCpuPath", setCpuPath, path);
            const int32_t now = Call("ViviGetCpuPath", getCpuPath);
            // What the processor supports decides the path in effect: only its agreement with
            // the answer of the setting is printed.
            std::printf("cpu path %d: set and got agree %d\n", static_cast<int>(path), set == now);
            RunExports(e);
        }
        // The same bytes and reports when the rows are shared out over the pool's threads.
        std::printf("threads 3 -> %d\n", Call("ViviSetThreads", setThreads, 3));
        cancelling = false;
        RunExports(e);
        cancelling = true;
        Call("ViviSetThreads", setThreads, 1);
    }

    if (const auto findSkew = vivi.Find<decltype(ViviFindSkew)>("ViviFindSkew")) {
        PRuda page;
        DrawSlantedRows(page);
        Run("ViviFindSkew", [&](ProgressCallback cb) {
            double angle = 0, confidence = 0;
            const int32_t result =
                Call("ViviFindSkew", findSkew, &page, 5.0, &angle, &confidence, cb, 0, 100);
            // Rounded: the angle comes through the platform's mathematical functions.
            std::printf("ViviFindSkew angle %.2f confidence %.1f\n", angle, confidence);
            return Outcome{result, ImageHash(page)};
        });
    } else {
        std::printf("ViviFindSkew: not exported\n");
    }

    if (const auto turn = vivi.Find<decltype(ViviTurnImage)>("ViviTurnImage")) {
        Run("ViviTurnImage bilinear 12.5", [&](ProgressCallback cb) {
            PRuda source, out;
            Fill(source, ruda::kBgr24, 37, 23, 1);
            return Outcome{Call("ViviTurnImage", turn, &source, &out, 12.5, VIVI_TURN_BILINEAR, 0,
                                uint64_t{0x00336699}, 0, 0, cb, 0, 100),
                           ImageHash(out)};
        });
        // The 64-bit background on 48-bit pixels again, between a double and the flags.
        Run("ViviTurnImage supersampled -7.25", [&](ProgressCallback cb) {
            PRuda source, out;
            Fill(source, ruda::kBgr48, 19, 11, 10);
            return Outcome{Call("ViviTurnImage", turn, &source, &out, -7.25, VIVI_TURN_SUPERSAMPLED,
                                3, uint64_t{0x0000A1B2C3D4E5F6}, 0, 0, cb, 0, 100),
                           ImageHash(out)};
        });
    } else {
        std::printf("ViviTurnImage: not exported\n");
    }

    for (const std::string& name : declared)
        std::fprintf(stderr, "called %s\n", name.c_str());
    if (VIVI_HOST_CHECKS_STACK) {
        std::fprintf(stderr, "stack checked around %d calls, %d wrong\n", checkedCalls, failures);
    }
    return failures == 0 ? 0 : 1;
}
