// The run of destination columns whose mapped source coordinate lies within bounds, found by
// binary search. The coordinate is a monotone function of the column (both samplers map a column
// through a product with a fixed factor plus constants, and rounding keeps the order), so each
// bound is crossed at most once along a row.
#ifndef VIVI_ROTATE_MONOTONE_SPAN_H
#define VIVI_ROTATE_MONOTONE_SPAN_H

#include <algorithm>
#include <cstdint>

#include "rotate/rotate_kernels.h"

namespace vivi {

// The first column of 0..count - 1 for which test holds (count when none does); test must be
// false and then true along the columns.
template <typename Test>
int32_t FirstColumnWhere(int32_t count, Test test) {
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (test(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The columns where aboveLow(x) and belowHigh(x) both hold, for a coordinate that rises along the
// row (increasing) or falls. A constant coordinate may be given either way.
template <typename AboveLow, typename BelowHigh>
ColumnSpan MonotoneSpan(int32_t count, bool increasing, AboveLow aboveLow, BelowHigh belowHigh) {
    ColumnSpan span;
    if (increasing) {
        span.first = FirstColumnWhere(count, aboveLow);
        span.end = FirstColumnWhere(count, [&](int32_t x) { return !belowHigh(x); });
    } else {
        span.first = FirstColumnWhere(count, belowHigh);
        span.end = FirstColumnWhere(count, [&](int32_t x) { return !aboveLow(x); });
    }
    if (span.end < span.first) span.end = span.first;
    return span;
}

inline ColumnSpan Intersect(ColumnSpan a, ColumnSpan b) {
    ColumnSpan span{std::max(a.first, b.first), std::min(a.end, b.end)};
    if (span.end < span.first) span.end = span.first;
    return span;
}

}  // namespace vivi

#endif  // VIVI_ROTATE_MONOTONE_SPAN_H
