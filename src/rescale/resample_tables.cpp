// Builders of the resampling tables (see resample_tables.h for the tables and how they are
// read). All quotients truncate toward zero, as integer division does; the sharpening of large
// enlargements depends on that for its negative numerators.
#include "rescale/resample_tables.h"

#include <algorithm>

namespace vivi {

void BuildResampleTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                         int32_t* firstWeight, int32_t* secondWeight) {
    if (destinationLength < sourceLength) {
        BuildShrinkTables(sourceLength, destinationLength, step, firstWeight);
    } else if (destinationLength > sourceLength) {
        BuildEnlargeTables(sourceLength, destinationLength, step, firstWeight, secondWeight);
    }
}

void BuildShrinkTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                       int32_t* firstWeight) {
    // Each source pixel covers D units and each destination pixel S units of the S x D axis.
    int32_t destinationLeft = sourceLength;
    int32_t sourceLeft = destinationLength;
    int32_t pixelsLeft = destinationLength;
    for (int32_t k = 0; pixelsLeft > 0; ++k) {
        if (destinationLeft > sourceLeft) {
            // The source pixel ends first: take the rest of it and move to the next one.
            firstWeight[k] = sourceLeft;
            step[k] = 0;
            destinationLeft -= sourceLeft;
            sourceLeft = destinationLength;
        } else {
            // The destination pixel ends inside the source pixel, or together with it; in the
            // latter case the next entry has weight 0 and moves on to the next source pixel.
            firstWeight[k] = destinationLeft;
            step[k] = 1;
            sourceLeft -= destinationLeft;
            destinationLeft = sourceLength;
            --pixelsLeft;
        }
    }
}

void BuildEnlargeTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                        int32_t* firstWeight, int32_t* secondWeight) {
    const int32_t s = sourceLength;
    const int32_t d = destinationLength;

    // The first destination pixels lie before the centre of source pixel 0 and repeat it.
    const int32_t lead = d / (2 * s);
    for (int32_t k = 0; k < lead; ++k) {
        step[k] = 0;
        firstWeight[k] = d;
        secondWeight[k] = 0;
    }

    // Destination pixel k sits at (k - lead) x S / D: the fraction past the pair's first pixel
    // is sum mod D. The running position is kept in 64 bits, so that S x D above 2^31 cannot
    // wrap; below that it gives the same entries as 32-bit arithmetic. A step records how many
    // times the pair has moved so far; the reader only asks whether it is nonzero.
    int64_t sum = 0;
    int64_t threshold = d;
    int32_t advances = 0;
    for (int32_t k = lead; k < d; ++k) {
        secondWeight[k] = static_cast<int32_t>(sum % d);
        firstWeight[k] = d - secondWeight[k];
        sum += s;
        if (sum >= threshold) {
            threshold += d;
            ++advances;
            step[k] = advances;
        } else {
            step[k] = 0;
        }
    }

    // Tail: the entries after the last useful move (step 1 to S - 1) would move the pair past
    // the last source pixel or interpolate towards it from beyond; they repeat the last source
    // pixel instead. The walk runs backwards on purpose and visits at most D entries.
    for (int32_t k = d - 1; k >= 0; --k) {
        if (step[k] >= 1 && step[k] <= s - 1) break;
        step[k] = 0;
        firstWeight[k] = d;
        secondWeight[k] = 0;
    }

    // More than six times larger (exactly six is not sharpened): t becomes (8t - 1) / 6, limited
    // to 0..1. The numerator is negative for small t, and the quotient truncates toward zero
    // before it is limited.
    if (d > 6 * static_cast<int64_t>(s)) {
        for (int32_t k = 0; k < d; ++k) {
            const int64_t sharpened = (8 * static_cast<int64_t>(secondWeight[k]) - d) / 6;
            secondWeight[k] = static_cast<int32_t>(std::clamp<int64_t>(sharpened, 0, d));
            firstWeight[k] = d - secondWeight[k];
        }
    }
}

}  // namespace vivi
