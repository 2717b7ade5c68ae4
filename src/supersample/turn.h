// What the two samplers of the supersampled turns share: the turn's sampling grid and the start
// of each sub-row's chain of sample positions (supersample_geometry.h has the frame).
#ifndef VIVI_SUPERSAMPLE_TURN_H
#define VIVI_SUPERSAMPLE_TURN_H

#include <cstdint>

#include "supersample/supersample_kernels.h"

namespace vivi {
namespace supersample {

// The turn of one call: grid, angle factors, the first sample's column and the step per sample,
// the destination's size and row length.
struct Turn {
    int n;
    double c;
    double s;
    double x0;  // the first sample's column in the centred frame
    double dx;  // steps per sample along a sub-row
    double dy;
    int64_t minY;
    int columns;
    int rows;
    uint32_t count;  // bytes of pixels in a destination row
    int lineBytes;
};

// The start of sub-row j of destination row r: the position of its first sample.
inline void ChainStart(const Turn& turn, int r, int j, double* sx, double* sy) {
    const double yy = static_cast<double>(turn.minY + r);
    const double ys = (j + 0.5) / turn.n + yy;
    *sx = turn.x0 * turn.c - ys * turn.s;
    *sy = ys * turn.c + turn.x0 * turn.s;
}

// How a sampler sees the pixels: 3 (24-bit colour, type 1) or 1 (8-bit gray, type 5) bytes, and
// what a sample outside the source gives (background: B | G << 8 | R << 16, or the gray level).
struct Sampling {
    int channels;
    Outside outside;
    uint32_t background;
};

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_TURN_H
