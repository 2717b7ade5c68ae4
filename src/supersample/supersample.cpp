// The plain kernel of the supersampled rotations: one chain of samples at a time, read straight
// from the source's pixel memory. Each step is the store sampler's: the index of the running
// position by the truncation rule, the frame origin added, the limit to the source or the inside
// test, then the two additions that move the position on. With one chain only n = 1 makes whole
// pixels (a sample is the pixel); larger grids add their sums for the caller to divide.
#include <algorithm>

#include "supersample/supersample_geometry.h"
#include "supersample/supersample_kernels.h"

namespace vivi {
namespace supersample {
namespace {

template <int kChannels, bool kEdge>
void SampleChains(const SourceRows& source, const Group& group, uint32_t background,
                  const GroupOutput& output) {
    const int n = group.n;
    const bool whole = WholePixels(n, 1);
    const int chains = whole ? group.rows : n;
    const uint8_t* const top = source.top;
    const ptrdiff_t lineBytes = source.lineBytes;
    const int64_t width = source.width;
    const int64_t height = source.height;
    const double dx = group.dx;
    const double dy = group.dy;
    uint32_t fill[kChannels];
    for (int ch = 0; ch < kChannels; ++ch)
        fill[ch] = background >> (8 * ch) & 0xFF;
    for (int chain = 0; chain < chains; ++chain) {
        double sx = group.chainX[chain];
        double sy = group.chainY[chain];
        uint8_t* const out = whole ? output.rowBytes[chain] : nullptr;
        for (int32_t k = group.first; k < group.end; ++k) {
            uint32_t total[kChannels] = {};
            for (int i = 0; i < n; ++i) {
                int64_t x = SampleIndex(sx) + source.cx;
                int64_t y = SampleIndex(sy) + source.cy;
                sx += dx;
                sy += dy;
                if (kEdge) {
                    x = std::min(std::max<int64_t>(x, 0), width - 1);
                    y = std::min(std::max<int64_t>(y, 0), height - 1);
                } else if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(width) ||
                           static_cast<uint64_t>(y) >= static_cast<uint64_t>(height)) {
                    for (int ch = 0; ch < kChannels; ++ch)
                        total[ch] += fill[ch];
                    continue;
                }
                const uint8_t* pixel = top - y * lineBytes + x * kChannels;
                for (int ch = 0; ch < kChannels; ++ch)
                    total[ch] += pixel[ch];
            }
            const ptrdiff_t at = static_cast<ptrdiff_t>(k) * kChannels;
            for (int ch = 0; ch < kChannels; ++ch) {
                if (whole) {
                    out[at + ch] = static_cast<uint8_t>(total[ch]);  // n = 1: the sample itself
                } else {
                    output.sums[at + ch] += total[ch];
                }
            }
        }
        group.chainX[chain] = sx;
        group.chainY[chain] = sy;
    }
}

}  // namespace

void SampleGroupPlain(const SourceRows& source, const Group& group, int channels, Outside outside,
                      uint32_t background, const GroupOutput& output) {
    const bool edge = outside == Outside::kNearestEdge;
    if (channels == 3) {
        if (edge) return SampleChains<3, true>(source, group, background, output);
        return SampleChains<3, false>(source, group, background, output);
    }
    if (edge) return SampleChains<1, true>(source, group, background, output);
    return SampleChains<1, false>(source, group, background, output);
}

extern const SupersampleKernels kSupersamplePlain = {{SampleGroupPlain, 1}, {SampleGroupPlain, 1}};

}  // namespace supersample
}  // namespace vivi
