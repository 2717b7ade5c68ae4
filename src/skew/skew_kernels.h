// Kernels of the skew search: ink counted in column blocks, and the projection profile of those
// counts along a slope, with its sharpness.
//
// A page whose lines are turned by angle a has its ink on lines y = y0 - x tan a (y down). Each
// column block's counts, shifted by the block centre's x tan a, add up into a profile with one
// sharp peak a line when the slope is right and smeared peaks when it is not; the sum of
// squared differences of neighbouring profile values (the profile's sharpness) is largest at
// the page's angle. Shearing the blocks instead of turning the page is exact to first order in
// the angle and keeps the profile's peak where the turn would put it.
#ifndef VIVI_SKEW_SKEW_KERNELS_H
#define VIVI_SKEW_SKEW_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vivi {
namespace skew {

constexpr int kBlockWidth = 16;  // columns a block: a block's centre stands for all its columns,
                                 // within a pixel at 5 degrees

// ink[b] = pixels of block b (columns b * 16 .. b * 16 + 15, the last block shorter) whose gray
// value is ink: at most threshold when darkInk, above it otherwise.
void CountInkRow(const uint8_t* gray, int32_t width, int threshold, bool darkInk, uint16_t* ink,
                 int32_t blockStride, int32_t blocks);

// Weights of a fractional shift, in 1/256.
constexpr int32_t kShiftOne = 256;

// The column's counts added to the profile kShiftOne times over, moved down by shift +
// fraction / kShiftOne rows: profile[y + shift] gains column[y] (kShiftOne - fraction) and
// profile[y + shift + 1] column[y] fraction, for y in 0 .. rows - 1, fraction 0 .. 255. A
// fractional shift keeps the profile moving smoothly with the angle, so that its sharpness
// peaks between the angles at which whole-row shifts change.
void AddShifted(const uint16_t* column, int32_t rows, int32_t shift, int32_t fraction,
                int32_t* profile);

// The sum over r of (profile[r] - profile[r - 1])^2, r = 1 .. length - 1.
double Sharpness(const int32_t* profile, int32_t length);

}  // namespace skew
}  // namespace vivi

#endif  // VIVI_SKEW_SKEW_KERNELS_H
