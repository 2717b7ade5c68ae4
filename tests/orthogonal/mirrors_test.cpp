/*
 * Checks the three in-place mirrors against a plain coordinate map: a grid of the stored pixels is
 * taken before the call, and IsRemapped compares it with the grid taken afterwards. A table pairs
 * each function with the axes it flips, and the mapping, identity, cancel and refusal tests loop
 * over it. The progress test lists exact report sequences for chosen heights and ranges instead.
 * Since a mirror overwrites its image, a test must take the grid, or build an equal second image,
 * before the call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/images.h"
#include "support/pixel_grid.h"
#include "vivi.h"

namespace {

using orthotest::IsRemapped;
using orthotest::StoredGridOf;
using testsupport::MakeImage;
using testsupport::ProgressRecorder;

using MirrorFunction = int32_t(VIVI_CALL*)(PRuda*, ProgressCallback, int32_t, int32_t);

// flipX and flipY state the expected result: flipX reads column w - 1 - x, flipY reads row h - 1 -
// y. The cancel test also uses flipY to tell which rows the first unit covers.
struct Mirror {
    const char* name;
    MirrorFunction function;
    bool flipX, flipY;
};
const Mirror kMirrors[] = {
    {"MirrorHorizontal", MirrorHorizontal, true, false},
    {"MirrorVertical", MirrorVertical, false, true},
    {"MirrorDiagonal", MirrorDiagonal, true, true},
};

// Sizes with one, two and three rows show the pair walk: the middle row of an odd height stays
// for the vertical mirror and is reversed by the diagonal one.
const orthotest::Size kSizes[] = {{13, 7}, {1, 1}, {1, 9}, {9, 1}, {10, 2}, {5, 3}, {16, 4}};

TEST(Mirrors, MapEveryPixelOfEveryType) {
    for (const Mirror& mirror : kMirrors) {
        for (int type : testsupport::kAllTypes) {
            for (const auto size : kSizes) {
                auto image = MakeImage(type, size.width, size.height, 31 * type + size.width);
                const auto before = StoredGridOf(*image);
                ASSERT_EQ(mirror.function(image.get(), nullptr, 0, 100), 1);
                const int w = size.width, h = size.height;
                // The lambda receives a position after the mirror and sets the position it must
                // have come from. For 13 x 7 and the diagonal mirror, pixel (0, 0) must hold what
                // was at (12, 6).
                EXPECT_TRUE(IsRemapped(before, StoredGridOf(*image), w, h,
                                       [&](int x, int y, int& sx, int& sy) {
                                           sx = mirror.flipX ? w - 1 - x : x;
                                           sy = mirror.flipY ? h - 1 - y : y;
                                       }))
                    << mirror.name << ", type " << type << ", " << w << " x " << h;
                EXPECT_EQ(image->GetImageType(), type);
            }
        }
    }
}

TEST(Mirrors, TwiceIsTheIdentityAndDiagonalIsHorizontalThenVertical) {
    for (int type : testsupport::kAllTypes) {
        for (const auto size : orthotest::kOddSizes) {
            // One seed for all images of a round, so that they start with equal pixels and the
            // untouched original can serve as reference after the in-place calls.
            const uint32_t seed = 7 * type + size.height;
            auto original = MakeImage(type, size.width, size.height, seed);
            for (const Mirror& mirror : kMirrors) {
                auto image = MakeImage(type, size.width, size.height, seed);
                ASSERT_EQ(mirror.function(image.get(), nullptr, 0, 0), 1);
                ASSERT_EQ(mirror.function(image.get(), nullptr, 0, 0), 1);
                EXPECT_TRUE(testsupport::SamePixels(*original, *image)) << mirror.name;
            }
            auto diagonal = MakeImage(type, size.width, size.height, seed);
            auto both = MakeImage(type, size.width, size.height, seed);
            ASSERT_EQ(MirrorDiagonal(diagonal.get(), nullptr, 0, 0), 1);
            ASSERT_EQ(MirrorHorizontal(both.get(), nullptr, 0, 0), 1);
            ASSERT_EQ(MirrorVertical(both.get(), nullptr, 0, 0), 1);
            EXPECT_TRUE(testsupport::SamePixels(*both, *diagonal))
                << "type " << type << ", " << size.width << " x " << size.height;
        }
    }
}

// The first report is start, sent before any row is done. Values in between are whole steps cut to
// integers: 5 rows over 0 to 100 give a step of 19.8, hence 19, 39, 59, 79 and 99. End closes the
// sequence unless it was already reported, which is why the range 5 to 5 yields a single value.
TEST(Mirrors, ProgressFollowsEachDivisor) {
    struct Case {
        const char* name;
        MirrorFunction function;
        int height, start, end;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        // one unit a row: step 99 / 5
        {"horizontal, 5 rows", MirrorHorizontal, 5, 0, 100, {0, 19, 39, 59, 79, 99, 100}},
        // N = 1 for two units: the second report is cut to end, so Finish has nothing to add
        {"diagonal, 3 rows", MirrorDiagonal, 3, 0, 100, {0, 99, 100}},
        {"vertical, 4 rows", MirrorVertical, 4, 0, 100, {0, 99, 100}},
        // no unit at all: Begin, then Finish
        {"vertical, 1 row", MirrorVertical, 1, 0, 100, {0, 100}},
        {"vertical, 1 row, empty range", MirrorVertical, 1, 5, 5, {5}},
        // N = 0 with one unit done: the infinite step is clamped to end ...
        {"vertical, 2 rows", MirrorVertical, 2, 0, 100, {0, 100}},
        {"diagonal, 1 row", MirrorDiagonal, 1, 0, 100, {0, 100}},
        // ... and 0 / 0 reports nothing, leaving end to Finish
        {"diagonal, 1 row, range of one", MirrorDiagonal, 1, 0, 1, {0, 1}},
        {"horizontal, reversed range", MirrorHorizontal, 3, 10, 0, {10, 0}},
    };
    for (const Case& c : cases) {
        auto image = MakeImage(ruda::kPalette8, 6, c.height, 1);
        ProgressRecorder recorder;
        ASSERT_EQ(c.function(image.get(), &ProgressRecorder::Callback, c.start, c.end), 1);
        EXPECT_EQ(recorder.values, c.expected) << c.name;
        // Along with the value, the callback must receive the caller's own range unchanged, even
        // the reversed one from 10 to 0.
        for (size_t i = 0; i < recorder.values.size(); ++i) {
            EXPECT_EQ(recorder.starts[i], c.start);
            EXPECT_EQ(recorder.ends[i], c.end);
        }
    }
}

TEST(Mirrors, CancelAfterTheFirstUnitLeavesTheOtherRows) {
    const int w = 13, h = 7;
    for (const Mirror& mirror : kMirrors) {
        auto image = MakeImage(ruda::kBilevel, w, h, 5);
        const auto before = StoredGridOf(*image);
        // The argument counts reports after the opening one: start is accepted, and the report
        // that follows the first finished unit stops the call, which then returns 0 without a
        // closing report.
        ProgressRecorder recorder(1);
        EXPECT_EQ(mirror.function(image.get(), &ProgressRecorder::Callback, 0, 1000), 0);
        EXPECT_EQ(recorder.values.size(), 2u) << mirror.name << ": Begin and one report";
        // The first unit is the bottom row (horizontal) or the outer pair (the other two).
        EXPECT_TRUE(IsRemapped(before, StoredGridOf(*image), w, h,
                               [&](int x, int y, int& sx, int& sy) {
                                   // Rows count from the top, so y == h - 1 is the bottom row.
                                   // With h = 7 a vertical flip has exchanged rows 0 and 6 by now,
                                   // and rows 1 to 5 must still map to themselves.
                                   const bool done =
                                       mirror.flipY ? (y == 0 || y == h - 1) : y == h - 1;
                                   sx = done && mirror.flipX ? w - 1 - x : x;
                                   sy = done && mirror.flipY ? h - 1 - y : y;
                               }))
            << mirror.name;
    }
}

TEST(Mirrors, RefuseNullAndEmptyImages) {
    for (const Mirror& mirror : kMirrors) {
        ProgressRecorder recorder;
        PRuda empty;
        EXPECT_EQ(mirror.function(nullptr, &ProgressRecorder::Callback, 0, 100), 0);
        EXPECT_EQ(mirror.function(&empty, &ProgressRecorder::Callback, 0, 100), 0);
        // The refusal has to come before the opening report, so no progress is seen for an image
        // that is turned down.
        EXPECT_TRUE(recorder.values.empty()) << mirror.name;
    }
}

}  // namespace
