#include "rotate/rotation_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vivi::CentreOf;
using vivi::ReduceAngle;
using vivi::RotatedSize;
using vivi::RotatePoint;
using vivi::UnrotatePoint;

TEST(RotationGeometry, ReducesEveryAngleInto0To359) {
    struct Case {
        int32_t angle, reduced;
    };
    const Case cases[] = {
        {0, 0},    {359, 359},  {360, 0},  {725, 5},          {-1, 359},        {-359, 1},
        {-360, 0}, {-361, 359}, {-720, 0}, {2147483647, 127}, {INT32_MIN, 232},  // only unsigned
                                                                                 // wrap-around
                                                                                 // brings this one
                                                                                 // into range
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduceAngle(c.angle), c.reduced) << c.angle;
}

TEST(RotationGeometry, TablesHoldRoundedSinesAndCosinesOfTheTruncatedPiFactor) {
    EXPECT_EQ(vivi::kDegreeToRadian, 0.017453292519444445);
    vivi::InitRotationTables();
    ASSERT_TRUE(vivi::RotationTablesBuilt());
    struct Row {
        int32_t degree, sine, cosine;
    };
    const Row rows[] = {
        {0, 0, 1024},    {1, 18, 1024},     {2, 36, 1023},   {5, 89, 1020},    {10, 178, 1008},
        {30, 512, 887},  {45, 724, 724},    {89, 1024, 18},  {90, 1024, 0},    {135, 724, -724},
        {180, 0, -1024}, {210, -512, -887}, {270, -1024, 0}, {330, -512, 887}, {359, -18, 1024},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vivi::SinTableEntry(r.degree), r.sine) << r.degree;
        EXPECT_EQ(vivi::CosTableEntry(r.degree), r.cosine) << r.degree;
    }
}

TEST(RotationGeometry, CentreRoundsHalfUp) {
    EXPECT_EQ(CentreOf(1), 1);
    EXPECT_EQ(CentreOf(4), 2);
    EXPECT_EQ(CentreOf(5), 3);
}

TEST(RotationGeometry, SizeIsTheBoxOfTheTurnedCorners) {
    struct Case {
        int32_t width, height, angle, newWidth, newHeight;
    };
    const Case cases[] = {
        {5, 5, 0, 5, 5},          {5, 3, 90, 3, 5},         {3, 5, 90, 5, 3},
        {5, 5, 270, 5, 5},        {100, 100, 45, 140, 139}, {100, 50, 30, 110, 92},
        {640, 480, 10, 712, 582}, {100, 50, -330, 110, 92},  // -330 is 30
        {1, 1, 0, 1, 1},          {1, 1, 45, 1, 1},         {1, 1, 137, 1, 1},
        {1, 1, -91, 1, 1},
    };
    for (const Case& c : cases) {
        const vivi::RotatedExtent size = RotatedSize(c.width, c.height, c.angle);
        EXPECT_EQ(size.width, c.newWidth) << c.width << " x " << c.height << " at " << c.angle;
        EXPECT_EQ(size.height, c.newHeight) << c.width << " x " << c.height << " at " << c.angle;
    }
}

TEST(RotationGeometry, PositiveAngleTurnsCounterClockwiseAsDisplayed) {
    // At 90 degrees a point right of the centre goes above it (y grows downwards).
    const vivi::RotatedPoint p = RotatePoint(13, 7, 90, 3, 7, 3, 7);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -3);
    // UnrotatePoint undoes it.
    const vivi::RotatedPoint back = UnrotatePoint(3, -3, 90, 3, 7, 3, 7);
    EXPECT_EQ(back.x, 13);
    EXPECT_EQ(back.y, 7);
}

TEST(RotationGeometry, PointsTurnedByHand) {
    // Offsets along both axes at once, so that every term and its sign counts.
    struct Case {
        int32_t x, y, angle, cx, cy, ox, oy;
        vivi::RotatedPoint turned, unturned;
    };
    const Case cases[] = {
        // dx 10, dy 3, c 887, s 512: T(10406) = 10, T(-2459) = -2; T(7334) = 7, T(7781) = 7
        {13, 10, 30, 3, 7, 0, 0, {10, -2}, {7, 7}},
        // -30 is 330 (s -512); dx -3, dy 5: T(-5221) = -5, T(2899) = 2; T(-101) = 0 (a floor
        // would give -1), T(5971) = 5
        {2, 9, -30, 5, 4, 100, 200, {95, 202}, {100, 205}},
        // dx = dy = -10, c -724, s 724: T(0) = 0, T(14480) = 14
        {0, 0, 135, 10, 10, 0, 0, {0, 14}, {14, 0}},
        // 725 is 5 (c 1020, s 89); dx 20, dy 3: T(20667) = 20, T(1280) = 1; T(20133) = 19,
        // T(4840) = 4
        {20, 3, 725, 0, 0, 0, 0, {20, 1}, {19, 4}},
    };
    for (const Case& c : cases) {
        const vivi::RotatedPoint p = RotatePoint(c.x, c.y, c.angle, c.cx, c.cy, c.ox, c.oy);
        EXPECT_EQ(p.x, c.turned.x) << c.angle;
        EXPECT_EQ(p.y, c.turned.y) << c.angle;
        const vivi::RotatedPoint q = UnrotatePoint(c.x, c.y, c.angle, c.cx, c.cy, c.ox, c.oy);
        EXPECT_EQ(q.x, c.unturned.x) << c.angle;
        EXPECT_EQ(q.y, c.unturned.y) << c.angle;
    }
}

TEST(RotationGeometry, AngleZeroMapsEveryPixelOntoItself) {
    for (int32_t w : {1, 4, 5}) {
        for (int32_t h : {1, 2, 7}) {
            const vivi::RotatedExtent size = RotatedSize(w, h, 0);
            ASSERT_EQ(size.width, w);
            ASSERT_EQ(size.height, h);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const vivi::RotatedPoint p = UnrotatePoint(x, y, 360, CentreOf(w), CentreOf(h),
                                                               CentreOf(w), CentreOf(h));
                    EXPECT_EQ(p.x, x);
                    EXPECT_EQ(p.y, y);
                }
            }
        }
    }
}

TEST(RotationGeometry, FiveByFiveAtNinety) {
    // Both centres (3, 3): destination column x takes source row x, destination row y takes
    // source column 6 - y, so rows 0 and 1 fall outside and source columns 0 and 1 are unused.
    const vivi::RotatedExtent size = RotatedSize(5, 5, 90);
    ASSERT_EQ(size.width, 5);
    ASSERT_EQ(size.height, 5);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const vivi::RotatedPoint p = UnrotatePoint(x, y, 90, 3, 3, 3, 3);
            EXPECT_EQ(p.x, 6 - y) << x << ", " << y;
            EXPECT_EQ(p.y, x) << x << ", " << y;
        }
    }
}

TEST(RotationGeometry, OneByOneAtFortyFiveMapsOutsideTheSource) {
    const vivi::RotatedPoint p = UnrotatePoint(0, 0, 45, 1, 1, 1, 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
}

TEST(RotationGeometry, DivisionByTheScaleTruncatesTowardZero) {
    // At 2 degrees the cosine entry is 1023: an offset of +1 or -1 along x contributes nothing
    // either way (a floor would move the -1 case one pixel).
    EXPECT_EQ(UnrotatePoint(11, 20, 2, 10, 20, 50, 60).x, 50);
    EXPECT_EQ(UnrotatePoint(9, 20, 2, 10, 20, 50, 60).x, 50);
    // an offset of -1 along y gives T(36) = 0 for x and T(-1023) = 0 for y
    const vivi::RotatedPoint p = UnrotatePoint(10, 19, 2, 10, 20, 50, 60);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 60);
}

TEST(RotationGeometry, OffsetsBeyondTwoToTheTwentyStayCorrect) {
    // 2^21 x 1024 = 2^31 does not fit a 32-bit product.
    const vivi::RotatedPoint a = UnrotatePoint(2097152 + 5, 0, 90, 5, 0, 0, 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 2097152);
    // 3,000,000 x 724 / 1024 = 2121093.75
    const vivi::RotatedPoint b = UnrotatePoint(3000000, 0, 45, 0, 0, 0, 0);
    EXPECT_EQ(b.x, 2121093);
    EXPECT_EQ(b.y, 2121093);
    const vivi::RotatedExtent size = RotatedSize(3000000, 1, 90);
    EXPECT_EQ(size.width, 1);
    EXPECT_EQ(size.height, 3000000);
}

}  // namespace
