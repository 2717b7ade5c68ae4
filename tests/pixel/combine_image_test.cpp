/*
 * Checks CombineImage, which lays a rectangle of a source image onto a destination, weighted by an
 * 8-bit mask when one is given, and the byte counts CombineRowBlockSizes works out for a row.
 * CombineImage changes the destination in place, so its tests take a copy before the call and
 * afterwards compare the result with pixels picked from the source and from that copy, through
 * Landed, SamePixels or a loop over the pixels. The recorded progress values are the second
 * witness: they tell a refusal or an early end, which reports nothing, from a run through the
 * rows, which reports a begin, the rows and a finish.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pixel/combine_image.h"
#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::Copy;
using testsupport::Landed;
using testsupport::Landing;
using testsupport::MakeImage;
using testsupport::PixelBytes;
using testsupport::ProgressRecorder;
using testsupport::SamePixels;

// A mask that weighs every pixel 255, so the mixed result is the source pixel itself: (s * 255 + d
// * 0 + 127) / 255 = s. Clear replaces the content MakeImage generated. Tests that use it can
// therefore look for exact source bytes where the rectangle lands.
std::unique_ptr<PRuda> FullMask(int width, int height) {
    auto mask = MakeImage(ruda::kGray8, width, height, 0);
    mask->Clear(255);
    return mask;
}

// Wraps a coordinate into 0..modulus-1, also below zero, where % alone keeps the sign: Mod(-3, 6)
// takes -3 % 6 = -3, adds 6 and gives 3. The modulus must be positive.
int Mod(int value, int modulus) {
    return ((value % modulus) + modulus) % modulus;
}

// Where a rectangle of the source lands: source pixel (sx, sy) at destination (x, y).
TEST(CombineImage, WithoutMaskTheStoreCopiesTheRectangle) {
    // Both members are handed on as they are, so a null one exercises the default: the whole
    // source as the rectangle, or (0, 0) as the point.
    struct Case {
        const POINT* point;
        const RECT* rect;
    };
    const POINT at{3, 2}, negative{-2, -1};
    const RECT rect{1, 1, 6, 5};
    const Case cases[] = {{nullptr, nullptr}, {&at, &rect}, {&negative, nullptr}, {&at, nullptr}};
    for (const Case& c : cases) {
        auto source = MakeImage(ruda::kBgr24, 9, 7, 1);
        auto destination = MakeImage(ruda::kBgr24, 8, 6, 2);
        auto expected = Copy(*destination);
        // CopyRect on a twin of the destination supplies both the expected pixels and the expected
        // return value, so the two calls are held to the same result whatever the clipping does.
        const int copied = expected->CopyRect(source.get(), c.point, c.rect, 0);
        // CombineImage is handed only the callback and no pointer to the recorder, so the recorder
        // has to exist before the call. A fresh one for each case keeps the values of different
        // cases apart.
        ProgressRecorder recorder;
        EXPECT_EQ(CombineImage(source.get(), nullptr, destination.get(), c.point, c.rect,
                               &ProgressRecorder::Callback, 0, 100),
                  copied);
        EXPECT_TRUE(SamePixels(*expected, *destination));
        EXPECT_TRUE(recorder.values.empty()) << "no progress without a mask";
    }
}

TEST(CombineImage, RefusesWithoutTouchingTheDestination) {
    auto gray = MakeImage(ruda::kGray8, 8, 6, 1);
    auto colour = MakeImage(ruda::kBgr24, 8, 6, 2);
    auto mask = FullMask(8, 6);
    // Only the colour image is compared afterwards. It is the destination in the first three cases
    // and the source in the last one, where there is no destination to look at.
    auto before = Copy(*colour);
    struct Case {
        const char* what;
        PRuda* source;
        PRuda* mask;
        PRuda* destination;
    };
    const Case cases[] = {
        {"bit counts differ, with a mask", gray.get(), mask.get(), colour.get()},
        {"bit counts differ, without a mask", gray.get(), nullptr, colour.get()},
        {"null source", nullptr, mask.get(), colour.get()},
        {"null destination", colour.get(), mask.get(), nullptr},
    };
    for (const Case& c : cases) {
        ProgressRecorder recorder;
        EXPECT_EQ(CombineImage(c.source, c.mask, c.destination, nullptr, nullptr,
                               &ProgressRecorder::Callback, 0, 100),
                  0)
            << c.what;
        EXPECT_TRUE(recorder.values.empty()) << c.what;
        EXPECT_TRUE(SamePixels(*before, *colour)) << c.what;
    }
}

TEST(CombineImage, PlacesAndClipsTheRectangle) {
    struct Case {
        const char* what;
        int sourceWidth, sourceHeight, width, height;
        bool hasPoint;
        // The extreme case pairs the lowest 32-bit x with a rectangle starting at 2147483600. The
        // difference of the two does not fit in 32 bits, so placement arithmetic done in plain int
        // would overflow. The rectangle lies outside the source, so nothing may land.
        POINT point;
        bool hasRect;
        // When clipping cuts the rectangle's left or top, the point moves by the same amount, so
        // the remaining pixels land where they would have anyway: left -4 at point x 0 becomes
        // left 0 at x 4, still 20 wide. A cut on the right or bottom only shortens it: 20 rows
        // placed at y 30 of a 40-row destination leave 10.
        RECT rect;
        Landing land;  // height 0: nothing to do
    };
    // Landing: source x, y, destination x, y, width, height.
    // clang-format off
    const Case cases[] = {
        {"defaults: whole source at (0, 0)",       100, 80, 100, 80, false, {},                  false, {},                                {0,  0,  0,  0,  100, 80}},
        // r (10, 5, 100, 80), d (0, 0, 90, 75)
        {"negative point",                         100, 80, 100, 80, true,  {-10, -5},           false, {},                                {10, 5,  0,  0,  90,  75}},
        // r (0, 0, 20, 10), d (4, 0, 24, 10)
        {"negative rectangle",                     100, 80, 100, 80, true,  {0, 0},              true,  {-4, 0, 20, 10},                   {0,  0,  4,  0,  20,  10}},
        {"point at the right edge",                100, 80, 100, 80, true,  {100, 0},            false, {},                                {0,  0,  0,  0,  0,   0}},
        {"point at the bottom edge",               100, 80, 100, 80, true,  {0, 80},             false, {},                                {0,  0,  0,  0,  0,   0}},
        // r (0, 0, 10, 20), d (40, 10, 50, 30)
        {"rectangle past the right edge",          100, 80, 50,  40, true,  {40, 10},            true,  {0, 0, 30, 20},                    {0,  0,  40, 10, 10,  20}},
        {"rectangle past the bottom edge",         100, 80, 50,  40, true,  {0, 30},             true,  {5, 5, 25, 25},                    {5,  5,  0,  30, 20,  10}},
        {"rectangle past the source's far edges",  30,  20, 100, 80, true,  {2, 3},              true,  {25, 15, 40, 40},                  {25, 15, 2,  3,  5,   5}},
        {"rectangle outside the source",           30,  20, 100, 80, true,  {0, 0},              true,  {30, 0, 40, 10},                   {0,  0,  0,  0,  0,   0}},
        {"extreme values",                         30,  20, 100, 80, true,  {-2147483647 - 1, 5}, true, {2147483600, 0, 2147483647, 10},   {0,  0,  0,  0,  0,   0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto source = MakeImage(ruda::kGray8, c.sourceWidth, c.sourceHeight, 1);
        auto mask = FullMask(c.sourceWidth, c.sourceHeight);
        auto destination = MakeImage(ruda::kGray8, c.width, c.height, 2);
        auto before = Copy(*destination);
        // every row reports over 0..2h+1, so the report count tells the number of rows
        const int end = 2 * c.land.height + 1;
        ProgressRecorder recorder;
        // The result is 1 even where nothing lands: an empty placement counts as success, unlike
        // the refusals, which give 0. That is why the landing place and the reports are checked
        // separately below.
        EXPECT_EQ(CombineImage(source.get(), mask.get(), destination.get(),
                               c.hasPoint ? &c.point : nullptr, c.hasRect ? &c.rect : nullptr,
                               &ProgressRecorder::Callback, 0, end),
                  1)
            << c.what;
        EXPECT_TRUE(Landed(*source, *before, *destination, c.land)) << c.what;
        if (c.land.height == 0) {
            EXPECT_TRUE(recorder.values.empty()) << c.what;
        } else {
            // One report at the begin, one for each row and one at the finish. For 80 rows the
            // range is 0..161, each row advances by 160 / 80 = 2, and 82 values are recorded. A
            // row loop that ran over the unclipped height would show up here even if the pixels
            // came out right.
            EXPECT_EQ(recorder.values.size(), static_cast<size_t>(c.land.height + 2)) << c.what;
        }
    }
}

TEST(CombineImage, RepeatingSourceIsReadOutsideItsBounds) {
    // 6 x 4 source, rectangle (-3, -2, 9, 4) at (0, 1): the landing place (0, 1, 12, 7) lies
    // in the 12 x 8 destination, so nothing is clipped and the source's reads wrap around.
    const POINT point{0, 1};
    const RECT rect{-3, -2, 9, 4};
    for (bool repeat : {true, false}) {
        auto source = MakeImage(ruda::kGray8, 6, 4, 3);
        auto mask = FullMask(6, 4);
        // The mask is read at the same positions as the source, so it gets the same setting; with
        // both repeating, the weight stays 255 across the wrapped copies.
        source->EnableRepeat(repeat);
        mask->EnableRepeat(repeat);
        auto destination = MakeImage(ruda::kGray8, 12, 8, 4);
        auto before = Copy(*destination);
        ASSERT_EQ(CombineImage(source.get(), mask.get(), destination.get(), &point, &rect, nullptr,
                               0, 100),
                  1);
        if (!repeat) {
            // clipped: r (0, 0, 6, 4) and the point moved to (3, 3)
            EXPECT_TRUE(Landed(*source, *before, *destination, {0, 0, 3, 3, 6, 4}));
            continue;
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                const bool inside = y >= 1 && y < 7;
                // Destination (x, y) takes source (x - 0 - 3, y - 1 - 2), wrapped to 6 x 4. The
                // first landed pixel (0, 1) therefore asks for (-3, -2) and gets (3, 2). Rows 0
                // and 7 lie outside the landing place and keep their old bytes.
                const auto expected = inside ? PixelBytes(*source, Mod(x - 3, 6), Mod(y - 3, 4))
                                             : PixelBytes(*before, x, y);
                EXPECT_EQ(PixelBytes(*destination, x, y), expected)
                    << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(CombineImage, RepeatingSourceIsClippedToItselfWhenTheLandingPlaceIsCut) {
    // 6 x 4 source with repetition, rectangle (-3, -2, 9, 4) at (4, 1): the landing place
    // (4, 1, 16, 7) reaches past the 12 x 8 destination, so the rectangle is clipped, to the
    // source as well: r (0, 0, 5, 4) with the point moved to (7, 3).
    const POINT point{4, 1};
    const RECT rect{-3, -2, 9, 4};
    auto source = MakeImage(ruda::kGray8, 6, 4, 3);
    auto mask = FullMask(6, 4);
    source->EnableRepeat(1);
    mask->EnableRepeat(1);
    auto destination = MakeImage(ruda::kGray8, 12, 8, 4);
    auto before = Copy(*destination);
    ASSERT_EQ(
        CombineImage(source.get(), mask.get(), destination.get(), &point, &rect, nullptr, 0, 100),
        1);
    // Cutting 3 columns and 2 rows off the rectangle's start moves the point from (4, 1) to (7,
    // 3). From there 12 - 7 = 5 columns fit, and all 4 rows do, as 3 + 4 = 7 is within 8. No
    // wrapped pixel is written, although repetition is on.
    EXPECT_TRUE(Landed(*source, *before, *destination, {0, 0, 7, 3, 5, 4}));
}

TEST(CombineImage, EmptyRectangleIsMixedOnlyWhenNothingNeedsClipping) {
    // An empty rectangle that needs no clipping goes through the row loop with no rows (Begin
    // and Finish); one that needs clipping ends there, with no progress at all.
    struct Case {
        const char* what;
        bool repeat;
        POINT point;
        RECT rect;
        // All cases return 1 and leave the destination unchanged, so the reports alone tell the
        // two paths apart: {0, 100} is a begin and a finish with no row between them, an empty
        // list is the early end.
        std::vector<int32_t> reports;
    };
    // Size alone does not decide the path, since all four rectangles are empty. The one at (2, 2)
    // ends early with a plain source, reaches the row loop once the source repeats, and ends early
    // again when the point moves off the origin.
    const Case cases[] = {
        {"all-zero rectangle at (0, 0)", false, {0, 0}, {0, 0, 0, 0}, {0, 100}},
        {"empty rectangle inside the source", false, {0, 0}, {2, 2, 2, 2}, {}},
        {"the same, repeating source", true, {0, 0}, {2, 2, 2, 2}, {0, 100}},
        {"the same, landing off the origin", true, {1, 0}, {2, 2, 2, 2}, {}},
    };
    for (const Case& c : cases) {
        auto source = MakeImage(ruda::kGray8, 6, 4, 13);
        auto mask = FullMask(6, 4);
        source->EnableRepeat(c.repeat);
        auto destination = MakeImage(ruda::kGray8, 6, 4, 14);
        auto before = Copy(*destination);
        ProgressRecorder recorder;
        EXPECT_EQ(CombineImage(source.get(), mask.get(), destination.get(), &c.point, &c.rect,
                               &ProgressRecorder::Callback, 0, 100),
                  1)
            << c.what;
        EXPECT_EQ(recorder.values, c.reports) << c.what;
        EXPECT_TRUE(SamePixels(*before, *destination)) << c.what;
    }
}

TEST(CombineImage, MaskIsReadAtTheSourcePixelsPosition) {
    auto source = MakeImage(ruda::kGray8, 10, 6, 5);
    auto destination = MakeImage(ruda::kGray8, 10, 6, 6);
    auto mask =
        MakeImage(ruda::kGray8, 10, 6, 7);  // random weights, 0 and 255 included by chance or not
    auto before = Copy(*destination);
    const POINT point{3, 0};
    const RECT rect{1, 2, 7, 6};
    ASSERT_EQ(
        CombineImage(source.get(), mask.get(), destination.get(), &point, &rect, nullptr, 0, 100),
        1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            uint32_t expected = before->GetPixel(x, y, nullptr);
            // The 6 x 4 rectangle covers columns 3..8 and rows 0..3 of the destination. Its left 1
            // and top 2 against the point (3, 0) give the offsets x - 2 and y + 2. The mask uses
            // these too, so a mask read at destination coordinates, or from the rectangle's
            // corner, would fail here.
            if (x >= 3 && x < 9 && y < 4) {
                const uint32_t s = source->GetPixel(x - 2, y + 2, nullptr);
                const uint32_t m = mask->GetPixel(x - 2, y + 2, nullptr);
                // Weighted mean rounded to nearest by adding 127 before the division: source 3
                // over destination 0 at weight 128 is 384 / 255, about 1.5, and (384 + 127) / 255
                // gives 2. The weights sum to 255, so the result stays within a byte.
                expected = (s * m + expected * (255 - m) + 127) / 255;
            }
            EXPECT_EQ(destination->GetPixel(x, y, nullptr), expected)
                << "pixel (" << x << ", " << y << ")";
        }
    }
}

TEST(CombineImage, MaskSmallerThanTheRectangleLeavesTheRestAlone) {
    auto source = MakeImage(ruda::kGray8, 8, 6, 8);
    auto destination = MakeImage(ruda::kGray8, 8, 6, 9);
    auto before = Copy(*destination);
    auto small = FullMask(4, 3);
    ASSERT_EQ(CombineImage(source.get(), small.get(), destination.get(), nullptr, nullptr, nullptr,
                           0, 100),
              1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Source pixels beyond the 4 x 3 mask count as weight 0, so the destination shows
            // through there instead of the call being refused.
            const PRuda& from = x < 4 && y < 3 ? *source : *before;
            EXPECT_EQ(destination->GetPixel(x, y, nullptr), from.GetPixel(x, y, nullptr))
                << "pixel (" << x << ", " << y << ")";
        }
    }
    // an empty mask weighs nothing
    PRuda empty;
    // Taken after the first call on purpose: the destination already holds mixed pixels, and the
    // second call must leave exactly those.
    auto unchanged = Copy(*destination);
    EXPECT_EQ(
        CombineImage(source.get(), &empty, destination.get(), nullptr, nullptr, nullptr, 0, 100),
        1);
    EXPECT_TRUE(SamePixels(*unchanged, *destination));
}

TEST(CombineImage, MixesEveryTypeByItsMask) {
    // 40 pixels wide: a 15-bit row of that width needs 80 bytes, more than 40 x 15 bits
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 45, 3, 10 + type);
        auto destination = MakeImage(type, 47, 4, 20 + type);
        auto mask = MakeImage(ruda::kGray8, 45, 3, 0);
        // Weights are indexed by source column and run 0, 255, 255, and so on. With only these
        // extremes the expected pixel is either the source's or the destination's as stored, which
        // works for palette and packed types too, where a mean of the stored values would say
        // nothing about colour.
        std::vector<uint8_t> weights(45);
        for (int x = 0; x < 45; ++x)
            weights[x] = x % 3 == 0 ? 0 : 255;
        for (int y = 0; y < 3; ++y)
            mask->PutGrayHorLine(0, 44, y, weights.data());
        auto before = Copy(*destination);
        const POINT point{5, 1};
        const RECT rect{3, 0, 43, 3};
        ASSERT_EQ(CombineImage(source.get(), mask.get(), destination.get(), &point, &rect, nullptr,
                               0, 100),
                  1)
            << type;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 47; ++x) {
                std::vector<uint8_t> expected = PixelBytes(*before, x, y);
                // Rectangle left 3 placed at x 5 gives the source column x - 5 + 3. Columns 5..44
                // thus read source columns 3..42, and rows 1..3 read source rows 0..2.
                const int sx = x - 2;
                if (x >= 5 && x < 45 && y >= 1 && weights[sx] == 255) {
                    const auto kept = expected;
                    expected = PixelBytes(*source, sx, y - 1);
                    // bits that hold no pixel data stay the destination's
                    if (type == ruda::kRgb555) {
                        // The top bit of the pixel's second byte comes from the destination:
                        // source byte 0x35 over a kept 0xC2 is expected as 0x35 | 0x80 = 0xB5.
                        expected[1] = static_cast<uint8_t>((expected[1] & 0x7F) | (kept[1] & 0x80));
                    }
                    if (type == ruda::kBgrx32) expected[3] = kept[3];
                }
                ASSERT_EQ(PixelBytes(*destination, x, y), expected)
                    << "type " << type << ", pixel (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(CombineImage, RowBlockSizes) {
    struct Case {
        // Both sizes are whole bytes rounded up to a multiple of 4, the mask having one byte for
        // each pixel. 33 pixels of 4 bits are 132 bits, so 17 bytes and then 20, while their mask
        // takes 33 bytes and then 36. A width of 0 gives 0 for both and still succeeds.
        int64_t width;
        int type;
        size_t pixelBytes, maskBytes;
    };
    // clang-format off
    const Case cases[] = {
        {5,  ruda::kBgr24,    16, 8},
        {5,  ruda::kBilevel,  4,  8},
        {5,  ruda::kGray8,    8,  8},
        {4,  ruda::kBgrx32,   16, 4},
        {1,  ruda::kBgr48,    8,  4},
        {0,  ruda::kBgr24,    0,  0},
        {17, ruda::kRgb555,   36, 20},  // 15-bit pixels take 16 bits: 34 bytes, not 32
        {33, ruda::kPalette4, 20, 36},
        {3,  ruda::kGray16,   8,  4},
    };
    // clang-format on
    for (const Case& c : cases) {
        vivi::CombineRowSizes sizes{};
        const int bits = ruda::QueryFormat(c.type)->storedBits;
        ASSERT_TRUE(vivi::CombineRowBlockSizes(c.width, bits, &sizes));
        EXPECT_EQ(sizes.pixelBytes, c.pixelBytes) << c.width << " px of type " << c.type;
        EXPECT_EQ(sizes.maskBytes, c.maskBytes) << c.width << " px of type " << c.type;
    }
    vivi::CombineRowSizes sizes{};
    // A negative width is refused through the return value, so callers have to check it before
    // using the sizes.
    EXPECT_FALSE(vivi::CombineRowBlockSizes(-1, 8, &sizes));
}

TEST(CombineImage, CancelLeavesTheBottomRowsMixed) {
    auto source = MakeImage(ruda::kGray8, 10, 10, 11);
    auto mask = FullMask(10, 10);
    auto destination = MakeImage(ruda::kGray8, 10, 10, 12);
    auto before = Copy(*destination);
    ProgressRecorder recorder(3);  // every row reports over 0..21; the third cancels
    EXPECT_EQ(CombineImage(source.get(), mask.get(), destination.get(), nullptr, nullptr,
                           &ProgressRecorder::Callback, 0, 21),
              0);
    // Rows are mixed from the highest y downwards and each is stored before its report. The row
    // reports 2, 4 and 6 belong to rows 9, 8 and 7; the one that cancels leaves its own row mixed,
    // and rows 0..6 keep the old pixels.
    EXPECT_TRUE(Landed(*source, *before, *destination, {0, 7, 0, 7, 10, 3}));
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 2, 4, 6}));  // no Finish
}

}  // namespace
