// A host of the library: keeps an image in the store, inverts it with a progress callback that
// prints, and checks the result. Exit status 0 when every pixel came out right.
#include <cstdio>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

namespace {

int32_t VIVI_CALL PrintProgress(int32_t start, int32_t end, int32_t current) {
    std::printf("progress %d (of %d..%d)\n", current, start, end);
    return 0;  // nonzero would cancel
}

}  // namespace

int main() {
    const int width = 64, height = 48;
    PRuda image;
    // type 1: 24-bit colour; no palette; 2835 pixels per metre (72 dpi); memory type 15
    if (!image.CreateImage(ruda::kBgr24, width, height, 0, nullptr, 2835, 2835, ruda::kMemDefault,
                           0, 0)) {
        std::fprintf(stderr, "cannot create the image\n");
        return 1;
    }
    std::vector<uint8_t> row(3 * width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(4 * x);        // blue
            row[3 * x + 1] = static_cast<uint8_t>(5 * y);        // green
            row[3 * x + 2] = static_cast<uint8_t>(x * y % 256);  // red
        }
        image.Put24bitHorLine(0, width - 1, y, row.data());
    }

    if (Invert(&image, 0, &PrintProgress, 0, 10) != 1) {
        std::fprintf(stderr, "Invert failed\n");
        return 1;
    }

    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t bgr = image.GetPixelBGR(x, y);
            const uint32_t expected =
                (255u - 4 * x) | (255u - 5 * y) << 8 | (255u - x * y % 256) << 16;
            if (bgr != expected) ++wrong;
        }
    }
    std::printf("%d x %d image inverted, %d wrong pixels\n", width, height, wrong);
    return wrong == 0 ? 0 : 1;
}
