// The built-in test chart of `vivi demo`, drawn in code.
#ifndef VIVI_TOOLS_CHART_H
#define VIVI_TOOLS_CHART_H

#include "lib/image_types.h"

namespace vivi::tool {

constexpr int kChartWidth = 256;
constexpr int kChartHeight = 176;

// 24-bit colour (type 1), 256 x 176, from the top: a hue sweep fading to white and to black,
// a gray ramp 0..255, fine lines (1-pixel vertical, 1-in-3 vertical, horizontal, diagonal) beside
// an 8-pixel checkerboard, eight colour bars, an R-G-B ramp; an "F" in the top left corner
// shows which way the picture is turned or mirrored.
ImagePtr MakeChart();

// The chart in another type (5 gray, 3 palette, 0 bilevel) through the store's conversions.
ImagePtr ChartAs(const PRuda& chart, int type);

// Type 5, the chart's size: a soft-edged ellipse, 255 inside and 0 outside.
ImagePtr MakeMask();

}  // namespace vivi::tool

#endif  // VIVI_TOOLS_CHART_H
