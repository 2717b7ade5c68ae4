// A host that finds the operations at run time, the way a Windows program loads Vivi.dll:
// LoadLibrary and GetProcAddress on Windows, dlopen and dlsym elsewhere. It makes images with
// the store, runs a handful of exports on them and prints, one line a call, the result, a hash
// of the resulting image (size, type, palette and pixel bytes) and a hash of the progress
// reports. Built natively and for Windows, the two outputs must be the same line for line.
//
//   dll_host LIBRARY   (LIBRARY: the path of libvivi or Vivi.dll)
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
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

    // The export called name, with the type of its declaration in vivi.h (the declaration only
    // gives the type: the host does not link against the library); null when it is missing.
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

struct Hash {
    uint64_t value = 14695981039346656037ull;  // FNV-1a, 64 bits
    void Add(const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
    void Add(int32_t number) { Add(&number, sizeof number); }
};

Hash progress;  // every report of every call, in order

int32_t VIVI_CALL Record(int32_t start, int32_t end, int32_t current) {
    progress.Add(start);
    progress.Add(end);
    progress.Add(current);
    return 0;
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

void Report(const char* name, int32_t result, const PRuda& image) {
    std::printf("%-26s %d %016" PRIx64 " %016" PRIx64 "\n", name, result, ImageHash(image),
                progress.value);
    progress = Hash{};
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
    auto invert = vivi.Find<decltype(Invert)>("Invert");
    auto composite = vivi.Find<decltype(Composite)>("Composite");
    auto combine = vivi.Find<decltype(CombineImage)>("CombineImage");
    auto mirror = vivi.Find<decltype(MirrorHorizontal)>("MirrorHorizontal");
    auto left = vivi.Find<decltype(RotateImageLeft)>("RotateImageLeft");
    auto rotate = vivi.Find<decltype(RotateImage)>("RotateImage");
    auto supersampled = vivi.Find<decltype(Rotate24bitImageWithBKClr)>("Rotate24bitImageWithBKClr");
    auto gray = vivi.Find<decltype(RotateGrayImage)>("RotateGrayImage");
    auto rescale = vivi.Find<decltype(RescaleImage)>("RescaleImage");
    auto masked = vivi.Find<decltype(Rescale24bit)>("Rescale24bit");
    if (!invert || !composite || !combine || !mirror || !left || !rotate || !supersampled ||
        !gray || !rescale || !masked) {
        std::fprintf(stderr, "an export is missing from %s\n", argv[1]);
        return 1;
    }

    PRuda colour, palette, bilevel, grayImage, mask, out;
    Fill(colour, 1, 37, 23, 1);
    Fill(palette, 3, 29, 17, 2);
    Fill(bilevel, 0, 45, 13, 3);
    Fill(grayImage, 5, 31, 19, 4);
    Fill(mask, 5, 37, 23, 5);

    Report("Invert", invert(&palette, 0, &Record, 0, 100), palette);
    Report("MirrorHorizontal", mirror(&colour, &Record, 0, 100), colour);
    Report("RotateImageLeft", left(&bilevel, &out, &Record, 10, 20), out);
    Report("RotateImage smooth", rotate(&colour, &out, 30, 1, 0x102030, &Record, 0, 100), out);
    Report("RotateImage nearest", rotate(&palette, &out, -47, 0, 0x0000FF, &Record, 0, 7), out);
    Report("Rotate24bitImageWithBKClr",
           supersampled(&colour, &out, 17, 3, 0x00C08040, &Record, 0, 100), out);
    Report("RotateGrayImage", gray(&grayImage, &out, -105, 4, 200, &Record, 0, 100), out);

    PRuda smaller;
    smaller.CreateImage(1, 15, 40, 0, nullptr, 2835, 2835, 15, 0, 0);
    Report("RescaleImage", rescale(&colour, &smaller, &Record, 0, 100), smaller);
    Report("Rescale24bit", masked(&colour, &mask, &out, 50, 9, &Record, 0, 100), out);

    PRuda target;
    Fill(target, 1, 41, 27, 6);
    const POINT at{5, -3};
    const RECT part{2, 1, 30, 20};
    Report("CombineImage", combine(&colour, &mask, &target, &at, &part, &Record, 0, 100), target);
    Report("Composite", composite(&target, &colour, 2, &Record, 0, 100), target);
    return 0;
}
