// Geometry of the supersampled rotations: the angle factor, the destination box and the rule that
// turns a sample position into a source index.
//
// Coordinates are taken in a frame centred on the source: point (u, v) lies at column u + cx and
// row v + cy of the source, with cx = (w + 1) / 2 and cy = (h + 1) / 2 in whole numbers. A
// destination point (X, Y) of the same frame samples the source at (X c - Y s, X s + Y c), which
// turns the picture counter-clockwise as displayed for a positive angle.
#ifndef VIVI_SUPERSAMPLE_SUPERSAMPLE_GEOMETRY_H
#define VIVI_SUPERSAMPLE_SUPERSAMPLE_GEOMETRY_H

#include <cstdint>

namespace vivi {
namespace supersample {

// Degrees to radians with pi taken as 3.14159265359, not the exact pi / 180: box sizes and
// sample positions depend on the last bits of this factor.
constexpr double kRadiansPerDegree = 3.14159265359 / 180.0;
static_assert(kRadiansPerDegree == 0.017453292519944444, "angle factor must stay as given");

// Source index of a sample coordinate: truncation toward zero for v >= 0, and truncation of
// v - 0.999 (not v - 1, and not floor) for negative v. So a coordinate a hair below a whole
// number, within 0.001, still belongs to the pixel above it: T(-0.0005) = 0, T(-0.5) = -1.
// Written without a branch: subtracting 0.0 leaves every v unchanged.
inline int64_t SampleIndex(double v) {
    return static_cast<int64_t>(v - (v < 0.0 ? 0.999 : 0.0));
}

// A corner coordinate made whole, halves away from zero: 0.5 is added to a value of 0 or more,
// or subtracted from a negative one, and the result truncated.
inline int64_t RoundHalfAway(double v) {
    return v >= 0.0 ? static_cast<int64_t>(v + 0.5) : static_cast<int64_t>(v - 0.5);
}

// The destination box in the centred frame: minX <= 0 <= maxX, minY <= 0 <= maxY. The
// destination has maxX - minX columns and maxY - minY rows. 64-bit, so that the sizes of a
// huge source cannot overflow before they are checked.
struct Box {
    int64_t minX = 0;
    int64_t maxX = 0;
    int64_t minY = 0;
    int64_t maxY = 0;
    int64_t width() const { return maxX - minX; }
    int64_t height() const { return maxY - minY; }
};

// The four source corners, (-cx, -cy), (w - cx, -cy), (w - cx, h - cy), (-cx, h - cy), mapped
// back through the sampling map to (x c + y s, y c - x s) and made whole; the box starts at
// 0 on every side and takes the least and greatest of them.
inline Box DestinationBox(int w, int h, double s, double c) {
    const int64_t cx = (static_cast<int64_t>(w) + 1) / 2;
    const int64_t cy = (static_cast<int64_t>(h) + 1) / 2;
    const double xs[4] = {static_cast<double>(-cx), static_cast<double>(w - cx),
                          static_cast<double>(w - cx), static_cast<double>(-cx)};
    const double ys[4] = {static_cast<double>(-cy), static_cast<double>(-cy),
                          static_cast<double>(h - cy), static_cast<double>(h - cy)};
    Box box;
    for (int i = 0; i < 4; ++i) {
        const int64_t x = RoundHalfAway(xs[i] * c + ys[i] * s);
        const int64_t y = RoundHalfAway(ys[i] * c - xs[i] * s);
        if (x < box.minX) box.minX = x;
        if (x > box.maxX) box.maxX = x;
        if (y < box.minY) box.minY = y;
        if (y > box.maxY) box.maxY = y;
    }
    return box;
}

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_SUPERSAMPLE_GEOMETRY_H
