// An outside program built against an installed Riduviz: mirrors a small 24-bit image with one
// export and checks the pixels through the store, then writes it as PNG into memory with the
// codecs and reads it back. Exit status 0 when they are right.
#include <cstdio>

#include "ruda/io.h"
#include "ruda/ruda.h"
#include "vivi.h"

int main() {
    PRuda image;
    if (!image.CreateImage(1, 3, 2, 0, nullptr, 2835, 2835, 15, 0, 0)) return 1;
    for (int x = 0; x < 3; ++x)
        image.SetPixel(x, 1, 0x010203u * (x + 1));
    if (MirrorHorizontal(&image, nullptr, 0, 100) != 1) return 1;
    for (int x = 0; x < 3; ++x) {
        const uint32_t expected = 0x010203u * (3 - x);
        if (image.GetPixel(x, 1, nullptr) != expected || image.GetPixel(x, 0, nullptr) != 0) {
            std::fprintf(stderr, "pixel %d is wrong\n", x);
            return 1;
        }
    }
    ruda::io::SaveOptions options;
    options.format = ruda::io::Format::kPng;
    std::vector<uint8_t> png;
    const ruda::io::Status saved = ruda::io::SaveMemory(image, png, options);
    const ruda::io::Loaded back = ruda::io::LoadMemory(png.data(), png.size());
    if (!saved || !back.status || back.image->GetPixel(2, 1, nullptr) != 0x010203u) {
        std::fprintf(stderr, "PNG round trip: %s%s\n", saved.message.c_str(),
                     back.status.message.c_str());
        return 1;
    }
    RECT r;  // the platform layer's Win32 spellings
    SetRect(&r, 0, 0, 3, 2);
    std::printf("consumer: mirrored %ldx%ld\n", static_cast<long>(r.right),
                static_cast<long>(r.bottom));
    return 0;
}
