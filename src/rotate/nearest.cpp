// Nearest-neighbour rotation of one destination row in fixed point.
//
// The source pixel of destination pixel (x, y) is (cx + T(dx c - dy s), cy + T(dy c + dx s)),
// with dx = x - ncx, dy = y - ncy, c and s the table entries and T the division by 1024 that
// truncates toward zero. The sums are kept in 64 bits and stepped by c and s from column to
// column; integer stepping is exact, so every pixel equals the per-pixel formula.
#include <algorithm>
#include <cstring>

#include "rotate/monotone_span.h"
#include "rotate/rotate_kernels.h"
#include "rotate/rotation_geometry.h"

namespace vivi {
namespace {

// kBytes is the pixel width when known at compile time, 0 for a width given at run time; kShift
// the entries' scale.
template <int kBytes, int kShift>
void CopyRun(const NearestMapping& m, const NearestRowPlan& plan, const RowMemory& source,
             uint8_t* destinationRow, int runtimeBytes) {
    // Everything in locals: the destination bytes written could alias the mapping as far as the
    // compiler knows, which would reload each field per pixel.
    const ptrdiff_t bytes = kBytes ? kBytes : runtimeBytes;
    const int64_t c = m.c;
    const int64_t s = m.s;
    const int32_t cx = m.cx;
    const int32_t cy = m.cy;
    const ptrdiff_t lineBytes = source.lineBytes;
    const uint8_t* const topRow = source.Row(0);  // picture row y is lineBytes * y before it
    int64_t u = plan.u;
    int64_t v = plan.v;
    uint8_t* out = destinationRow + plan.span.first * bytes;
    uint8_t* const end = destinationRow + plan.span.end * bytes;
    for (; out != end; out += bytes) {
        const ptrdiff_t sx = cx + ScaleDownBy(u, kShift);
        const ptrdiff_t sy = cy + ScaleDownBy(v, kShift);
        std::memcpy(out, topRow - sy * lineBytes + sx * bytes, static_cast<size_t>(bytes));
        u += c;
        v += s;
    }
}

}  // namespace

NearestMapping NearestMappingFor(int32_t width, int32_t height, int32_t reducedAngle) {
    return NearestMappingOf(width, height, TableEntries(reducedAngle),
                            RotatedSize(width, height, reducedAngle));
}

NearestMapping NearestMappingOf(int32_t width, int32_t height, const TurnEntries& entries,
                                RotatedExtent size) {
    NearestMapping m{};
    m.c = entries.c;
    m.s = entries.s;
    m.shift = entries.shift;
    m.cx = CentreOf(width);
    m.cy = CentreOf(height);
    m.ncx = CentreOf(size.width);
    m.ncy = CentreOf(size.height);
    m.sourceWidth = width;
    m.sourceHeight = height;
    m.destinationWidth = size.width;
    return m;
}

NearestRowPlan PlanNearestRow(const NearestMapping& m, int32_t y) {
    const int64_t dy = static_cast<int64_t>(y) - m.ncy;
    const auto u = [&](int32_t x) { return (static_cast<int64_t>(x) - m.ncx) * m.c - dy * m.s; };
    const auto v = [&](int32_t x) { return dy * m.c + (static_cast<int64_t>(x) - m.ncx) * m.s; };
    const auto sx = [&](int32_t x) { return m.cx + ScaleDownBy(u(x), m.shift); };
    const auto sy = [&](int32_t x) { return m.cy + ScaleDownBy(v(x), m.shift); };
    const int32_t count = m.destinationWidth;
    const ColumnSpan across = MonotoneSpan(
        count, m.c >= 0, [&](int32_t x) { return sx(x) >= 0; },
        [&](int32_t x) { return sx(x) < m.sourceWidth; });
    const ColumnSpan down = MonotoneSpan(
        count, m.s >= 0, [&](int32_t x) { return sy(x) >= 0; },
        [&](int32_t x) { return sy(x) < m.sourceHeight; });
    NearestRowPlan plan;
    plan.span = Intersect(across, down);
    plan.u = u(plan.span.first);
    plan.v = v(plan.span.first);
    return plan;
}

NearestRowPlan NearestRowPart(const NearestMapping& mapping, const NearestRowPlan& plan,
                              int32_t first, int32_t end) {
    NearestRowPlan part = plan;
    part.span.first = std::max(first, plan.span.first);
    part.span.end = std::max(part.span.first, std::min(end, plan.span.end));
    const int64_t steps = part.span.first - plan.span.first;
    part.u += steps * mapping.c;
    part.v += steps * mapping.s;
    return part;
}

namespace {

template <int kShift>
void NearestRowAt(const NearestMapping& mapping, const NearestRowPlan& plan,
                  const RowMemory& source, uint8_t* destinationRow, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1:
            return CopyRun<1, kShift>(mapping, plan, source, destinationRow, 1);
        case 2:
            return CopyRun<2, kShift>(mapping, plan, source, destinationRow, 2);
        case 3:
            return CopyRun<3, kShift>(mapping, plan, source, destinationRow, 3);
        case 4:
            return CopyRun<4, kShift>(mapping, plan, source, destinationRow, 4);
        case 6:
            return CopyRun<6, kShift>(mapping, plan, source, destinationRow, 6);
        default:
            return CopyRun<0, kShift>(mapping, plan, source, destinationRow, bytesPerPixel);
    }
}

}  // namespace

void NearestRow(const NearestMapping& mapping, const NearestRowPlan& plan, const RowMemory& source,
                uint8_t* destinationRow, int bytesPerPixel) {
    if (mapping.shift == kFineShift)
        return NearestRowAt<kFineShift>(mapping, plan, source, destinationRow, bytesPerPixel);
    return NearestRowAt<kRotationShift>(mapping, plan, source, destinationRow, bytesPerPixel);
}

}  // namespace vivi
