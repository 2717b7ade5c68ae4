// The test chart: every stripe is made to show a particular fault at a glance (colour channels
// swapped, gray levels shifted, a pixel of offset in the fine lines, a turn or mirror the wrong
// way round in the "F").
#include "lib/chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/convert.h"
#include "lib/errors.h"

namespace vivi::tool {
namespace {

struct Rgb {
    int r, g, b;
};

Rgb Hue(int x) {  // x in 0..255 around the colour wheel
    const int sector = x * 6 / 256, offset = x * 6 % 256;
    const int up = offset, down = 255 - offset;
    switch (sector) {
        case 0:
            return {255, up, 0};
        case 1:
            return {down, 255, 0};
        case 2:
            return {0, 255, up};
        case 3:
            return {0, down, 255};
        case 4:
            return {up, 0, 255};
        default:
            return {255, 0, down};
    }
}

Rgb ChartPixel(int x, int y) {
    // The orientation mark: a black "F" on a white square in the top left corner.
    if (x >= 2 && x < 22 && y >= 2 && y < 26) {
        const bool stem = x >= 5 && x < 9 && y >= 5 && y < 23;
        const bool top = x >= 5 && x < 19 && y >= 5 && y < 9;
        const bool middle = x >= 5 && x < 15 && y >= 13 && y < 17;
        return stem || top || middle ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    }
    if (y < 32) {  // hue, towards white
        const Rgb h = Hue(x);
        auto tint = [y](int c) { return c + (255 - c) * y / 32; };
        return {tint(h.r), tint(h.g), tint(h.b)};
    }
    if (y < 64) {  // hue, towards black
        const Rgb h = Hue(x);
        auto shade = [y](int c) { return c * (63 - y) / 31; };
        return {shade(h.r), shade(h.g), shade(h.b)};
    }
    if (y < 80) return {x, x, x};  // gray ramp
    if (y < 128) {
        if (x >= 128) {  // checkerboard of 8-pixel squares
            const int v = ((x / 8 + (y - 80) / 8) & 1) ? 255 : 0;
            return {v, v, v};
        }
        bool on = false;
        if (x < 32) {
            on = (x & 1) == 0;  // 1-pixel vertical lines
        } else if (x < 64) {
            on = x % 3 == 0;
        } else if (x < 96) {
            on = (y & 1) == 0;  // 1-pixel horizontal lines
        } else {
            on = (x + y) % 4 == 0;  // diagonals
        }
        return on ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
    if (y < 160) {  // colour bars
        static const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        return kBars[x / 32];
    }
    // red to green to blue
    if (x < 128) return {255 - x * 2, x * 2, 0};
    return {0, 255 - (x - 128) * 2, (x - 128) * 2};
}

}  // namespace

ImagePtr MakeChart() {
    ImagePtr chart = NewImage();
    CreateOrThrow(*chart, ruda::kBgr24, kChartWidth, kChartHeight, {}, 2835, 2835);
    std::vector<uint8_t> row(static_cast<size_t>(kChartWidth) * 3);
    for (int y = 0; y < kChartHeight; ++y) {
        for (int x = 0; x < kChartWidth; ++x) {
            const Rgb c = ChartPixel(x, y);
            row[3 * x] = static_cast<uint8_t>(std::clamp(c.b, 0, 255));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(c.g, 0, 255));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(c.r, 0, 255));
        }
        chart->PutHorLine(0, kChartWidth - 1, y, row.data());
    }
    return chart;
}

ImagePtr ChartAs(const PRuda& chart, int type) {
    ImagePtr converted = NewImage();
    if (!ConvertImage(chart, *converted, type, nullptr, 0, 0)) {
        throw Error("the image store could not convert the chart to type " + std::to_string(type));
    }
    return converted;
}

ImagePtr MakeMask() {
    ImagePtr mask = NewImage();
    CreateOrThrow(*mask, ruda::kGray8, kChartWidth, kChartHeight, {}, 2835, 2835);
    std::vector<uint8_t> row(kChartWidth);
    const double cx = kChartWidth / 2.0, cy = kChartHeight / 2.0;
    const double rx = kChartWidth * 0.38, ry = kChartHeight * 0.38;
    for (int y = 0; y < kChartHeight; ++y) {
        for (int x = 0; x < kChartWidth; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            // 1 inside, falling to 0 over the outer fifth of the radius.
            const double v = std::clamp((1.1 - d) / 0.2, 0.0, 1.0);
            row[x] = static_cast<uint8_t>(std::lround(v * 255));
        }
        mask->PutHorLine(0, kChartWidth - 1, y, row.data());
    }
    return mask;
}

}  // namespace vivi::tool
