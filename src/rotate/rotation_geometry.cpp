#include "rotate/rotation_geometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vivi {
namespace {

// Process-wide, built by the first rotation that needs them and never released. The entries are
// atomics so that two threads building at once (writing the same values) are no data race; the
// flag is published after every entry with release order.
std::atomic<int32_t> SinTable[360];
std::atomic<int32_t> CosTable[360];
std::atomic<int32_t> tablesBuilt{0};

}  // namespace

void InitRotationTables() {
    for (int i = 0; i < 360; ++i) {
        const double t = i * kDegreeToRadian;
        // No entry lies within 0.0016 of a tie, so the way ties are broken never matters.
        SinTable[i].store(static_cast<int32_t>(std::lround(1024.0 * std::sin(t))),
                          std::memory_order_relaxed);
        CosTable[i].store(static_cast<int32_t>(std::lround(1024.0 * std::cos(t))),
                          std::memory_order_relaxed);
    }
    tablesBuilt.store(1, std::memory_order_release);
}

bool RotationTablesBuilt() {
    return tablesBuilt.load(std::memory_order_acquire) != 0;
}

int32_t SinTableEntry(int32_t degree) {
    return SinTable[degree].load(std::memory_order_relaxed);
}

int32_t CosTableEntry(int32_t degree) {
    return CosTable[degree].load(std::memory_order_relaxed);
}

int32_t ReduceAngle(int32_t angle) {
    // Unsigned arithmetic throughout: 359 - a and the sum wrap modulo 2^32, which is what brings
    // even -2147483648 into range (to 232).
    uint32_t a = static_cast<uint32_t>(angle);
    if (angle < 0) {
        const uint32_t q = (359u - a) / 360u;
        a += 360u * q;
    }
    if (a >= 360u) a %= 360u;
    return static_cast<int32_t>(a);
}

namespace {

// (x, y) about (cx, cy) by the table entries of angle, onto (ox, oy); sineSign -1 turns the
// other way, as the inverse mapping does.
RotatedPoint TurnPoint(int32_t x, int32_t y, int32_t angle, int64_t sineSign, int32_t cx,
                       int32_t cy, int32_t ox, int32_t oy) {
    if (!RotationTablesBuilt()) InitRotationTables();
    const int32_t a = ReduceAngle(angle);
    const int64_t c = CosTableEntry(a);
    const int64_t s = sineSign * SinTableEntry(a);
    const int64_t dx = static_cast<int64_t>(x) - cx;
    const int64_t dy = static_cast<int64_t>(y) - cy;
    return {static_cast<int32_t>(ox + ScaleDown(dx * c + dy * s)),
            static_cast<int32_t>(oy + ScaleDown(dy * c - dx * s))};
}

}  // namespace

RotatedPoint RotatePoint(int32_t x, int32_t y, int32_t angle, int32_t cx, int32_t cy, int32_t ox,
                         int32_t oy) {
    return TurnPoint(x, y, angle, 1, cx, cy, ox, oy);
}

RotatedPoint UnrotatePoint(int32_t x, int32_t y, int32_t angle, int32_t cx, int32_t cy, int32_t ox,
                           int32_t oy) {
    return TurnPoint(x, y, angle, -1, cx, cy, ox, oy);
}

TurnEntries TableEntries(int32_t reducedAngle) {
    if (!RotationTablesBuilt()) InitRotationTables();
    return {CosTableEntry(reducedAngle), SinTableEntry(reducedAngle), kRotationShift};
}

TurnEntries FineEntries(double reducedDegrees) {
    const double t = reducedDegrees * kDegreeToRadian;
    const double scale = static_cast<double>(int64_t{1} << kFineShift);
    return {std::llround(scale * std::cos(t)), std::llround(scale * std::sin(t)), kFineShift};
}

double ReduceDegrees(double angle) {
    double a = std::fmod(angle, 360.0);  // exact, and whole for a whole angle
    if (a < 0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

RotatedExtent RotatedSize(int32_t width, int32_t height, int32_t angle) {
    return RotatedSizeOf(width, height, TableEntries(ReduceAngle(angle)));
}

RotatedExtent RotatedSizeOf(int32_t width, int32_t height, const TurnEntries& entries) {
    const int64_t cx = CentreOf(width);
    const int64_t cy = CentreOf(height);
    // The corners turned as RotatePoint turns them: about the centre, relative to the origin.
    const auto turn = [&](int64_t x, int64_t y) {
        const int64_t dx = x - cx;
        const int64_t dy = y - cy;
        return RotatedPoint{
            static_cast<int32_t>(ScaleDownBy(dx * entries.c + dy * entries.s, entries.shift)),
            static_cast<int32_t>(ScaleDownBy(dy * entries.c - dx * entries.s, entries.shift))};
    };
    const RotatedPoint corners[4] = {
        turn(0, 0),
        turn(0, static_cast<int64_t>(height) - 1),
        turn(static_cast<int64_t>(width) - 1, 0),
        turn(static_cast<int64_t>(width) - 1, static_cast<int64_t>(height) - 1),
    };
    int32_t minX = corners[0].x, maxX = corners[0].x;
    int32_t minY = corners[0].y, maxY = corners[0].y;
    for (const RotatedPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const auto side = [](int32_t low, int32_t high) {
        const int64_t extent = static_cast<int64_t>(high) - low + 1;
        return extent > INT32_MAX ? 0 : static_cast<int32_t>(extent);
    };
    return {side(minX, maxX), side(minY, maxY)};
}

}  // namespace vivi
