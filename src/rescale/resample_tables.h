// Resampling tables of one axis: which source pixels, with which integer weights, make each
// destination pixel.
//
// Shrinking (destination shorter) gives exact area averaging: the axis is seen as S x D units,
// every entry holds the units of the current source pixel that fall into the current
// destination pixel, and each destination pixel's weights add up to S. Reading: keep a sum per
// channel value starting at source pixel 0; for each entry add weight x the current source
// pixel when the weight is not 0; step 1 emits sum / S (truncated) and clears the sum, step 0
// moves to the next source pixel. The walk ends on the zero entry after the last written one,
// which moves past the last source pixel.
//
// Enlarging (destination longer) gives linear interpolation: destination pixel k mixes a pair
// of source pixels (A, B), starting with pixels 0 and 1, as (first x A + second x B) / D
// (truncated), first + second = D; a nonzero step moves the pair on by one pixel. The first
// D / (2S) destination pixels repeat source pixel 0, those past the last interpolation repeat
// the last source pixel. When the axis grows more than six times, each interpolation fraction t
// becomes (8t - 1) / 6 limited to 0..1, so the transitions between source pixels are sharper.
//
// Every table holds 2 x max(S, D) entries and must be zero-filled by the caller: equal lengths
// build nothing, the shrink builder leaves the second-weight table alone, and the shrink
// reading relies on the zero entry after the last one written.
#ifndef VIVI_RESCALE_RESAMPLE_TABLES_H
#define VIVI_RESCALE_RESAMPLE_TABLES_H

#include <cstdint>

namespace vivi {

// Builds the shrink tables when destinationLength < sourceLength, the enlarge tables when it is
// greater, nothing when the lengths are equal. Both lengths are at least 1.
void BuildResampleTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                         int32_t* firstWeight, int32_t* secondWeight);

// S > D. Writes at most S + D - 1 entries of step and firstWeight.
void BuildShrinkTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                       int32_t* firstWeight);

// S < D. Writes entries 0 to D - 1 of all three tables.
void BuildEnlargeTables(int32_t sourceLength, int32_t destinationLength, int32_t* step,
                        int32_t* firstWeight, int32_t* secondWeight);

}  // namespace vivi

#endif  // VIVI_RESCALE_RESAMPLE_TABLES_H
