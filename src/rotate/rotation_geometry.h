// Integer geometry of the arbitrary-angle rotation: reduction of whole degrees to 0..359, the
// process-wide fixed-point sine and cosine tables, point rotation about a centre in both
// directions, the centre rule and the size of the turned picture.
//
// Coordinates have x to the right and y downwards (row 0 on top); a pixel is an integer point,
// with no half-pixel offset. A positive angle turns the picture counter-clockwise as displayed:
// at 90 degrees what lay right of the centre ends up above it.
//
// Fixed point: table entries are 1024 sin and 1024 cos, rounded. A turned offset is the sum of
// two products of a coordinate offset and an entry, divided by 1024 with truncation toward zero.
// The products are formed in 64 bits: below offsets of 2^20 the results are those of 32-bit
// arithmetic, and above they stay correct instead of wrapping.
#ifndef VIVI_ROTATE_ROTATION_GEOMETRY_H
#define VIVI_ROTATE_ROTATION_GEOMETRY_H

#include <cstdint>

namespace vivi {

// Degrees to radians with pi cut after ten decimals (not the exact pi / 180): the tables and the
// bilinear mapping both depend on this very value.
constexpr double kDegreeToRadian = 3.1415926535 / 180;

// Fixed-point scale of the tables: ten fractional bits.
constexpr int kRotationShift = 10;

// Fills the tables and then marks them built. Safe to call again; two threads that build at
// once write the same values.
void InitRotationTables();
bool RotationTablesBuilt();

// Entries of the tables for a degree in 0..359; the tables must be built.
int32_t SinTableEntry(int32_t degree);
int32_t CosTableEntry(int32_t degree);

// The equivalent angle in 0..359, for any 32-bit angle.
int32_t ReduceAngle(int32_t angle);

// Division by the scale with truncation toward zero: 1023 and -1023 give 0, -1025 gives -1.
// This must stay a truncation, not a floor and not a rounding. It is v >> 10 for v > 0 and
// -((-v) >> 10) otherwise, written without a branch: adding 1023 to a negative v before the
// arithmetic shift turns the shift's floor into a ceiling, which for v < 0 is the truncation.
inline int64_t ScaleDown(int64_t v) {
    return (v + ((v >> 63) & ((int64_t{1} << kRotationShift) - 1))) >> kRotationShift;
}

// Division by 2^shift with truncation toward zero, for the finer fixed point of fractional
// angles (shift 10 is ScaleDown).
inline int64_t ScaleDownBy(int64_t v, int shift) {
    return (v + ((v >> 63) & ((int64_t{1} << shift) - 1))) >> shift;
}

// Fixed-point sine and cosine of a turn: 2^shift sin and 2^shift cos, rounded. Whole degrees take
// the tables' entries (shift 10); fractional angles and the new turns take shift kFineShift.
struct TurnEntries {
    int64_t c;
    int64_t s;
    int shift;
};

constexpr int kFineShift = 30;

// The tables' entries of a degree in 0..359 (builds the tables if needed).
TurnEntries TableEntries(int32_t reducedAngle);
// The entries at the fine scale of degrees in [0, 360), by the same degree factor.
TurnEntries FineEntries(double reducedDegrees);

// Any double angle in degrees reduced to [0, 360); whole numbers stay whole.
double ReduceDegrees(double angle);

struct RotatedPoint {
    int32_t x;
    int32_t y;
};

struct RotatedExtent {
    int32_t width;
    int32_t height;
};

// (x, y) turned about (cx, cy) the way the picture turns, relative to the origin (ox, oy). Builds
// the tables if needed; any angle.
RotatedPoint RotatePoint(int32_t x, int32_t y, int32_t angle, int32_t cx, int32_t cy, int32_t ox,
                         int32_t oy);

// The opposite turn: a point of the turned picture, taken about (cx, cy), back to where it came
// from, relative to (ox, oy).
RotatedPoint UnrotatePoint(int32_t x, int32_t y, int32_t angle, int32_t cx, int32_t cy, int32_t ox,
                           int32_t oy);

// The centre coordinate of an extent: (extent + 1) / 2, so 5 gives 3 and 4 gives 2. The
// destination pixel at the destination's centre takes the source pixel at the source's centre.
// The sum is taken in 64 bits so that INT_MAX gives 2^30 rather than overflowing.
inline int32_t CentreOf(int32_t extent) {
    return static_cast<int32_t>((static_cast<int64_t>(extent) + 1) / 2);
}

// Size of the destination for a width x height source: the bounding box of the four turned
// corner pixels, both ends included. A side longer than INT_MAX, which no image can have, is
// given as 0, so that creating the destination is refused.
RotatedExtent RotatedSize(int32_t width, int32_t height, int32_t angle);

// The same bounding box for any entries: RotatedSize is this with TableEntries.
RotatedExtent RotatedSizeOf(int32_t width, int32_t height, const TurnEntries& entries);

}  // namespace vivi

#endif  // VIVI_ROTATE_ROTATION_GEOMETRY_H
