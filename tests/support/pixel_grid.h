// Pixel-level views of images for the orthogonal transform tests: every pixel of an image as its
// stored value (read through whole runs, so one store call a row), and a check that one image is
// another with its coordinates remapped.
#ifndef VIVI_TESTS_SUPPORT_PIXEL_GRID_H
#define VIVI_TESTS_SUPPORT_PIXEL_GRID_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/images.h"

namespace orthotest {

struct Grid {
    int width = 0;
    int height = 0;
    std::vector<uint64_t> pixels;  // row-major, row 0 at the top
    uint64_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Grid StoredGridOf(const PRuda& image) {
    Grid grid;
    grid.width = image.GetImageWidth();
    grid.height = image.GetImageHeight();
    const ruda::FormatInfo& format = *ruda::QueryFormat(image.GetImageType());
    const int bits = format.storedBits;
    const int pixelBytes = format.bytesPerPixel;
    for (int y = 0; y < grid.height; ++y) {
        const auto run = testsupport::RunBytes(image, y);
        for (int x = 0; x < grid.width; ++x) {
            uint64_t value = 0;
            if (bits < 8) {
                const int bit = x * bits;
                value = (run[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            } else {
                for (int i = 0; i < pixelBytes; ++i)
                    value = value << 8 | run[x * pixelBytes + i];
            }
            grid.pixels.push_back(value);
        }
    }
    return grid;
}

// Source coordinates of destination pixel (x, y).
using Mapping = std::function<void(int x, int y, int& sx, int& sy)>;

// actual has the given size and each of its pixels is the source pixel that mapping names.
inline ::testing::AssertionResult IsRemapped(const Grid& source, const Grid& actual, int width,
                                             int height, const Mapping& mapping) {
    if (actual.width != width || actual.height != height) {
        return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height
                                             << ", expected " << width << " x " << height;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = 0, sy = 0;
            mapping(x, y, sx, sy);
            if (actual.at(x, y) != source.at(sx, sy)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.at(x, y)
                       << ", expected source (" << std::dec << sx << ", " << sy
                       << ") = " << std::hex << source.at(sx, sy);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Odd, non-square sizes: 1-bit rows of 13 and 9 pixels end inside a byte, 4-bit rows have an odd
// pixel count, and 1-pixel rows and columns are the degenerate cases.
struct Size {
    int width, height;
};
constexpr Size kOddSizes[] = {{13, 7}, {1, 1}, {1, 9}, {9, 1}};

}  // namespace orthotest

#endif  // VIVI_TESTS_SUPPORT_PIXEL_GRID_H
