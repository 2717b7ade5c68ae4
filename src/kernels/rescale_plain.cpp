// The plain resampling kernels: the reference every vector form is tested against, and the
// kernels of the plain path.
#include <algorithm>
#include <cstring>

#include "common/row_divisor.h"
#include "kernels/rescale_internal.h"
#include "kernels/rescale_kernels.h"

namespace vivi_kernels {

using vivi_common::RowDivisor;

// Rows this short (the tails of the vector forms among them) divide directly: working out the
// multiplier of a RowDivisor costs more than it saves on them.
constexpr size_t kShortRow = 16;

// The four-at-a-time loops test count - i, not i + 4, so that a count within 3 of the largest
// cannot wrap the test and run past the row.
void AccumulateWeightedRow(uint32_t* accumulator, const uint8_t* source, size_t count,
                           uint32_t weight) {
    size_t i = 0;
    for (; count - i >= 4; i += 4) {
        accumulator[i] += source[i] * weight;
        accumulator[i + 1] += source[i + 1] * weight;
        accumulator[i + 2] += source[i + 2] * weight;
        accumulator[i + 3] += source[i + 3] * weight;
    }
    detail::AccumulateDirect(accumulator + i, source + i, count - i, weight);
}

// The four loops below give the same bytes; they differ only in cost. When destination and
// accumulator share memory, every write lands at or before the element being read, and the
// accumulator element is loaded before the byte is stored, so narrowing in place is safe. The
// stores go through memcpy so that the byte writes may alias the 32-bit reads.
void DivideRowToBytes(uint8_t* destination, const uint32_t* accumulator, size_t count,
                      uint32_t divisor) {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(accumulator);
    auto load = [source](size_t i) {
        uint32_t v;
        std::memcpy(&v, source + 4 * i, sizeof v);
        return v;
    };
    size_t i = 0;
    if (count < kShortRow) {
        detail::DivideDirect(destination, accumulator, count, divisor);
    } else if (divisor == 4) {
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(load(i) >> 2), static_cast<uint8_t>(load(i + 1) >> 2),
                static_cast<uint8_t>(load(i + 2) >> 2), static_cast<uint8_t>(load(i + 3) >> 2)};
            std::memcpy(destination + i, q, 4);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(load(i) >> 2);
    } else if (divisor < 65536) {
        // The quotients of the callers' sums are below 256; two bytes per store.
        const RowDivisor d(static_cast<uint16_t>(divisor));
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(d(load(i))), static_cast<uint8_t>(d(load(i + 1))),
                static_cast<uint8_t>(d(load(i + 2))), static_cast<uint8_t>(d(load(i + 3)))};
            std::memcpy(destination + i, q, 2);
            std::memcpy(destination + i + 2, q + 2, 2);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(d(load(i)));
    } else {
        const RowDivisor d(divisor);
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(d(load(i))), static_cast<uint8_t>(d(load(i + 1))),
                static_cast<uint8_t>(d(load(i + 2))), static_cast<uint8_t>(d(load(i + 3)))};
            std::memcpy(destination + i, q, 4);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(d(load(i)));
    }
}

void BlendRows(uint8_t* destination, const uint8_t* first, const uint8_t* second, size_t count,
               uint32_t divisor, uint32_t firstWeight, uint32_t secondWeight) {
    if (count < kShortRow)
        return detail::BlendDirect(destination, first, second, count, divisor, firstWeight,
                                   secondWeight);
    const RowDivisor d(divisor);
    for (size_t i = 0; i < count; ++i) {
        destination[i] = static_cast<uint8_t>(d(first[i] * firstWeight + second[i] * secondWeight));
    }
}

namespace {

template <int C>
void EnlargeRow(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                const int32_t* first, const int32_t* second) {
    const RowDivisor divide(wd);
    const uint8_t* a = in;
    const uint8_t* b = ws > 1 ? in + C : in;
    const uint8_t* last = in + static_cast<size_t>(ws - 1) * C;
    for (uint32_t k = 0; k < wd; ++k) {
        const uint32_t f = static_cast<uint32_t>(first[k]);
        const uint32_t s = static_cast<uint32_t>(second[k]);
        for (int c = 0; c < C; ++c)
            out[c] = static_cast<uint8_t>(divide(f * a[c] + s * b[c]));
        out += C;
        if (step[k] != 0) {
            a = b;
            if (b != last) b += C;
        }
    }
}

}  // namespace

void EnlargeGrayRow(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                    const int32_t* first, const int32_t* second) {
    EnlargeRow<1>(out, in, ws, wd, step, first, second);
}

void EnlargeBgrRow(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                   const int32_t* first, const int32_t* second) {
    EnlargeRow<3>(out, in, ws, wd, step, first, second);
}

void ShrinkWholeFactor(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f,
                       uint32_t channels) {
    detail::ShrinkBySumsAny<DivideRowToBytes>(out, in, wd, f, channels);
}

bool EnlargePlan::Build(uint32_t channels, uint32_t ws, uint32_t wd, const int32_t* step,
                        const int32_t* first, const int32_t* second) {
    if (!Takes(ws, wd)) return false;
    channels_ = channels;
    ws_ = ws;
    wd_ = wd;
    first_ = first;
    second_ = second;
    bytes_ = static_cast<size_t>(channels) * wd;
    groups_ = bytes_ / 16;
    if (!moves_.Allocate(wd) || !start_.Allocate(groups_ + 1) ||
        !picks_.Allocate(32 * groups_ + 1) || !weights_.Allocate(32 * groups_ + 1))
        return false;
    uint32_t m = 0;
    for (uint32_t k = 0; k < wd; ++k) {
        moves_[k] = m;
        m += step[k] != 0;
    }
    const size_t rowBytes = static_cast<size_t>(channels) * ws;
    for (size_t g = 0; g < groups_; ++g) {
        size_t low = SIZE_MAX, high = 0;
        bool fits = rowBytes >= 16;
        for (size_t e = 16 * g; e < 16 * g + 16; ++e) {
            const size_t k = e / channels;
            low = std::min(low, SourceByte(e, 0));
            high = std::max(high, SourceByte(e, 1));
            const int64_t wa = first[k], wb = second[k];
            fits = fits && wa >= 0 && wb >= 0 && wa + wb == wd;
        }
        const size_t start = std::min(low, rowBytes - 16);
        start_[g] = -1;
        if (!fits || high - start >= 16) continue;
        start_[g] = static_cast<int32_t>(start);
        for (size_t i = 0; i < 16; ++i) {
            const size_t e = 16 * g + i;
            const uint32_t w = static_cast<uint32_t>(second[e / channels]);
            picks_[32 * g + i] = static_cast<uint8_t>(SourceByte(e, 0) - start);
            picks_[32 * g + 16 + i] = static_cast<uint8_t>(SourceByte(e, 1) - start);
            weights_[32 * g + i] = static_cast<int16_t>(w);
            weights_[32 * g + 16 + i] = SplitEstimateMultiplier(w, wd);
        }
    }
    return true;
}

void EnlargePlan::Plain(uint8_t* out, const uint8_t* in, size_t from, size_t to) const {
    for (size_t e = from; e < to; ++e) {
        const size_t k = e / channels_;
        out[e] = static_cast<uint8_t>((static_cast<uint32_t>(first_[k]) * in[SourceByte(e, 0)] +
                                       static_cast<uint32_t>(second_[k]) * in[SourceByte(e, 1)]) /
                                      wd_);
    }
}

size_t EnlargePlan::SourceByte(size_t e, uint32_t pair) const {
    const size_t pixel = std::min<size_t>(moves_[e / channels_] + pair, ws_ - 1);
    return pixel * channels_ + e % channels_;
}

void EnlargePlannedPlain(uint8_t* out, const uint8_t* in, const EnlargePlan& plan) {
    plan.Plain(out, in, 0, plan.bytes());
}

}  // namespace vivi_kernels
