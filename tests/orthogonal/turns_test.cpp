/*
 * Checks the quarter turns and the half turn, which read one image and build another. IsTurned
 * holds the coordinate map for the three kinds and compares type, palette, size and pixels; worked
 * examples and identities check the same turns without that map. Further tests cover reused
 * destinations, resolutions, progress values and refused arguments. The cancel tests make a
 * complete turn first, then use Written to find which destination pixels a stopped call had
 * reached, and this needs a source without zero pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/images.h"
#include "support/pixel_grid.h"
#include "vivi.h"

namespace {

using orthotest::Grid;
using orthotest::IsRemapped;
using orthotest::StoredGridOf;
using testsupport::MakeImage;
using testsupport::ProgressRecorder;

using TurnFunction = int32_t(VIVI_CALL*)(PRuda*, PRuda*, ProgressCallback, int32_t, int32_t);

// The left and right turns exchange width and height as well as the two resolutions; the half turn
// keeps both. Tests therefore often ask just whether the kind is kHalf.
enum class Kind { kLeft, kRight, kHalf };
struct Turn {
    const char* name;
    TurnFunction function;
    Kind kind;
};
const Turn kTurns[] = {
    {"RotateImageLeft", RotateImageLeft, Kind::kLeft},
    {"RotateImageRight", RotateImageRight, Kind::kRight},
    {"RotateImage180", RotateImage180, Kind::kHalf},
};

// Checks destination against source turned by the kind: size, every pixel, type, palette.
::testing::AssertionResult IsTurned(const PRuda& source, const PRuda& destination, Kind kind) {
    const int w = source.GetImageWidth(), h = source.GetImageHeight();
    const bool quarter = kind != Kind::kHalf;
    // Type and palette come first because equal stored indices would still show other colours
    // under a different palette.
    if (destination.GetImageType() != source.GetImageType()) {
        return ::testing::AssertionFailure() << "type " << destination.GetImageType();
    }
    if (!testsupport::SamePalette(source, destination)) {
        return ::testing::AssertionFailure() << "palette differs";
    }
    // The size passed is that of the destination, so a quarter turn of 13 x 7 is expected as 7 x
    // 13. The lambda gets a destination position and sets the source position, while w and h in
    // its body remain the source's.
    return IsRemapped(StoredGridOf(source), StoredGridOf(destination), quarter ? h : w,
                      quarter ? w : h, [&](int x, int y, int& sx, int& sy) {
                          switch (kind) {
                              case Kind::kLeft:
                                  // For a 3 x 2 source, destination (1, 0) reads source (2, 1):
                                  // the source's right column becomes the top row.
                                  sx = w - 1 - y, sy = x;
                                  break;
                              case Kind::kRight:
                                  // For a 3 x 2 source, destination (0, 0) reads source (0, 1):
                                  // the source's left column becomes the top row, read from the
                                  // bottom up.
                                  sx = y, sy = h - 1 - x;
                                  break;
                              case Kind::kHalf:
                                  sx = w - 1 - x, sy = h - 1 - y;
                                  break;
                          }
                      });
}

// The odd sizes, the 3 x 2 of the worked examples, and one that spans two block rows and two
// block columns with clipped blocks in both directions. Its full 256-pixel runs are where a
// 15-bit run (two bytes a pixel) outgrows a scratch row sized from the bit count alone.
const orthotest::Size kSizes[] = {{13, 7}, {1, 1}, {1, 9}, {9, 1}, {3, 2}, {261, 300}};

TEST(Turns, MapEveryPixelOfEveryTypeKeepingThePalette) {
    for (const Turn& turn : kTurns) {
        for (int type : testsupport::kAllTypes) {
            for (const auto size : kSizes) {
                auto source = MakeImage(type, size.width, size.height, 17 * type + size.height);
                PRuda destination;
                ASSERT_EQ(turn.function(source.get(), &destination, nullptr, 0, 100), 1);
                EXPECT_TRUE(IsTurned(*source, destination, turn.kind))
                    << turn.name << ", type " << type << ", " << size.width << " x " << size.height;
            }
        }
    }
}

// The worked examples, on gray values that name their coordinates: value 10 y + x + 1.
TEST(Turns, ThreeByTwoExamples) {
    PRuda source;
    ASSERT_TRUE(source.CreateImage(ruda::kGray8, 3, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            source.SetPixel(x, y, 10 * y + x + 1);
    }
    struct Case {
        TurnFunction function;
        int x, y, sx, sy;
    };
    // Expected values written out by hand, so a mistake in the map of IsTurned can't hide one in
    // the turns. Left (1, 0) comes from source (2, 1) and must be 13; right (1, 0) comes from (0,
    // 0) and must be 1.
    const Case cases[] = {
        {RotateImageLeft, 0, 0, 2, 0},  {RotateImageLeft, 1, 0, 2, 1},
        {RotateImageLeft, 0, 2, 0, 0},  {RotateImageRight, 0, 0, 0, 1},
        {RotateImageRight, 1, 0, 0, 0}, {RotateImageRight, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        PRuda destination;
        ASSERT_EQ(c.function(&source, &destination, nullptr, 0, 0), 1);
        ASSERT_EQ(destination.GetImageWidth(), 2);
        ASSERT_EQ(destination.GetImageHeight(), 3);
        EXPECT_EQ(destination.GetPixel(c.x, c.y, nullptr), 10u * c.sy + c.sx + 1)
            << "destination (" << c.x << ", " << c.y << ")";
    }
}

// out = turn(in) for a fresh out.
std::unique_ptr<PRuda> Turned(TurnFunction function, const PRuda& in) {
    // The export takes a non-const source pointer, hence the cast; callers go on comparing their
    // source with results, so they rely on the turn leaving it unchanged. The check is an EXPECT
    // because the ASSERT macros need a function that returns void.
    auto out = std::make_unique<PRuda>();
    EXPECT_EQ(function(const_cast<PRuda*>(&in), out.get(), nullptr, 0, 0), 1);
    return out;
}

// These identities need no coordinate map, but they can't tell left from right: four right turns
// would pass as well. The direction is settled by the mapping test and the worked examples.
TEST(Turns, IdentitiesOverEveryType) {
    for (int type : testsupport::kAllTypes) {
        for (const auto size : orthotest::kOddSizes) {
            const std::string where = "type " + std::to_string(type) + ", " +
                                      std::to_string(size.width) + " x " +
                                      std::to_string(size.height);
            auto source = MakeImage(type, size.width, size.height, 3 * type + size.width);

            auto turned = Turned(RotateImageLeft, *source);
            // The first turn was made above, so three more complete the circle. Each new image is
            // finished before the assignment frees the one it was read from.
            for (int i = 0; i < 3; ++i)
                turned = Turned(RotateImageLeft, *turned);
            EXPECT_TRUE(testsupport::SamePixels(*source, *turned)) << "four left turns, " << where;

            // The inner image is a temporary that lives until the whole statement ends, long
            // enough for the outer turn to read it.
            auto back = Turned(RotateImageRight, *Turned(RotateImageLeft, *source));
            EXPECT_TRUE(testsupport::SamePixels(*source, *back)) << "left then right, " << where;

            auto half = Turned(RotateImage180, *source);
            EXPECT_TRUE(testsupport::SamePixels(*source, *Turned(RotateImage180, *half)))
                << "two half turns, " << where;

            // The mirror works in place, so it gets a copy and the source stays intact.
            PRuda copy;
            ASSERT_EQ(copy.CopyImage(source.get()), 1);
            ASSERT_EQ(MirrorDiagonal(&copy, nullptr, 0, 0), 1);
            EXPECT_TRUE(testsupport::SamePixels(copy, *half)) << "half turn = mirror, " << where;
        }
    }
}

// A destination that already holds an image keeps nothing of it: not its type, size, palette
// size, colours, resolution or pixels. The source's palette is short (5 of 16 entries), so a
// destination that kept its own palette size, or took the type's maximum, shows.
TEST(Turns, ADestinationThatHeldAnotherImageIsMadeAfresh) {
    const auto colours = testsupport::DistinctPalette(5);
    for (const Turn& turn : kTurns) {
        PRuda source;
        ASSERT_EQ(source.CreateImage(ruda::kPalette4, 7, 5, 5, colours.data(), 100, 200,
                                     ruda::kMemDefault, 0, 0),
                  1);
        testsupport::FillRandom(source, 21);
        // The random fill has to come first, as this loop brings its indices down to 0 to 4: an
        // index of 13 becomes 3. Without it, pixels could point past the short palette.
        for (int y = 0; y < 5; ++y) {  // indices within the five entries
            for (int x = 0; x < 7; ++x)
                source.SetPixel(x, y, source.GetPixel(x, y, nullptr) % 5);
        }
        // The turn into an empty image is the reference for the turn into the used one.
        PRuda fresh;
        ASSERT_EQ(turn.function(&source, &fresh, nullptr, 0, 0), 1);

        auto used =
            MakeImage(ruda::kPalette8, 40, 30, 6, 5000, 6000);  // 256 entries, other size and type
        ASSERT_EQ(turn.function(&source, used.get(), nullptr, 0, 0), 1);
        EXPECT_TRUE(testsupport::SamePixels(fresh, *used)) << turn.name;
        EXPECT_EQ(used->GetPaletteSize(), 5) << turn.name;
        EXPECT_TRUE(testsupport::SamePalette(source, *used)) << turn.name;
        // Compared with the fresh result instead of fixed numbers, because 100 and 200 change
        // places in a quarter turn but not in the half turn.
        EXPECT_EQ(used->GetDpmX(), fresh.GetDpmX()) << turn.name;
        EXPECT_EQ(used->GetDpmY(), fresh.GetDpmY()) << turn.name;
        // The comparison with fresh shows only that both results agree; this one ties them to the
        // source.
        EXPECT_TRUE(IsTurned(source, *used, turn.kind)) << turn.name;
    }
}

TEST(Turns, QuarterTurnsExchangeTheResolutionsAndTheHalfTurnKeepsThem) {
    auto source = MakeImage(ruda::kBgr24, 5, 3, 9, 100, 200);
    for (const Turn& turn : kTurns) {
        PRuda destination;
        ASSERT_EQ(turn.function(source.get(), &destination, nullptr, 0, 0), 1);
        const bool quarter = turn.kind != Kind::kHalf;
        EXPECT_EQ(destination.GetDpmX(), quarter ? 200 : 100) << turn.name;
        EXPECT_EQ(destination.GetDpmY(), quarter ? 100 : 200) << turn.name;
    }
    // Two quarter turns exchange the resolutions twice, so the original pair must return.
    auto back = Turned(RotateImageRight, *Turned(RotateImageLeft, *source));
    EXPECT_EQ(back->GetDpmX(), 100);
    EXPECT_EQ(back->GetDpmY(), 200);
}

// Quarter turns report per block and the half turn per row. The step is the range less one,
// divided by the units: 4 rows over 0 to 100 give 24.75, so 24, 49, 74 and 99, then end. In a
// range of one the step is 0, so nothing comes between start and end.
TEST(Turns, ProgressCountsBlocksOrRows) {
    struct Case {
        const char* name;
        TurnFunction function;
        int width, height, start, end;
        std::vector<int32_t> expected;
    };
    // clang-format off
    const Case cases[] = {
        // one block, one Advance
        {"left, 1 x 1",        RotateImageLeft,  1,   1,   0, 100,  {0, 99, 100}},
        // 300 x 600 turns into 600 x 300: 3 x 2 blocks, step 999 / 6
        {"right, 300 x 600",   RotateImageRight, 300, 600, 0, 1000, {0, 166, 333, 499, 666, 832, 999, 1000}},
        // one row a unit, every row reporting in a range wider than the rows
        {"half, 4 rows",       RotateImage180,   3,   4,   0, 100,  {0, 24, 49, 74, 99, 100}},
        {"half, empty range",  RotateImage180,   3,   4,   7, 7,    {7}},
        {"left, range of one", RotateImageLeft,  3,   4,   0, 1,    {0, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto source = MakeImage(ruda::kGray8, c.width, c.height, 2);
        PRuda destination;
        ProgressRecorder recorder;
        ASSERT_EQ(
            c.function(source.get(), &destination, &ProgressRecorder::Callback, c.start, c.end), 1);
        EXPECT_EQ(recorder.values, c.expected) << c.name;
    }
}

// A gray source with no zero pixel, so that destination pixels the turn has not reached yet
// (zero in a new image) show apart from the turned ones.
std::unique_ptr<PRuda> NonZeroGray(int width, int height) {
    auto image = MakeImage(ruda::kGray8, width, height, 11);
    for (int y = 0; y < height; ++y) {
        // The value stays within 1 to 255: the remainder is at most 254, as at (27, 5), where 189
        // + 65 = 254 gives 255.
        for (int x = 0; x < width; ++x)
            image->SetPixel(x, y, 1 + (x * 7 + y * 13) % 255);
    }
    return image;
}

// Destination pixels that equal the complete turn, as a mask; the others must be zero.
std::vector<bool> Written(const Grid& partial, const Grid& complete) {
    std::vector<bool> written(partial.pixels.size());
    size_t neither = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        // A pixel not yet reached is zero and so differs from the complete turn only if the
        // complete one is non-zero there. Grids from a source with zeros would count such pixels
        // as written.
        written[i] = partial.pixels[i] == complete.pixels[i];
        // Catches pixels that hold a wrong value, which the mask alone would report as merely not
        // written.
        if (!written[i] && partial.pixels[i] != 0) ++neither;
    }
    EXPECT_EQ(neither, 0u) << "pixels neither turned nor left as created";
    return written;
}

// 300 x 600 turns into 600 x 300. The blocks go along block rows from the bottom: the first
// covers destination columns 0-255 and rows 44-299, the fourth starts the top rows 0-43.
TEST(Turns, QuarterTurnBlocksStartAtTheBottomLeftAndCancelKeepsTheResolution) {
    auto source = NonZeroGray(300, 600);
    // Two different values, so that an exchange of the resolutions would show.
    source->GetBIH()->biXPelsPerMeter = 100;
    source->GetBIH()->biYPelsPerMeter = 200;
    struct Block {
        int x0, x1, y0, y1;  // destination columns and rows, inclusive
    };
    // Listed in the order they are finished, the same for both directions. Width 600 splits into
    // 256, 256 and 88 columns; height 300 splits into 256 rows at the bottom and 44 at the top.
    const Block blocks[] = {{0, 255, 44, 299}, {256, 511, 44, 299}, {512, 599, 44, 299},
                            {0, 255, 0, 43},   {256, 511, 0, 43},   {512, 599, 0, 43}};
    for (const Turn& turn : kTurns) {
        // The half turn goes row by row, not by blocks, and has its own cancel test.
        if (turn.kind == Kind::kHalf) continue;
        PRuda complete;
        ASSERT_EQ(turn.function(source.get(), &complete, nullptr, 0, 0), 1);
        const Grid completeGrid = StoredGridOf(complete);
        // There are six blocks, so stopping after one to five leaves at least one untouched.
        for (int cancelAt = 1; cancelAt <= 5; ++cancelAt) {
            PRuda destination;
            ProgressRecorder recorder(cancelAt);
            ASSERT_EQ(
                turn.function(source.get(), &destination, &ProgressRecorder::Callback, 0, 1000), 0);
            // One opening report and one for each finished block: a stop at the second block
            // leaves 0, 166 and 333.
            EXPECT_EQ(recorder.values.size(), static_cast<size_t>(cancelAt + 1)) << "no Finish";
            // The exchange belongs to a completed turn, so a stopped one still carries the
            // source's own 100 and 200.
            EXPECT_EQ(destination.GetDpmX(), 100) << "not exchanged after a cancel";
            EXPECT_EQ(destination.GetDpmY(), 200);
            const auto written = Written(StoredGridOf(destination), completeGrid);
            for (int y = 0; y < 300; ++y) {
                for (int x = 0; x < 600; ++x) {
                    bool inDoneBlock = false;
                    for (int b = 0; b < cancelAt; ++b) {
                        const Block& k = blocks[b];
                        inDoneBlock |= x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
                    }
                    // Checked both ways: pixels of finished blocks must be turned, and the others
                    // must not have been touched.
                    ASSERT_EQ(written[static_cast<size_t>(y) * 600 + x], inDoneBlock)
                        << turn.name << ", cancel at " << cancelAt << ", pixel (" << x << ", " << y
                        << ")";
                }
            }
        }
    }
}

TEST(Turns, HalfTurnCancelledAtTheFirstRowStoresTheBottomRow) {
    auto source = NonZeroGray(13, 7);
    PRuda complete;
    ASSERT_EQ(RotateImage180(source.get(), &complete, nullptr, 0, 0), 1);
    PRuda destination;
    ProgressRecorder recorder(1);
    EXPECT_EQ(RotateImage180(source.get(), &destination, &ProgressRecorder::Callback, 0, 100), 0);
    // Seven rows over 0 to 100 give a step of 99 / 7, about 14.1, so the first row reports 14.
    EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 14}));
    const auto written = Written(StoredGridOf(destination), StoredGridOf(complete));
    // The grid is stored row by row from the top, so the last of the 7 rows covers indices 78 to
    // 90.
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], i >= 6 * 13) << i;
}

// With these arguments a destination keeps its pixels, unlike with an empty source, where it is
// emptied. The second pair of images, built from the same arguments, is the reference for that.
TEST(Turns, RefuseNullSourceNullDestinationAndTheSourceItself) {
    for (const Turn& turn : kTurns) {
        auto source = MakeImage(ruda::kPalette4, 5, 3, 4);
        auto before = MakeImage(ruda::kPalette4, 5, 3, 4);
        auto destination = MakeImage(ruda::kBgr24, 4, 4, 8);
        auto destinationBefore = MakeImage(ruda::kBgr24, 4, 4, 8);
        ProgressRecorder recorder;
        EXPECT_EQ(turn.function(nullptr, destination.get(), &ProgressRecorder::Callback, 0, 9), 0);
        EXPECT_EQ(turn.function(source.get(), nullptr, &ProgressRecorder::Callback, 0, 9), 0);
        EXPECT_EQ(turn.function(source.get(), source.get(), &ProgressRecorder::Callback, 0, 9), 0);
        EXPECT_TRUE(recorder.values.empty()) << turn.name;
        EXPECT_TRUE(testsupport::SamePixels(*before, *source)) << turn.name;
        EXPECT_TRUE(testsupport::SamePixels(*destinationBefore, *destination)) << turn.name;
    }
}

// A source that is present but can't be turned still costs the destination its old image, although
// the call returns 0 and reports no progress. A caller must not count on the earlier content after
// such a failure.
TEST(Turns, EmptySourceOrMemoryType8EmptiesTheDestination) {
    for (const Turn& turn : kTurns) {
        PRuda empty;
        // This source has pixels; the memory type, passed as the last argument, is what makes the
        // turn fail.
        auto locked = MakeImage(ruda::kBgr24, 5, 3, 4, 2835, 2835, 8);
        for (PRuda* source : {&empty, locked.get()}) {
            // Made anew for each source, since the call before has emptied the previous one and
            // the check would then prove nothing.
            auto destination = MakeImage(ruda::kBgr24, 4, 4, 8);
            ProgressRecorder recorder;
            EXPECT_EQ(turn.function(source, destination.get(), &ProgressRecorder::Callback, 0, 9),
                      0);
            EXPECT_NE(destination->IsEmpty(), 0) << turn.name;
            EXPECT_TRUE(recorder.values.empty()) << turn.name;
        }
    }
}

}  // namespace
