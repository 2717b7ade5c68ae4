#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/images.h"
#include "support/rescale_fixtures.h"
#include "support/rescale_reference.h"
#include "vivi.h"

namespace {

using rescaletest::Rows;
using rescaletest::WorkingRows;
using testsupport::MakeImage;
using testsupport::ProgressRecorder;
using testsupport::SamePixels;

std::unique_ptr<PRuda> FlatMask(int width, int height, uint8_t value) {
    auto mask = MakeImage(ruda::kGray8, width, height, 0);
    mask->Clear(value);
    return mask;
}

// The masked rescale worked out from its definition: masked pixels black, colour and the
// two-valued mask read through the tables, each colour divided by the unmasked share.
Rows ExpectedMasked(const PRuda& source, const PRuda& mask, int wn, int hn) {
    Rows colour = WorkingRows(source, 3);
    Rows flags = WorkingRows(mask, 1);
    for (size_t y = 0; y < colour.size(); ++y) {
        for (size_t x = 0; x < flags[y].size(); ++x) {
            if (x >= colour[y].size() / 3) break;
            const bool masked = flags[y][x] == 255;
            flags[y][x] = masked ? 255 : 0;
            for (int c = 0; c < 3 && masked; ++c)
                colour[y][3 * x + c] = 0;
        }
        flags[y].resize(colour[y].size() / 3);
    }
    flags.resize(colour.size());
    Rows out = rescaletest::ReadImage(colour, 3, wn, hn);
    const Rows share = rescaletest::ReadImage(flags, 1, wn, hn);
    for (int y = 0; y < hn; ++y) {
        for (int x = 0; x < wn; ++x) {
            const int64_t m = share[y][x];
            if (m == 0 || m == 255) continue;
            for (int c = 0; c < 3; ++c)
                out[y][3 * x + c] = out[y][3 * x + c] * 255 / (255 - m);
        }
    }
    return out;
}

TEST(Rescale24bit, TwoByOneWithTheLeftPixelMasked) {
    auto source = MakeImage(ruda::kBgr24, 2, 1, 0);
    source->SetPixel(0, 0, 0x405060);
    source->SetPixel(1, 0, 200 << 16 | 150 << 8 | 100);  // blue 100, green 150, red 200
    auto original = MakeImage(ruda::kBgr24, 2, 1, 0);
    original->CopyImage(source.get());
    auto mask = MakeImage(ruda::kGray8, 2, 1, 0);
    mask->SetPixel(0, 0, 255);
    mask->SetPixel(1, 0, 0);
    PRuda destination;
    ASSERT_EQ(Rescale24bit(source.get(), mask.get(), &destination, 1, 1, nullptr, 0, 0), 1);
    // colour (50, 75, 100) over the unmasked share 255 - 127: x 255 / 128
    EXPECT_EQ(testsupport::RunBytes(destination, 0), (std::vector<uint8_t>{99, 149, 199}));
    EXPECT_TRUE(SamePixels(*original, *source));
}

// Random masks (255 and other values) at shrinking, enlarging and mixed sizes: the result is
// the definition's, and neither source nor mask changes.
TEST(Rescale24bit, MatchesTheDefinitionAndLeavesTheSourceAlone) {
    struct Size {
        int ws, hs, wn, hn;
    };
    const Size sizes[] = {{9, 7, 4, 5}, {9, 7, 13, 11}, {5, 8, 12, 3}, {16, 2, 3, 9}, {1, 1, 3, 2}};
    std::mt19937 random(5);
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.ws << "x" << s.hs << " to " << s.wn << "x" << s.hn);
        auto source = MakeImage(ruda::kBgr24, s.ws, s.hs, 60 + s.ws);
        auto original = MakeImage(ruda::kBgr24, s.ws, s.hs, 60 + s.ws);
        auto mask =
            MakeImage(ruda::kGray8, s.ws + 2, s.hs + 1, 0);  // a larger mask is read at 0, 0
        for (int y = 0; y < s.hs + 1; ++y) {
            for (int x = 0; x < s.ws + 2; ++x) {
                mask->SetPixel(x, y, random() % 2 ? 255 : random() % 255);
            }
        }
        auto maskBefore = MakeImage(ruda::kGray8, s.ws + 2, s.hs + 1, 0);
        maskBefore->CopyImage(mask.get());
        PRuda destination;
        ASSERT_EQ(Rescale24bit(source.get(), mask.get(), &destination, s.wn, s.hn, nullptr, 0, 0),
                  1);
        EXPECT_EQ(destination.GetImageType(), ruda::kBgr24);
        EXPECT_EQ(WorkingRows(destination, 3), ExpectedMasked(*source, *mask, s.wn, s.hn));
        EXPECT_TRUE(SamePixels(*original, *source));
        EXPECT_TRUE(SamePixels(*maskBefore, *mask));
    }
}

// Flat masks: nothing masked (0, and 254, which counts as unmasked) gives the plain rescale;
// everything masked gives black. The source never changes.
TEST(Rescale24bit, FlatMasks) {
    struct Case {
        uint8_t value;
        bool black;
    };
    const Case cases[] = {{0, false}, {254, false}, {1, false}, {255, true}};
    for (const Case& c : cases) {
        for (auto [wn, hn] : {std::pair{4, 3}, std::pair{15, 12}}) {
            SCOPED_TRACE(testing::Message() << "mask " << int{c.value} << ", " << wn << "x" << hn);
            auto source = MakeImage(ruda::kBgr24, 8, 6, 70);
            auto original = MakeImage(ruda::kBgr24, 8, 6, 70);
            auto mask = FlatMask(8, 6, c.value);
            PRuda destination;
            ASSERT_EQ(Rescale24bit(source.get(), mask.get(), &destination, wn, hn, nullptr, 0, 0),
                      1);
            auto expected = MakeImage(ruda::kBgr24, wn, hn, 0);
            if (c.black) {
                expected->Clear(0);
            } else {
                ASSERT_NE(RescaleImage(source.get(), expected.get(), nullptr, 0, 0), 0);
            }
            EXPECT_TRUE(SamePixels(*expected, destination));
            EXPECT_TRUE(SamePixels(*original, *source));
        }
    }
}

// Without a mask, or at the source's own size, it is RescaleImage into a new 24-bit image, with
// RescaleImage's progress over the whole range.
TEST(Rescale24bit, PlainCases) {
    auto source = MakeImage(ruda::kBgr24, 8, 6, 71);
    auto original = MakeImage(ruda::kBgr24, 8, 6, 71);
    auto mask = FlatMask(8, 6, 255);

    PRuda plain;
    std::vector<int32_t> plainReports;
    {
        ProgressRecorder recorder;
        ASSERT_EQ(
            Rescale24bit(source.get(), nullptr, &plain, 5, 9, &ProgressRecorder::Callback, 0, 100),
            1);
        plainReports = recorder.values;
    }
    auto direct = MakeImage(ruda::kBgr24, 5, 9, 0);
    {
        ProgressRecorder recorder;
        ASSERT_NE(RescaleImage(source.get(), direct.get(), &ProgressRecorder::Callback, 0, 100), 0);
        EXPECT_EQ(plainReports, recorder.values);
    }
    EXPECT_TRUE(SamePixels(*direct, plain));

    PRuda same;
    {
        ProgressRecorder recorder;
        ASSERT_NE(Rescale24bit(source.get(), mask.get(), &same, 8, 6, &ProgressRecorder::Callback,
                               0, 100),
                  0);
        EXPECT_TRUE(recorder.values.empty());  // the store's copy reports nothing
    }
    EXPECT_TRUE(SamePixels(*original, same));  // the mask is not used
    EXPECT_TRUE(SamePixels(*original, *source));
}

// The destination is made afresh, whatever it held: type 1 at the new size, no palette,
// resolution 0 by 0, memory type 15; with a mask and without one.
TEST(Rescale24bit, MakesTheDestinationAfresh) {
    auto source = MakeImage(ruda::kBgr24, 8, 6, 77);
    auto mask = FlatMask(8, 6, 255);
    for (PRuda* m : {mask.get(), static_cast<PRuda*>(nullptr)}) {
        SCOPED_TRACE(m ? "with a mask" : "without a mask");
        auto destination = MakeImage(ruda::kPalette8, 20, 30, 78, 3780, 2835, 1);
        ASSERT_EQ(Rescale24bit(source.get(), m, destination.get(), 5, 9, nullptr, 0, 0), 1);
        EXPECT_EQ(destination->GetImageType(), ruda::kBgr24);
        EXPECT_EQ(destination->GetImageWidth(), 5);
        EXPECT_EQ(destination->GetImageHeight(), 9);
        EXPECT_EQ(destination->GetPaletteSize(), 0);
        EXPECT_EQ(destination->GetDpmX(), 0);
        EXPECT_EQ(destination->GetDpmY(), 0);
        EXPECT_EQ(destination->GetMemType(), ruda::kMemDefault);
    }
}

// A mask smaller than the source is read only when it repeats: its rows then wrap around, and
// the result is that of the mask tiled over the source.
TEST(Rescale24bit, RepeatedSmallMask) {
    auto source = MakeImage(ruda::kBgr24, 7, 5, 79);
    auto tile = MakeImage(ruda::kGray8, 3, 2, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            tile->SetPixel(x, y, (x + y) % 2 ? 255 : 40);
    }
    auto tiled = MakeImage(ruda::kGray8, 7, 5, 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            tiled->SetPixel(x, y, tile->GetPixel(x % 3, y % 2, nullptr));
    }
    PRuda expected;
    ASSERT_EQ(Rescale24bit(source.get(), tiled.get(), &expected, 4, 9, nullptr, 0, 0), 1);
    PRuda destination;
    EXPECT_EQ(Rescale24bit(source.get(), tile.get(), &destination, 4, 9, nullptr, 0, 0), 0);
    tile->EnableRepeat(1);
    ASSERT_EQ(Rescale24bit(source.get(), tile.get(), &destination, 4, 9, nullptr, 0, 0), 1);
    EXPECT_TRUE(SamePixels(expected, destination));
}

TEST(Rescale24bit, RefusesBadArgumentsTouchingNothing) {
    auto source = MakeImage(ruda::kBgr24, 6, 4, 72);
    auto gray = MakeImage(ruda::kGray8, 6, 4, 73);
    auto small = FlatMask(5, 4, 255);
    auto destination = MakeImage(ruda::kPalette8, 3, 3, 74);
    auto untouched = MakeImage(ruda::kPalette8, 3, 3, 74);
    PRuda empty;
    ProgressRecorder recorder;
    auto* callback = &ProgressRecorder::Callback;
    PRuda* d = destination.get();
    EXPECT_EQ(Rescale24bit(nullptr, nullptr, d, 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), nullptr, d, 0, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), nullptr, d, 3, -1, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(&empty, nullptr, d, 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(gray.get(), nullptr, d, 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), small.get(), d, 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), nullptr, nullptr, 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), gray.get(), source.get(), 3, 3, callback, 0, 100), 0);
    EXPECT_EQ(Rescale24bit(source.get(), gray.get(), gray.get(), 3, 3, callback, 0, 100), 0);
    EXPECT_TRUE(SamePixels(*untouched, *destination));
    EXPECT_TRUE(SamePixels(*MakeImage(ruda::kBgr24, 6, 4, 72), *source));
    EXPECT_TRUE(SamePixels(*MakeImage(ruda::kGray8, 6, 4, 73), *gray));
    EXPECT_TRUE(recorder.values.empty());
}

// The range is split at mid = 50: the first pass (10 source rows) reports below 50, the second
// opens with 50 and rises (8 result rows), Finish reports 100. A cancel in the first pass leaves
// the source as it was.
TEST(Rescale24bit, ProgressInTwoHalves) {
    auto source = MakeImage(ruda::kBgr24, 7, 10, 75);
    auto mask = MakeImage(ruda::kGray8, 7, 10, 76);
    PRuda destination;
    {
        ProgressRecorder recorder;
        ASSERT_EQ(Rescale24bit(source.get(), mask.get(), &destination, 5, 8,
                               &ProgressRecorder::Callback, 0, 100),
                  1);
        // first half: step 4.9 per source row; second: step 49 / 8 per result row
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0,  4,  9,  14, 19, 24, 29, 34, 39, 44, 49,
                                                         50, 56, 62, 68, 74, 80, 86, 92, 99, 100}));
        for (size_t i = 0; i < recorder.values.size(); ++i) {
            EXPECT_EQ(recorder.starts[i], 0);
            EXPECT_EQ(recorder.ends[i], 100);
        }
    }
    auto original = MakeImage(ruda::kBgr24, 7, 10, 75);
    auto all = FlatMask(7, 10, 255);
    {
        ProgressRecorder cancel(2);
        EXPECT_EQ(Rescale24bit(source.get(), all.get(), &destination, 5, 8,
                               &ProgressRecorder::Callback, 0, 100),
                  0);
        EXPECT_EQ(cancel.values, (std::vector<int32_t>{0, 4, 9}));
        EXPECT_TRUE(SamePixels(*original, *source));
    }
    // The report that opens the second half (50, the 11th after Begin) cannot cancel; the first
    // one after a result row can, and then there is no Finish.
    {
        ProgressRecorder opening(11);
        EXPECT_EQ(Rescale24bit(source.get(), mask.get(), &destination, 5, 8,
                               &ProgressRecorder::Callback, 0, 100),
                  1);
        EXPECT_EQ(opening.values.back(), 100);
    }
    {
        ProgressRecorder second(12);
        EXPECT_EQ(Rescale24bit(source.get(), mask.get(), &destination, 5, 8,
                               &ProgressRecorder::Callback, 0, 100),
                  0);
        EXPECT_EQ(second.values.size(), 13u);
        EXPECT_EQ(second.values.back(), 56);
    }
}

}  // namespace
