// The row kernels against the plain per-pixel formulas, and the bilinear edge cases on hand-made
// pixel memory (mappings with a scale of 1/2 put source positions on exact half pixels).
#include "rotate/rotate_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rotate/bilinear_kernels.h"
#include "rotate/rotation_geometry.h"
#include "support/cpu_paths.h"

namespace {

using vivi::BilinearMapping;
using vivi::CentreOf;
using vivi::NearestMapping;
using vivi::RowMemory;

constexpr uint8_t kUntouched = 0x11;

// Pixel memory of width x height pixels, rows padded to a multiple of 4 bytes, filled from seed.
struct Memory {
    Memory(int32_t width, int32_t height, int bytesPerPixel, uint32_t seed)
        : lineBytes((width * bytesPerPixel + 3) / 4 * 4), bytes(lineBytes * height) {
        std::mt19937 random(seed);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        rows = RowMemory{bytes.data(), lineBytes, width, height};
    }
    // From picture rows given top first, each width x bytesPerPixel bytes.
    Memory(int32_t width, int bytesPerPixel, const std::vector<std::vector<uint8_t>>& pictureRows)
        : lineBytes((width * bytesPerPixel + 3) / 4 * 4), bytes(lineBytes * pictureRows.size()) {
        rows = RowMemory{bytes.data(), lineBytes, width, static_cast<int32_t>(pictureRows.size())};
        for (size_t y = 0; y < pictureRows.size(); ++y) {
            std::memcpy(rows.Row(static_cast<int32_t>(y)), pictureRows[y].data(),
                        pictureRows[y].size());
        }
    }
    ptrdiff_t lineBytes;
    std::vector<uint8_t> bytes;
    RowMemory rows{};
};

BilinearMapping Scaled(double c, int32_t cx, int32_t cy, int32_t ncx, int32_t ncy,
                       int32_t destinationWidth) {
    BilinearMapping m{};
    m.fill = vivi::kBilinearWhite;
    m.c = c;
    m.s = 0;
    m.cx = cx;
    m.cy = cy;
    m.ncx = ncx;
    m.ncy = ncy;
    m.destinationWidth = destinationWidth;
    return m;
}

std::vector<uint8_t> DrawRow(const BilinearMapping& m, int32_t y, const Memory& source,
                             int bytesPerPixel) {
    std::vector<uint8_t> row(static_cast<size_t>(m.destinationWidth) * bytesPerPixel, kUntouched);
    vivi::BilinearRow(m, y, source.rows, row.data(), bytesPerPixel);
    return row;
}

TEST(BilinearKernel, EdgesAlongARow) {
    // sx = (x - ncx) c + cx
    struct Case {
        const char* name;
        int bytesPerPixel;
        std::vector<uint8_t> sourceRow;  // one picture row
        double c;
        int32_t ncx, destinationWidth;
        std::vector<uint8_t> expected;
    };
    const uint8_t u = kUntouched;
    // clang-format off
    const Case cases[] = {
        // sx = -0.5, 0, 0.5, ..., 3: half a pixel outside mixes with 255 ((255 + 100) / 2 =
        // 177.5 gives 178); sx = 2 (the last column) takes that pixel alone although its right
        // neighbour is outside; sx = 3 = W is not drawn.
        {"8-bit",                 1, {100, 50, 20},                        0.5, 1, 8, {178, 100, 75, 50, 35, 20, 138, u}},
        // sx = -1 exactly and sx = W exactly are not drawn
        {"8-bit at whole pixels", 1, {100, 50, 20},                        1.0, 1, 5, {u, 100, 50, 20, u}},
        // 0x1234 read high byte first: (65535 + 4660) / 2 = 35097.5 gives 35098 = 0x891a
        {"16-bit",                2, {0x12, 0x34},                         0.5, 1, 4, {0x89, 0x1a, 0x12, 0x34, 0x89, 0x1a, u, u}},
        {"24-bit",                3, {10, 20, 30},                         0.5, 1, 2, {133, 138, 143, 10, 20, 30}},
        // the fourth byte is mixed with 255 like the colour bytes
        {"32-bit",                4, {10, 20, 30, 40},                     0.5, 1, 2, {133, 138, 143, 148, 10, 20, 30, 40}},
        // 0x0001 gives 32768; 0xfffe gives 65534.5 + 0.5, clamped to 65535
        {"48-bit",                6, {0x12, 0x34, 0x00, 0x01, 0xff, 0xfe}, 0.5, 1, 2, {0x89, 0x1a, 0x80, 0x00, 0xff, 0xff, 0x12, 0x34, 0x00, 0x01, 0xff, 0xfe}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const int32_t width = static_cast<int32_t>(c.sourceRow.size()) / c.bytesPerPixel;
        const Memory source(width, c.bytesPerPixel, {c.sourceRow});
        const BilinearMapping m = Scaled(c.c, 0, 0, c.ncx, 0, c.destinationWidth);
        EXPECT_EQ(DrawRow(m, 0, source, c.bytesPerPixel), c.expected) << c.name;
    }
}

TEST(BilinearKernel, EdgesDownAColumn) {
    // A 1 x 2 source (100 above 40); sy = (y - 1) / 2 = -0.5, 0, 0.5, 1, 1.5, then 2 = H.
    const Memory source(1, 1, {{100}, {40}});
    const BilinearMapping m = Scaled(0.5, 0, 0, 0, 1, 1);
    const uint8_t expected[] = {178, 100, 70, 40, 148, kUntouched};
    for (int32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(DrawRow(m, y, source, 1), std::vector<uint8_t>{expected[y]}) << "row " << y;
    }
}

// The two orders of the mix weigh the same but can round apart. At 240 degrees the pixel one left
// of and one below the destination centre maps to about (4.36603, 3.36603); with neighbours
// 6, 7 (top) and 6, 8 (bottom) the colour order gives 6.5 exactly and rounds to 7, while the
// corner-by-corner order gives 6.4999999999999991 and rounds to 6. Single-sample pixels and the
// fourth byte of 4-byte pixels take the corner order, the colour samples the other.
TEST(BilinearKernel, EachSampleUsesItsOwnMixingOrder) {
    struct Case {
        int bytesPerPixel;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {1, {6}}, {2, {0, 6}}, {3, {7, 7, 7}}, {4, {7, 7, 7, 6}}, {6, {0, 7, 0, 7, 0, 7}},
    };
    const double t = 240 * vivi::kDegreeToRadian;
    BilinearMapping m{};
    m.fill = vivi::kBilinearWhite;
    m.c = std::cos(t);
    m.s = std::sin(t);
    m.cx = 3;
    m.cy = 3;
    m.ncx = 1;
    m.ncy = 1;
    m.destinationWidth = 1;  // x = 0: dx = -1; row y = 2: dy = 1
    for (const Case& c : cases) {
        Memory source(6, 5, c.bytesPerPixel, 3);
        const bool wide = c.bytesPerPixel == 2 || c.bytesPerPixel == 6;
        const auto put = [&](int32_t x, int32_t y, uint8_t value) {
            uint8_t* pixel = source.rows.Row(y) + x * c.bytesPerPixel;
            for (int b = 0; b < c.bytesPerPixel; ++b)
                pixel[b] = wide && b % 2 == 0 ? 0 : value;  // 16-bit samples: high byte 0
        };
        put(4, 3, 6);
        put(5, 3, 7);
        put(4, 4, 6);
        put(5, 4, 8);
        EXPECT_EQ(DrawRow(m, 2, source, c.bytesPerPixel), c.expected) << c.bytesPerPixel;
    }
}

// The plain per-pixel forms of both samplers: every destination pixel mapped and tested on its
// own, the nearest one through UnrotatePoint.
void PlainNearestRow(const NearestMapping& m, int32_t angle, int32_t y, const RowMemory& source,
                     uint8_t* row, int bytesPerPixel) {
    for (int32_t x = 0; x < m.destinationWidth; ++x) {
        const vivi::RotatedPoint p = vivi::UnrotatePoint(x, y, angle, m.ncx, m.ncy, m.cx, m.cy);
        if (p.x >= 0 && p.x < source.width && p.y >= 0 && p.y < source.height) {
            std::memcpy(row + x * bytesPerPixel, source.Row(p.y) + p.x * bytesPerPixel,
                        bytesPerPixel);
        }
    }
}

void PlainBilinearRow(const BilinearMapping& m, int32_t y, const RowMemory& source, uint8_t* row,
                      int bytesPerPixel) {
    const double dy = y - m.ncy;
    for (int32_t x = 0; x < m.destinationWidth; ++x) {
        const double dx = x - m.ncx;
        const double sx = m.c * dx + m.cx - m.s * dy;
        const double sy = m.c * dy + m.s * dx + m.cy;
        if (-1 < sx && sx < source.width && -1 < sy && sy < source.height) {
            vivi::BilinearPixel(source, bytesPerPixel, sx, sy, row + x * bytesPerPixel);
        }
    }
}

struct Size {
    int32_t width, height;
};

// Every angle of a full turn (and some beyond) on sizes from 1 x 1 up, odd and even, flat and
// tall: the row kernels (runs found once per row, sums stepped) give the bytes of the plain forms.
TEST(RotateKernels, RunsAndSteppedSumsMatchThePlainFormulas) {
    const Size sizes[] = {{1, 1}, {1, 6}, {7, 1}, {2, 2}, {5, 5}, {6, 4}, {13, 9}, {32, 17}};
    std::vector<int32_t> angles;
    for (int32_t a = -5; a <= 365; ++a)
        angles.push_back(a);
    for (int32_t a : {-721, -400, 450, 1000, 123457})
        angles.push_back(a);
    int seed = 0;
    for (const Size& size : sizes) {
        for (int bytesPerPixel : {1, 2, 3, 4, 6}) {
            const Memory source(size.width, size.height, bytesPerPixel, ++seed);
            for (int32_t angle : angles) {
                const int32_t reduced = vivi::ReduceAngle(angle);
                const vivi::RotatedExtent turned =
                    vivi::RotatedSize(size.width, size.height, angle);
                const NearestMapping n = vivi::NearestMappingFor(size.width, size.height, reduced);
                const BilinearMapping b =
                    vivi::BilinearMappingFor(size.width, size.height, reduced);
                const size_t rowBytes = static_cast<size_t>(turned.width) * bytesPerPixel;
                for (int32_t y = 0; y < turned.height; ++y) {
                    std::vector<uint8_t> plain(rowBytes, kUntouched), fast(rowBytes, kUntouched);
                    PlainNearestRow(n, angle, y, source.rows, plain.data(), bytesPerPixel);
                    vivi::NearestRow(n, vivi::PlanNearestRow(n, y), source.rows, fast.data(),
                                     bytesPerPixel);
                    ASSERT_EQ(fast, plain)
                        << "nearest " << size.width << " x " << size.height << ", " << bytesPerPixel
                        << " bytes, angle " << angle << ", row " << y;
                    std::fill(plain.begin(), plain.end(), kUntouched);
                    std::fill(fast.begin(), fast.end(), kUntouched);
                    PlainBilinearRow(b, y, source.rows, plain.data(), bytesPerPixel);
                    vivi::BilinearRow(b, y, source.rows, fast.data(), bytesPerPixel);
                    ASSERT_EQ(fast, plain)
                        << "bilinear " << size.width << " x " << size.height << ", "
                        << bytesPerPixel << " bytes, angle " << angle << ", row " << y;
                }
            }
        }
    }
}

// RotateImage draws groups of rows a few columns at a time: a row drawn in column ranges cut
// anywhere (inside the bilinear interior run too, off its groups of four) must give the bytes of
// the row drawn whole, bilinear on every CPU path's interior kernel and nearest.
TEST(RotateKernels, RowsCutIntoColumnRangesMatchTheWholeRow) {
    std::vector<testsupport::CpuPath> paths = testsupport::FastCpuPaths();
    paths.insert(paths.begin(), testsupport::CpuPath::kPlain);
    std::mt19937 random(77);
    for (testsupport::CpuPath path : paths) {
        for (int bytesPerPixel : {1, 2, 3, 4, 6}) {
            const vivi::BilinearInterior interior =
                vivi::BilinearKernelsFor(path).InteriorFor(bytesPerPixel);
            const Memory source(97, 61, bytesPerPixel, random());
            for (int32_t angle : {7, 30, 100, 211, 333}) {
                const vivi::RotatedExtent turned = vivi::RotatedSize(97, 61, angle);
                const BilinearMapping b = vivi::BilinearMappingFor(97, 61, angle);
                const size_t rowBytes = static_cast<size_t>(turned.width) * bytesPerPixel;
                for (int32_t y = 0; y < turned.height; y += 3) {
                    std::vector<uint8_t> whole(rowBytes, kUntouched), cut(rowBytes, kUntouched);
                    vivi::BilinearRow(b, y, source.rows, whole.data(), bytesPerPixel, interior);
                    const vivi::BilinearRowPlan plan =
                        vivi::PlanBilinearRow(b, y, source.rows, interior != nullptr);
                    for (int32_t x = 0; x < turned.width;) {
                        const int32_t end = x + 1 + static_cast<int32_t>(random() % 13);
                        vivi::BilinearColumns(b, plan, source.rows, cut.data(), bytesPerPixel, x,
                                              end, interior);
                        x = end;
                    }
                    ASSERT_EQ(cut, whole) << vivi_common::CpuPathName(path) << ", " << bytesPerPixel
                                          << " bytes, angle " << angle << ", row " << y;
                    const NearestMapping n = vivi::NearestMappingFor(97, 61, angle);
                    const vivi::NearestRowPlan nearest = vivi::PlanNearestRow(n, y);
                    std::fill(whole.begin(), whole.end(), kUntouched);
                    std::fill(cut.begin(), cut.end(), kUntouched);
                    vivi::NearestRow(n, nearest, source.rows, whole.data(), bytesPerPixel);
                    for (int32_t x = 0; x < turned.width;) {
                        const int32_t end = x + 1 + static_cast<int32_t>(random() % 13);
                        vivi::NearestRow(n, vivi::NearestRowPart(n, nearest, x, end), source.rows,
                                         cut.data(), bytesPerPixel);
                        x = end;
                    }
                    ASSERT_EQ(cut, whole) << "nearest, " << bytesPerPixel << " bytes, angle "
                                          << angle << ", row " << y;
                }
            }
        }
    }
}

// Runs whose ends fall far from the destination's left edge, on a source too large to allocate
// in a test: only the plan is compared, against the inside test of UnrotatePoint at and around
// both ends.
TEST(RotateKernels, NearestRunEndsOnAHugeSource) {
    const int32_t width = 3000000, height = 2000000;
    for (int32_t angle : {1, 30, 45, 89, 91, 135, 200, 300, 359}) {
        const vivi::RotatedExtent turned = vivi::RotatedSize(width, height, angle);
        const NearestMapping n = vivi::NearestMappingFor(width, height, angle);
        const auto inside = [&](int32_t x, int32_t y) {
            const vivi::RotatedPoint p = vivi::UnrotatePoint(x, y, angle, n.ncx, n.ncy, n.cx, n.cy);
            return p.x >= 0 && p.x < width && p.y >= 0 && p.y < height;
        };
        for (int32_t y : {0, 1, turned.height / 3, turned.height / 2, turned.height - 1}) {
            const vivi::NearestRowPlan plan = vivi::PlanNearestRow(n, y);
            if (plan.span.first == plan.span.end) {
                // a corner row may miss the source: then no column of it may hit
                ASSERT_NE(y, turned.height / 2) << angle;
                for (int32_t x = 0; x < turned.width; ++x)
                    ASSERT_FALSE(inside(x, y)) << x;
                continue;
            }
            EXPECT_TRUE(inside(plan.span.first, y)) << angle << ", row " << y;
            EXPECT_TRUE(inside(plan.span.end - 1, y)) << angle << ", row " << y;
            if (plan.span.first > 0) {
                EXPECT_FALSE(inside(plan.span.first - 1, y));
            }
            if (plan.span.end < turned.width) {
                EXPECT_FALSE(inside(plan.span.end, y));
            }
            // the stepped sums start where the formula puts them
            const vivi::RotatedPoint p =
                vivi::UnrotatePoint(plan.span.first, y, angle, n.ncx, n.ncy, n.cx, n.cy);
            EXPECT_EQ(n.cx + vivi::ScaleDown(plan.u), p.x);
            EXPECT_EQ(n.cy + vivi::ScaleDown(plan.v), p.y);
        }
    }
}

}  // namespace
