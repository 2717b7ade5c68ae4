// Bilinear rotation of one destination row in double precision.
//
// Destination pixel (x, y) maps to sx = c dx + cx - s dy, sy = c dy + s dx + cy (dx = x - ncx,
// dy = y - ncy, c and s of the reduced angle). It is drawn only when -1 < sx < W and
// -1 < sy < H, strictly, and takes each sample as the mix of the 2 x 2 source pixels around
// (sx, sy). A neighbour outside the source counts as the mapping's fill pixel: for the exports the
// largest sample value, so the edge of the turned picture fades toward white, not toward the
// background; for the new turns the background, so the edge fades toward it.
//
// Layouts by bytes per pixel: 1 (8-bit), 2 (16-bit), 3 (three 8-bit), 4 (four 8-bit, the fourth
// mixed like the others), 6 (three 16-bit). 16-bit samples are stored high byte first. The mixing
// formulas are written in the order that decides their last bit and must not be regrouped or
// contracted: the same weighting in two orders, one for the colour samples of 3-, 4- and 6-byte
// pixels and one for single-sample pixels and the fourth byte.
#include <algorithm>
#include <cmath>

#include "rotate/bilinear_kernels.h"
#include "rotate/monotone_span.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"

// The per-pixel mix is inlined into the row loop; without the hint the compiler keeps it a call.
#if defined(__GNUC__)
#define VIVI_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VIVI_ALWAYS_INLINE
#endif

namespace vivi {

// All bits set is 255 in an 8-bit sample and 65535 in a 16-bit one.
extern const uint8_t kBilinearWhite[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

struct Layout {
    int samples;
    bool wide;  // 16-bit samples, high byte first
};

constexpr Layout LayoutOf(int bytes) {
    return bytes == 1   ? Layout{1, false}
           : bytes == 2 ? Layout{1, true}
           : bytes == 3 ? Layout{3, false}
           : bytes == 4 ? Layout{4, false}
                        : Layout{3, true};
}

// Sample i of a pixel of the layout; single-sample pixels and the fourth byte of 4-byte pixels
// take the corner-by-corner order.
constexpr bool CornerOrder(int bytes, int i) {
    return bytes <= 2 || i == 3;
}

inline double SourceX(const BilinearMapping& m, double dx, double sdy) {
    return m.c * dx + static_cast<double>(m.cx) - sdy;
}

inline double SourceY(const BilinearMapping& m, double dx, double cdy) {
    return cdy + m.s * dx + static_cast<double>(m.cy);
}

// floor(t) for -1 < t < 2^31, without a library call: truncation, one lower for a negative
// fraction.
inline int32_t Floor(double t) {
    const int32_t i = static_cast<int32_t>(t);
    return i - (static_cast<double>(i) > t ? 1 : 0);
}

template <bool kWide>
inline double Sample(const uint8_t* pixel, int i) {
    if (kWide) return static_cast<double>(pixel[2 * i] << 8 | pixel[2 * i + 1]);
    return static_cast<double>(pixel[i]);
}

template <bool kWide>
inline void Store(uint8_t* pixel, int i, double v) {
    constexpr double kMax = kWide ? 65535 : 255;
    // Rounded half up by truncating v + 0.5 toward zero, then limited to 0..kMax (a mix of values
    // in range cannot leave it, but clamp all the same). Clamping before the truncation gives
    // the same result and needs no branch.
    const int r = static_cast<int>(std::min(std::max(v + 0.5, 0.0), kMax));
    if (kWide) {
        pixel[2 * i] = static_cast<uint8_t>(r >> 8);
        pixel[2 * i + 1] = static_cast<uint8_t>(r);
    } else {
        pixel[i] = static_cast<uint8_t>(r);
    }
}

// The mix of the four neighbours, sample by sample, with the weights of the fractions fx, fy.
template <int kBytes>
VIVI_ALWAYS_INLINE inline void Mix(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01,
                                   const uint8_t* p11, double fx, double fy, uint8_t* out) {
    constexpr Layout kLayout = LayoutOf(kBytes);
    const double gx = 1 - fx;
    const double gy = 1 - fy;
    for (int i = 0; i < kLayout.samples; ++i) {
        const double a = Sample<kLayout.wide>(p00, i);
        const double b = Sample<kLayout.wide>(p10, i);
        const double c = Sample<kLayout.wide>(p01, i);
        const double d = Sample<kLayout.wide>(p11, i);
        double v;
        if (CornerOrder(kBytes, i)) {
            v = ((d * fy * fx + b * fx * gy) + c * fy * gx) + a * gy * gx;
        } else {
            v = (a * gx + b * fx) * gy + (c * gx + d * fx) * fy;
        }
        Store<kLayout.wide>(out, i, v);
    }
}

// The pixel at source position (sx, sy), inside (-1, width) x (-1, height).
template <int kBytes>
VIVI_ALWAYS_INLINE inline void Blend(const RowMemory& source, const uint8_t* fill, double sx,
                                     double sy, uint8_t* out) {
    const int32_t x0 = Floor(sx);
    const int32_t y0 = Floor(sy);
    const double fx = sx - x0;
    const double fy = sy - y0;
    const ptrdiff_t at = static_cast<ptrdiff_t>(x0) * kBytes;
    if (x0 >= 0 && x0 + 1 < source.width && y0 >= 0 && y0 + 1 < source.height) {
        const uint8_t* top = source.Row(y0) + at;
        const uint8_t* bottom = top - source.lineBytes;  // rows are stored bottom row first
        Mix<kBytes>(top, top + kBytes, bottom, bottom + kBytes, fx, fy, out);
        return;
    }
    // On the border: neighbours outside the source take the fill pixel, and no address is formed
    // outside the source.
    const bool top = y0 >= 0 && y0 < source.height;
    const bool bottom = y0 + 1 >= 0 && y0 + 1 < source.height;
    const bool left = x0 >= 0 && x0 < source.width;
    const bool right = x0 + 1 >= 0 && x0 + 1 < source.width;
    const uint8_t* topRow = top ? source.Row(y0) : nullptr;
    const uint8_t* bottomRow = bottom ? source.Row(y0 + 1) : nullptr;
    Mix<kBytes>(top && left ? topRow + at : fill, top && right ? topRow + at + kBytes : fill,
                bottom && left ? bottomRow + at : fill,
                bottom && right ? bottomRow + at + kBytes : fill, fx, fy, out);
}

template <int kBytes>
void DrawColumns(const BilinearMapping& mapping, const BilinearRowPlan& plan,
                 const RowMemory& sourceRows, uint8_t* destinationRow, int32_t first, int32_t end,
                 BilinearInterior interior) {
    // Local copies: the bytes written could alias the arguments as far as the compiler knows.
    const BilinearMapping m = mapping;
    const RowMemory source = sourceRows;
    const double sdy = plan.sdy;
    const double cdy = plan.cdy;
    // A cut inside the interior is moved back to a whole group of four from its start, so that
    // the interior kernel's groups are those of the whole row and only the row's own last few
    // interior pixels fall to the plain loop. The move is the same for the range that ends at a
    // cut and the one that starts there, so the ranges of a row still cover it once.
    const auto cut = [&](int32_t column) {
        if (!interior || column <= plan.inside.first || column >= plan.inside.end) return column;
        return plan.inside.first + ((column - plan.inside.first) & ~int32_t{3});
    };
    const int32_t from = std::max(cut(first), plan.span.first);
    const int32_t to = std::min(cut(end), plan.span.end);
    if (to <= from) return;
    const auto draw = [&](int32_t a, int32_t b) {
        uint8_t* out = destinationRow + static_cast<ptrdiff_t>(a) * kBytes;
        for (int32_t x = a; x < b; ++x, out += kBytes) {
            const double dx = static_cast<double>(x - m.ncx);
            Blend<kBytes>(source, m.fill, SourceX(m, dx, sdy), SourceY(m, dx, cdy), out);
        }
    };
    const int32_t innerFirst = std::min(std::max(plan.inside.first, from), to);
    const int32_t innerEnd = std::min(std::max(plan.inside.end, innerFirst), to);
    if (!interior || innerEnd <= innerFirst) {
        draw(from, to);
        return;
    }
    draw(from, innerFirst);
    const int32_t done = interior(m, BilinearRowTerms{sdy, cdy}, source, destinationRow,
                                  ColumnSpan{innerFirst, innerEnd});
    draw(done, innerEnd);
    draw(innerEnd, to);
}

}  // namespace

BilinearRowPlan PlanBilinearRow(const BilinearMapping& mapping, int32_t y,
                                const RowMemory& sourceRows, bool interior) {
    const BilinearMapping m = mapping;
    const RowMemory source = sourceRows;
    BilinearRowPlan plan{};
    const double dy = static_cast<double>(y - m.ncy);
    plan.sdy = m.s * dy;  // once per row
    plan.cdy = m.c * dy;
    const double sdy = plan.sdy;
    const double cdy = plan.cdy;
    const auto dxOf = [&](int32_t x) { return static_cast<double>(x - m.ncx); };
    const double width = source.width;
    const double height = source.height;
    const ColumnSpan across = MonotoneSpan(
        m.destinationWidth, m.c >= 0, [&](int32_t x) { return SourceX(m, dxOf(x), sdy) > -1; },
        [&](int32_t x) { return SourceX(m, dxOf(x), sdy) < width; });
    const ColumnSpan down = MonotoneSpan(
        m.destinationWidth, m.s >= 0, [&](int32_t x) { return SourceY(m, dxOf(x), cdy) > -1; },
        [&](int32_t x) { return SourceY(m, dxOf(x), cdy) < height; });
    plan.span = Intersect(across, down);
    plan.inside = ColumnSpan{plan.span.first, plan.span.first};
    if (!interior) return plan;
    // The interior: both whole parts of the position, and the ones after them, inside the
    // source. Whole parts are monotone along the row like the position.
    const auto x0 = [&](int32_t x) { return Floor(SourceX(m, dxOf(x), sdy)); };
    const auto y0 = [&](int32_t x) { return Floor(SourceY(m, dxOf(x), cdy)); };
    const ColumnSpan inside =
        Intersect(plan.span,
                  Intersect(MonotoneSpan(
                                m.destinationWidth, m.c >= 0, [&](int32_t x) { return x0(x) >= 0; },
                                [&](int32_t x) { return x0(x) + 1 < source.width; }),
                            MonotoneSpan(
                                m.destinationWidth, m.s >= 0, [&](int32_t x) { return y0(x) >= 0; },
                                [&](int32_t x) { return y0(x) + 1 < source.height; })));
    // An empty intersection may lie past the span's end: then all of the span is border.
    if (inside.end > inside.first) plan.inside = inside;
    return plan;
}

BilinearMapping BilinearMappingFor(int32_t width, int32_t height, int32_t reducedAngle) {
    return BilinearMappingOf(width, height, reducedAngle, RotatedSize(width, height, reducedAngle),
                             kBilinearWhite);
}

BilinearMapping BilinearMappingOf(int32_t width, int32_t height, double reducedDegrees,
                                  RotatedExtent size, const uint8_t* fill) {
    const double t = reducedDegrees * kDegreeToRadian;
    BilinearMapping m{};
    m.c = std::cos(t);
    m.s = std::sin(t);
    m.cx = CentreOf(width);
    m.cy = CentreOf(height);
    m.ncx = CentreOf(size.width);
    m.ncy = CentreOf(size.height);
    m.destinationWidth = size.width;
    m.fill = fill;
    return m;
}

bool IsBilinearLayout(int bytesPerPixel) {
    return bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 3 || bytesPerPixel == 4 ||
           bytesPerPixel == 6;
}

void BilinearColumns(const BilinearMapping& mapping, const BilinearRowPlan& plan,
                     const RowMemory& source, uint8_t* destinationRow, int bytesPerPixel,
                     int32_t first, int32_t end, BilinearInterior interior) {
    switch (bytesPerPixel) {
        case 1:
            return DrawColumns<1>(mapping, plan, source, destinationRow, first, end, interior);
        case 2:
            return DrawColumns<2>(mapping, plan, source, destinationRow, first, end, interior);
        case 3:
            return DrawColumns<3>(mapping, plan, source, destinationRow, first, end, interior);
        case 4:
            return DrawColumns<4>(mapping, plan, source, destinationRow, first, end, interior);
        case 6:
            return DrawColumns<6>(mapping, plan, source, destinationRow, first, end, interior);
        default:
            return;
    }
}

ColumnSpan BilinearRow(const BilinearMapping& mapping, int32_t y, const RowMemory& source,
                       uint8_t* destinationRow, int bytesPerPixel, BilinearInterior interior) {
    if (!IsBilinearLayout(bytesPerPixel)) return ColumnSpan{0, 0};
    const BilinearRowPlan plan = PlanBilinearRow(mapping, y, source, interior != nullptr);
    BilinearColumns(mapping, plan, source, destinationRow, bytesPerPixel, plan.span.first,
                    plan.span.end, interior);
    return plan.span;
}

extern const BilinearKernels kBilinearPlain = {nullptr, nullptr};

void BilinearPixel(const RowMemory& source, int bytesPerPixel, double sx, double sy,
                   uint8_t* pixel) {
    const uint8_t* const fill = kBilinearWhite;
    switch (bytesPerPixel) {
        case 1:
            return Blend<1>(source, fill, sx, sy, pixel);
        case 2:
            return Blend<2>(source, fill, sx, sy, pixel);
        case 3:
            return Blend<3>(source, fill, sx, sy, pixel);
        case 4:
            return Blend<4>(source, fill, sx, sy, pixel);
        case 6:
            return Blend<6>(source, fill, sx, sy, pixel);
        default:
            return;
    }
}

}  // namespace vivi
