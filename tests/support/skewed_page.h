// Pages for the skew search: lines of word-like blocks, a ruled table or both, drawn upright,
// turned by a known angle through an inverse mapping of their own, and stored as an image of
// any type. Shared by the skew tests and the skew benchmark.
#ifndef VIVI_TESTS_SUPPORT_SKEWED_PAGE_H
#define VIVI_TESTS_SUPPORT_SKEWED_PAGE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ruda/ruda.h"

namespace testsupport {

constexpr double kPi = 3.14159265358979323846;

enum class Content { kText, kTable, kMixed };

// A white page (1 = ink) of width x height, drawn upright; scale 1 draws type of 10 points at
// 150 dpi, scale 2 the same at 300 dpi.
inline std::vector<uint8_t> DrawPage(int width, int height, Content content, uint32_t seed,
                                     int scale = 1) {
    std::vector<uint8_t> ink(static_cast<size_t>(width) * height, 0);
    const int stride = width, rows = height;
    std::mt19937 random(seed);
    auto box = [&](int x0, int y0, int x1, int y1) {
        x0 *= scale, y0 *= scale, x1 *= scale, y1 *= scale;
        for (int y = std::max(0, y0); y < std::min(rows, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(stride, x1); ++x)
                ink[static_cast<size_t>(y) * stride + x] = 1;
    };
    // drawn in units of 1/150 inch
    width /= scale;
    height /= scale;
    const int margin = width / 10;
    int y = height / 12;
    if (content != Content::kTable) {
        const int lines = content == Content::kText ? (height - 2 * margin) / 24 : 16;
        for (int line = 0; line < lines && y < height - margin; ++line, y += 24) {
            int x = margin + (line % 7 == 0 ? 30 : 0);                   // an indent now and then
            const int end = line % 7 == 6 ? width / 2 : width - margin;  // short last lines
            while (x < end) {
                const int word = 10 + static_cast<int>(random() % 60);
                // letters: strokes of x-height with some ascenders and descenders
                for (int letter = x; letter < std::min(x + word, end); letter += 5) {
                    const int kind = static_cast<int>(random() % 6);
                    box(letter, y - (kind == 0 ? 5 : 0), letter + 3, y + 9 + (kind == 1 ? 4 : 0));
                }
                x += word + 7;
            }
        }
    }
    if (content != Content::kText) {
        const int top = y + 10, bottom = std::min(height - margin, top + 500);
        for (int row = top; row <= bottom; row += 40)
            box(margin, row, width - margin, row + 2);
        for (int column = margin; column <= width - margin; column += (width - 2 * margin) / 5)
            box(column, top, column + 2, bottom + 2);
    }
    return ink;
}

// The page turned counter-clockwise (as displayed) by degrees about its centre, nearest
// sampling: a destination pixel takes the upright pixel its centre maps back onto.
inline std::vector<uint8_t> TurnPage(const std::vector<uint8_t>& page, int width, int height,
                                     double degrees) {
    std::vector<uint8_t> out(page.size(), 0);
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    const double cx = width / 2.0, cy = height / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * c - dy * s + cx, v = dx * s + dy * c + cy;
            const int ux = static_cast<int>(std::floor(u)), vy = static_cast<int>(std::floor(v));
            if (ux >= 0 && ux < width && vy >= 0 && vy < height)
                out[static_cast<size_t>(y) * width + x] =
                    page[static_cast<size_t>(vy) * width + ux];
        }
    return out;
}

// The ink map as an image of the given type: ink dark (or light when inverted) on paper.
inline std::unique_ptr<PRuda> StorePage(const std::vector<uint8_t>& ink, int width, int height,
                                        int type, bool inverted = false) {
    auto image = std::make_unique<PRuda>();
    if (!image->CreateImage(type, width, height, 0, nullptr, 11811, 11811, ruda::kMemDefault, 0, 0))
        return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool dark = ink[static_cast<size_t>(y) * width + x] != inverted;
            const int level = dark ? 30 : 235;
            // palette types keep their default gray ramp (bilevel: black, white)
            const int paletteMax = ruda::QueryFormat(type)->paletteMax;
            const uint64_t value =
                paletteMax ? static_cast<uint64_t>((level * (paletteMax - 1) + 127) / 255)
                           : ruda::PixelValueFromBgr(type, level, level, level + (dark ? 10 : 0));
            image->SetPixel(x, y, value);
        }
    return image;
}

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_SKEWED_PAGE_H
