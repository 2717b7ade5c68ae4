/*
 * Turns a picture whose pixels are four 8-bit samples or one or three 16-bit samples by averaging
 * an n by n grid of source samples for each destination pixel. SampleWide decodes the background,
 * picks the SampleRow instance for the layout and edge rule, and runs it once per destination row
 * over the lanes. Each lane owns a row buffer and a set of sums, while the source, turn and
 * background are shared and only read. Finished rows go to the RowWriter under their own row
 * number, so lanes need not finish in order.
 */
#include "supersample/wide_sampler.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"
#include "supersample/supersample_geometry.h"

namespace vivi {
namespace supersample {
namespace {

// Samples of a pixel: kSampleBytes 1 (four 8-bit samples) or 2 (one or three 16-bit ones).
template <int kPixelBytes, int kSampleBytes, bool kEdge>
void SampleRow(const vivi_common::RowView& source, const Turn& turn, int32_t r,
               const uint32_t* fill, uint64_t* sums, uint8_t* row) {
    constexpr int kSamples = kPixelBytes / kSampleBytes;
    const int n = turn.n;
    const int64_t width = source.width;
    const int64_t height = source.height;
    const int64_t cx = (width + 1) / 2;
    const int64_t cy = (height + 1) / 2;
    const uint8_t* const top = source.Row(0);
    const ptrdiff_t lineBytes = source.lineBytes;
    const double dx = turn.dx;
    const double dy = turn.dy;
    // The sums belong to the lane and still hold its previous row, so they must be cleared before
    // the first sub-row adds to them.
    std::fill(sums, sums + static_cast<size_t>(turn.columns) * kSamples, uint64_t{0});
    for (int j = 0; j < n; ++j) {
        double sx;
        double sy;
        // Restarting from r and j keeps rounding drift within one sub-row and makes a row's result
        // independent of the lane that computes it.
        ChainStart(turn, r, j, &sx, &sy);
        uint64_t* sum = sums;
        for (int32_t k = 0; k < turn.columns; ++k, sum += kSamples) {
            for (int i = 0; i < n; ++i) {
                int64_t x = SampleIndex(sx) + cx;
                int64_t y = SampleIndex(sy) + cy;
                // The step comes before the outside test because that branch continues; stepping
                // later would stall the chain at the first sample outside.
                sx += dx;
                sy += dy;
                // With width 5, column -2 is clamped to 0 and column 7 to 4. Without clamping, the
                // unsigned comparison also catches negative indices, since -1 turns into a huge
                // value.
                if (kEdge) {
                    x = std::min(std::max<int64_t>(x, 0), width - 1);
                    y = std::min(std::max<int64_t>(y, 0), height - 1);
                } else if (static_cast<uint64_t>(x) >= static_cast<uint64_t>(width) ||
                           static_cast<uint64_t>(y) >= static_cast<uint64_t>(height)) {
                    for (int c = 0; c < kSamples; ++c)
                        sum[c] += fill[c];
                    continue;
                }
                const uint8_t* p = top - y * lineBytes + x * kPixelBytes;
                for (int c = 0; c < kSamples; ++c) {
                    sum[c] += kSampleBytes == 2
                                  ? static_cast<uint32_t>(p[2 * c] << 8 | p[2 * c + 1])
                                  : p[c];
                }
            }
        }
    }
    // Sums are 64-bit because 65535 * n * n no longer fits 32 bits from n = 257 on. With n = 2,
    // samples 10, 11, 11, 11 add up to 43 and give 43 / 4 = 10.
    const uint64_t divisor = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
    for (size_t at = 0, count = static_cast<size_t>(turn.columns) * kSamples; at < count; ++at) {
        const uint64_t mean = sums[at] / divisor;
        if (kSampleBytes == 2) {
            row[2 * at] = static_cast<uint8_t>(mean >> 8);
            row[2 * at + 1] = static_cast<uint8_t>(mean);
        } else {
            row[at] = static_cast<uint8_t>(mean);
        }
    }
}

using RowSampler = void (*)(const vivi_common::RowView&, const Turn&, int32_t, const uint32_t*,
                            uint64_t*, uint8_t*);

template <bool kEdge>
RowSampler SamplerOf(WideLayout layout) {
    // Any pixel size other than 4 or 2 is read as 6 bytes, so the caller must pass one of the
    // three layouts.
    if (layout.pixelBytes == 4) return SampleRow<4, 1, kEdge>;
    if (layout.pixelBytes == 2) return SampleRow<2, 2, kEdge>;
    return SampleRow<6, 2, kEdge>;
}

}  // namespace

int32_t SampleWide(const vivi_common::RowView& source, WideLayout layout, RowWriter& destination,
                   const Turn& turn, Outside outside, const uint8_t* fill, Progress& progress) {
    const int samples = layout.pixelBytes / layout.sampleBytes;
    uint32_t fillSamples[4] = {};
    // Decoded for both edge rules, so fill must be readable for a whole pixel even when the
    // nearest edge is used.
    for (int c = 0; c < samples; ++c) {
        fillSamples[c] = layout.sampleBytes == 2
                             ? static_cast<uint32_t>(fill[2 * c] << 8 | fill[2 * c + 1])
                             : fill[c];
    }
    const RowSampler sample =
        outside == Outside::kNearestEdge ? SamplerOf<true>(layout) : SamplerOf<false>(layout);
    const size_t rowBytes = std::max<size_t>(turn.count, static_cast<size_t>(turn.lineBytes));
    const size_t sumCount = static_cast<size_t>(turn.columns) * static_cast<size_t>(samples);
    int lanes = LanesFor(turn.rows);
    destination.Prepare(lanes, turn.rows);
    LaneScratch<uint8_t> rows;
    LaneScratch<uint64_t> sums;
    // Sized by lanes as it stands after Prepare, the same value RunUnits gets.
    if (!rows.Allocate(lanes, rowBytes, true) ||
        !sums.Allocate(lanes, std::max<size_t>(sumCount, 1)))
        return 0;
    return RunUnits(progress, turn.rows, lanes, [&](int lane, int32_t r) {
        uint8_t* const row = rows.get(lane);  // its padding stays zero
        sample(source, turn, r, fillSamples, sums.get(lane), row);
        destination.Put(r, row);
    });
}

}  // namespace supersample
}  // namespace vivi
