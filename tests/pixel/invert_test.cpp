#include <gtest/gtest.h>

#include <vector>

#include "support/images.h"
#include "vivi.h"

namespace {

using testsupport::MakeImage;
using testsupport::PaletteOf;
using testsupport::ProgressRecorder;
using testsupport::RunBytes;
using testsupport::SamePalette;

// The stored bytes of a run after inversion by value: every bit complemented except the unused
// top bit of 15-bit pixels and the high byte of 32-bit pixels.
std::vector<uint8_t> Inverted(int type, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (type == ruda::kRgb555 && i % 2 == 1) {
            bytes[i] ^= 0x7F;  // high byte of a little-endian 5-5-5 word
        } else if ((type == ruda::kBgrx32 || type == ruda::kBgra32) && i % 4 == 3) {
            // the fourth byte stays
        } else {
            bytes[i] ^= 0xFF;
        }
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> AllRuns(const PRuda& image) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < image.GetImageHeight(); ++y)
        rows.push_back(RunBytes(image, y));
    return rows;
}

TEST(Invert, PixelPathComplementsEveryTypeByItsMask) {
    for (int type : testsupport::kAllTypes) {
        // odd widths: packed 1- and 4-bit rows end inside a byte, and rows carry padding
        auto image = MakeImage(type, 13, 5, 100 + type);
        const auto before = AllRuns(*image);
        const auto palette = PaletteOf(*image);
        ProgressRecorder recorder;
        ASSERT_EQ(Invert(image.get(), 1, &ProgressRecorder::Callback, 0, 100), 1) << type;
        for (int y = 0; y < 5; ++y) {
            auto expected = Inverted(type, before[y]);
            if (image->GetBitCount() < 8) {
                // bits past the last pixel are not part of the run
                const int used = (13 * image->GetBitCount()) % 8;
                if (used) expected.back() &= static_cast<uint8_t>(0xFF << (8 - used));
            }
            EXPECT_EQ(RunBytes(*image, y), expected) << "type " << type << ", row " << y;
        }
        EXPECT_TRUE(SamePalette(PaletteOf(*image), palette)) << type;
        // Begin, one report per row (range wider than the rows), Finish
        EXPECT_EQ(recorder.values, (std::vector<int32_t>{0, 19, 39, 59, 79, 99, 100})) << type;
    }
}

TEST(Invert, KnownPixelValues) {
    struct Case {
        int type;
        uint64_t value, expected;
    };
    const Case cases[] = {
        {7, 0x80102030, 0x80EFDFCF},   // bytes 30 20 10 80 become CF DF EF 80
        {10, 0x80102030, 0x80EFDFCF},  // alpha kept
        {4, 0x8000, 0xFFFF},           // bit 15 alone set: everything else set
        {4, 0x7FFF, 0x0000},
        {6, 0x1234, 0xFFFF - 0x1234},
        {9, 0x1234, 0xFFFF - 0x1234},
        {1, 0x102030, 0xEFDFCF},
        {5, 200, 55},
    };
    for (const Case& c : cases) {
        PRuda image;
        ASSERT_TRUE(image.CreateImage(c.type, 3, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        image.Clear(c.value);
        ASSERT_EQ(Invert(&image, 0, nullptr, 0, 0), 1);
        EXPECT_EQ(image.GetPixel(2, 1, nullptr), c.expected) << "type " << c.type;
    }
}

TEST(Invert, PaletteImagesInvertThePaletteAlone) {
    for (int type : {ruda::kBilevel, ruda::kPalette4, ruda::kPalette8}) {
        auto image = MakeImage(type, 9, 4, type);
        const auto before = AllRuns(*image);
        auto expected = PaletteOf(*image);
        for (auto& entry : expected) {
            entry.rgbBlue = static_cast<BYTE>(255 - entry.rgbBlue);
            entry.rgbGreen = static_cast<BYTE>(255 - entry.rgbGreen);
            entry.rgbRed = static_cast<BYTE>(255 - entry.rgbRed);
        }
        ProgressRecorder recorder;
        ASSERT_EQ(Invert(image.get(), 0, &ProgressRecorder::Callback, 0, 100), 1);
        EXPECT_EQ(AllRuns(*image), before) << type;
        EXPECT_TRUE(SamePalette(PaletteOf(*image), expected)) << type;
        EXPECT_TRUE(recorder.values.empty()) << "no progress through the palette";
    }
}

TEST(Invert, GrayHasNoPaletteSoItsPixelsInvert) {
    auto image = MakeImage(ruda::kGray8, 4, 3, 1);
    const auto before = AllRuns(*image);
    ASSERT_EQ(Invert(image.get(), 0, nullptr, 0, 0), 1);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(RunBytes(*image, y), Inverted(5, before[y]));
}

TEST(Invert, TwiceIsTheIdentity) {
    for (int type : testsupport::kAllTypes) {
        auto image = MakeImage(type, 11, 3, 7 * type);
        auto copy = MakeImage(type, 11, 3, 7 * type);
        ASSERT_EQ(Invert(image.get(), 1, nullptr, 0, 0), 1);
        ASSERT_EQ(Invert(image.get(), 1, nullptr, 0, 0), 1);
        EXPECT_TRUE(testsupport::SamePixels(*copy, *image)) << type;
    }
}

TEST(Invert, CancelAfterFirstRowLeavesTheRest) {
    auto image = MakeImage(ruda::kBgr24, 6, 4, 3);
    const auto before = AllRuns(*image);
    ProgressRecorder recorder(1);  // cancel at the first report after Begin
    EXPECT_EQ(Invert(image.get(), 1, &ProgressRecorder::Callback, 0, 1000), 0);
    EXPECT_EQ(RunBytes(*image, 0), Inverted(1, before[0]));
    for (int y = 1; y < 4; ++y)
        EXPECT_EQ(RunBytes(*image, y), before[y]) << y;
    EXPECT_EQ(recorder.values.size(), 2u) << "Begin and the cancelling report, no Finish";
}

// Cancellation takes effect at the first report that answers nonzero, which may come several
// rows after Begin when the range is narrower than the rows: every row up to and including the
// one just reported is inverted, the rest are not.
TEST(Invert, CancelKeepsTheRowsUpToTheCancellingReport) {
    struct Case {
        int32_t end;
        int cancelAt;  // the report after Begin that cancels
        int rowsInverted;
        std::vector<int32_t> reports;
    };
    const Case cases[] = {
        {1000, 2, 2, {0, 166, 333}},  // a report after every row: the second cancels
        {4, 1, 3, {0, 1}},            // step 0.5: the third row makes the first report
        {5, 2, 4, {0, 1, 2}},         // step 2/3: reports after the second and fourth rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.end << ", cancel at " << c.cancelAt);
        auto image = MakeImage(ruda::kGray8, 5, 6, 9);
        const auto before = AllRuns(*image);
        ProgressRecorder recorder(c.cancelAt);
        EXPECT_EQ(Invert(image.get(), 1, &ProgressRecorder::Callback, 0, c.end), 0);
        for (int y = 0; y < 6; ++y) {
            EXPECT_EQ(RunBytes(*image, y), y < c.rowsInverted ? Inverted(5, before[y]) : before[y])
                << "row " << y;
        }
        EXPECT_EQ(recorder.values, c.reports) << "no Finish after a cancel";
    }
}

// Only Advance can cancel: a callback that answers nonzero to Begin and to Finish is ignored.
int32_t VIVI_CALL RefuseFirstAndLast(int32_t start, int32_t end, int32_t current) {
    return current == start || current == end ? 1 : 0;
}

TEST(Invert, BeginAndFinishAnswersAreIgnored) {
    auto image = MakeImage(ruda::kBgr24, 4, 3, 5);
    const auto before = AllRuns(*image);
    EXPECT_EQ(Invert(image.get(), 1, &RefuseFirstAndLast, 0, 100), 1);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(RunBytes(*image, y), Inverted(1, before[y])) << y;
}

TEST(Invert, RefusesNullAndEmptyImages) {
    ProgressRecorder recorder;
    EXPECT_EQ(Invert(nullptr, 1, &ProgressRecorder::Callback, 0, 100), 0);
    PRuda empty;
    EXPECT_EQ(Invert(&empty, 1, &ProgressRecorder::Callback, 0, 100), 0);
    EXPECT_TRUE(recorder.values.empty());
}

}  // namespace
