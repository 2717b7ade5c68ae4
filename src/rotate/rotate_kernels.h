// Row kernels of the arbitrary-angle rotation: nearest-neighbour sampling in fixed point and
// bilinear sampling in double precision. They see pixel memory as row pointers and counts only:
// no image store, no progress, no argument checks.
//
// Every destination pixel (x, y) is mapped back to a source position about the two centres; a
// position inside the source is drawn, any other leaves the destination pixel as it is (the
// caller writes the background there). The mapped source position is monotone along a
// destination row, so the drawn pixels of a row form one run: each kernel finds that run once
// per row, by evaluating the very per-pixel formula at its ends, and then walks it without
// testing each pixel. The bytes are those of the plain per-pixel formula.
#ifndef VIVI_ROTATE_ROTATE_KERNELS_H
#define VIVI_ROTATE_ROTATE_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "common/row_view.h"
#include "rotate/rotation_geometry.h"

namespace vivi {

// Pixel memory of an image, picture row by picture row.
using RowMemory = vivi_common::RowView;

// Columns first..end - 1 of a destination row.
struct ColumnSpan {
    int32_t first;
    int32_t end;
};

// ---- Nearest neighbour ---------------------------------------------------------------------

// The fixed-point mapping of a rotation: the table entries of the reduced angle, the centres and
// the sizes of both images.
struct NearestMapping {
    int64_t c;  // cosine entry (1024 cos, or 2^shift cos)
    int64_t s;  // sine entry
    int shift;  // the entries' scale: 10 for the tables' entries, kFineShift for finer ones
    int32_t cx, cy;
    int32_t ncx, ncy;
    int32_t sourceWidth, sourceHeight;
    int32_t destinationWidth;
};

// One destination row: its drawn run, and the two unscaled sums of the source position at the
// run's first column, u = dx c - dy s and v = dy c + dx s. Stepping one column to the right adds
// c to u and s to v, exactly; the source pixel is (cx + T(u), cy + T(v)) with T the truncating
// division by 2^shift (1024 for the tables' entries).
struct NearestRowPlan {
    ColumnSpan span;
    int64_t u;
    int64_t v;
};

// The mapping of a width x height source turned by reducedAngle (0..359) into its turned size.
NearestMapping NearestMappingFor(int32_t width, int32_t height, int32_t reducedAngle);

// The mapping for any entries (rotation_geometry.h), into size, their turned size.
NearestMapping NearestMappingOf(int32_t width, int32_t height, const TurnEntries& entries,
                                RotatedExtent size);

NearestRowPlan PlanNearestRow(const NearestMapping& mapping, int32_t y);

// The part of a planned row that lies in columns first .. end - 1 (empty when none does), with
// the sums stepped to its first column: integer steps, so its pixels are exactly the row's own.
NearestRowPlan NearestRowPart(const NearestMapping& mapping, const NearestRowPlan& plan,
                              int32_t first, int32_t end);

// Copies the drawn run of one row: bytesPerPixel bytes from each source pixel to its destination
// pixel, as they stand. bytesPerPixel is at least 1.
void NearestRow(const NearestMapping& mapping, const NearestRowPlan& plan, const RowMemory& source,
                uint8_t* destinationRow, int bytesPerPixel);

// ---- Bilinear ------------------------------------------------------------------------------

// The floating-point mapping: sx = c dx + cx - s dy and sy = c dy + s dx + cy, with dx and dy the
// offsets from the destination centre, evaluated in exactly that order in double precision.
struct BilinearMapping {
    double c;
    double s;
    int32_t cx, cy;
    int32_t ncx, ncy;
    int32_t destinationWidth;
    // The stored pixel that every neighbour outside the source counts as (at least as many
    // bytes as a pixel): all bits set (the largest sample value) for the exports, the
    // background for the new turns.
    const uint8_t* fill;
};

// All bits set in every byte of a pixel: the exports' neighbour outside the source.
extern const uint8_t kBilinearWhite[8];

// The mapping of a width x height source turned by reducedAngle (0..359) into its turned size:
// the sine and cosine of reducedAngle x the degree factor.
BilinearMapping BilinearMappingFor(int32_t width, int32_t height, int32_t reducedAngle);

// The mapping of degrees in [0, 360) into size, with the given fill pixel: for a whole number of
// degrees and the turned size of the tables, with kBilinearWhite, BilinearMappingFor's.
BilinearMapping BilinearMappingOf(int32_t width, int32_t height, double reducedDegrees,
                                  RotatedExtent size, const uint8_t* fill);

// The pixel layouts that bilinear sampling knows: 1, 2, 3, 4 and 6 bytes a pixel.
bool IsBilinearLayout(int bytesPerPixel);

struct BilinearRowTerms;
using BilinearInterior = int32_t (*)(const BilinearMapping&, const BilinearRowTerms&,
                                     const RowMemory&, uint8_t*, ColumnSpan);

// Draws row y: every pixel whose source position lies strictly within (-1, width) x (-1, height)
// takes the mix of its 2 x 2 source neighbours; neighbours outside the source count as the
// mapping's fill pixel. bytesPerPixel must satisfy IsBilinearLayout. interior, when given (see
// bilinear_kernels.h), draws the pixels whose neighbours all lie inside, a few at a time.
// Returns the drawn run: every pixel of it is written and no other byte of the row.
ColumnSpan BilinearRow(const BilinearMapping& mapping, int32_t y, const RowMemory& source,
                       uint8_t* destinationRow, int bytesPerPixel,
                       BilinearInterior interior = nullptr);

// One row's share of BilinearRow, for drawing a row a few columns at a time: its drawn run, the
// part of the run whose neighbours all lie inside the source (empty without an interior
// kernel), and the row's products s dy and c dy.
struct BilinearRowPlan {
    ColumnSpan span;
    ColumnSpan inside;
    double sdy;
    double cdy;
};

// The plan of row y; interior says whether an interior kernel will draw the inside part.
BilinearRowPlan PlanBilinearRow(const BilinearMapping& mapping, int32_t y, const RowMemory& source,
                                bool interior);

// Draws the columns first .. end - 1 of the planned row that lie in its run, as BilinearRow
// draws them (the same bytes, however a row is cut into column ranges); interior must be given
// exactly when the plan was made for one.
void BilinearColumns(const BilinearMapping& mapping, const BilinearRowPlan& plan,
                     const RowMemory& source, uint8_t* destinationRow, int bytesPerPixel,
                     int32_t first, int32_t end, BilinearInterior interior);

// One pixel at the source position (sx, sy), which must pass the inside test above: the value
// BilinearRow writes for a destination pixel mapped there.
void BilinearPixel(const RowMemory& source, int bytesPerPixel, double sx, double sy,
                   uint8_t* pixel);

}  // namespace vivi

#endif  // VIVI_ROTATE_ROTATE_KERNELS_H
