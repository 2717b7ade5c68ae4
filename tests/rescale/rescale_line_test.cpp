/*
 * Checks PRuda::GetRescaleLine, which resamples one image row to a new width. In most tests Build
 * makes the step, first and second tables for a pair of widths, Fetch runs the call with them, and
 * the bytes are compared with what rescaletest::ReadLine computes from the same row. The reference
 * starts from WorkingRows where the row is converted first, and from StoredSamples where it is
 * resampled at its stored depth. With null tables the call takes nearest columns instead, and that
 * result is compared with an image built pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/images.h"
#include "support/rescale_fixtures.h"
#include "support/rescale_reference.h"
#include "vivi.h"

namespace {

using rescaletest::AxisTables;
using rescaletest::Build;
using rescaletest::Rows;
using rescaletest::StoredSamples;
using rescaletest::WorkingRows;
using testsupport::MakeImage;

// bytesPerPixel is the size of a pixel in the working row and does not follow from dstBitCount:
// callers pass 1 for 8 bits, 3 for 24 and also for 16, and 6 for both 32 and 48. A wrong value
// makes the tail check fail or hides an overrun.
std::vector<uint8_t> Fetch(const PRuda& image, int y, const AxisTables& t, int dstBitCount,
                           int bytesPerPixel) {
    // Eight spare bytes hold a marker, so a write just past the last pixel shows up below.
    std::vector<uint8_t> row(static_cast<size_t>(t.d) * bytesPerPixel + 8, 0xEE);
    EXPECT_EQ(image.GetRescaleLine(t.d, y, row.data(), t.step.data(), t.first.data(),
                                   t.second.data(), dstBitCount),
              1);
    // nothing written past the working row
    for (size_t i = static_cast<size_t>(t.d) * bytesPerPixel; i < row.size(); ++i) {
        EXPECT_EQ(row[i], 0xEE) << "byte " << i;
    }
    // The marker bytes are cut off so that callers can compare the whole vector.
    row.resize(static_cast<size_t>(t.d) * bytesPerPixel);
    return row;
}

// EXPECT_EQ on vectors needs equal element types, and the reference rows hold int64_t.
std::vector<int64_t> Widen(const std::vector<uint8_t>& bytes) {
    return std::vector<int64_t>(bytes.begin(), bytes.end());
}

// Gray and blue-green-red working rows, from sources of several types, follow the reading rules
// along the row at every width; the store's conversion comes first.
TEST(GetRescaleLine, FollowsTheReadingRules) {
    // channels serves twice: as the samples per pixel for the reference and as the bytes per pixel
    // for Fetch. That works here because each sample of an 8-bit or 24-bit working row is one
    // byte.
    struct Case {
        int type, dstBitCount, channels;
    };
    const Case cases[] = {{5, 8, 1},  {0, 8, 1},  {1, 24, 3}, {3, 24, 3},
                          {4, 24, 3}, {7, 24, 3}, {9, 24, 3}, {8, 24, 3}};
    // Covers single pixels, equal widths, shrinking and enlarging, with 2 to 12 exactly six times
    // and 1 to 9 and 2 to 20 above it.
    const int widths[][2] = {{1, 1},  {1, 9},  {9, 1},   {10, 3},   {3, 10},   {4, 6},
                             {2, 20}, {2, 12}, {17, 17}, {600, 77}, {77, 600}, {6000, 2000}};
    for (const Case& c : cases) {
        for (const auto& w : widths) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << w[0] << " to " << w[1]);
            // Two rows are made and row 1 is read, so a call that ignored y would be caught.
            auto image = MakeImage(c.type, w[0], 2, 5 + w[0]);
            const AxisTables t = Build(w[0], w[1]);
            const Rows source = WorkingRows(*image, c.channels);
            EXPECT_EQ(Widen(Fetch(*image, 1, t, c.dstBitCount, c.channels)),
                      rescaletest::ReadLine(t, source[1], c.channels));
        }
    }
}

// Six-byte working rows. 32-bit types carry their fourth byte (alpha for type 10) in byte 3 and
// zeros in bytes 4 and 5; 48-bit rows are resampled as whole 16-bit samples, rounded up, and
// then split into high bytes (0-2) and low bytes (3-5).
TEST(GetRescaleLine, SixByteRows) {
    const int widths[][2] = {{7, 7}, {10, 3}, {3, 10}, {2, 20}, {301, 40}};
    for (const auto& w : widths) {
        const AxisTables t = Build(w[0], w[1]);
        for (int type : {ruda::kBgrx32, ruda::kBgra32}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << w[0] << " to " << w[1]);
            auto image = MakeImage(type, w[0], 1, 9);
            // The reference packs four samples per pixel while the working row has a stride of
            // six, hence the indices 4 * x + c and 6 * x + c below.
            const auto expected = rescaletest::ReadLine(t, StoredSamples(*image)[0], 4);
            const auto row = Fetch(*image, 0, t, 32, 6);
            for (int x = 0; x < w[1]; ++x) {
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(row[6 * x + c], expected[4 * x + c]) << x;
                EXPECT_EQ(row[6 * x + 4], 0);
                EXPECT_EQ(row[6 * x + 5], 0);
            }
        }
        SCOPED_TRACE(testing::Message() << "type 8, " << w[0] << " to " << w[1]);
        auto image = MakeImage(ruda::kBgr48, w[0], 1, 10);
        const auto expected = rescaletest::ReadLine(t, StoredSamples(*image)[0], 3, true);
        const auto row = Fetch(*image, 0, t, 48, 6);
        for (int x = 0; x < w[1]; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Joins the split sample again: 0x1234 in channel 0 of pixel 0 is expected as 0x12
                // in byte 0 and 0x34 in byte 3.
                EXPECT_EQ(row[6 * x + c] << 8 | row[6 * x + 3 + c], expected[3 * x + c]) << x;
            }
        }
    }
}

// Sixteen-bit gray into a sixteen-bit destination: the 16-bit result v of the row, rounded up,
// is given as the byte (v + 256) / 257. Rows so wide that the sums need more than 32 bits
// included.
TEST(GetRescaleLine, SixteenBitGrayRoundsUpToAByte) {
    // With weights totalling 70000, a full-scale sum reaches 70000 x 65535 = 4587450000, above the
    // 32-bit limit of 4294967295.
    const int widths[][2] = {{10, 3}, {3, 10}, {70000, 5}, {3, 70000}};
    for (const auto& w : widths) {
        SCOPED_TRACE(testing::Message() << w[0] << " to " << w[1]);
        auto image = MakeImage(ruda::kGray16, w[0], 1, 11);
        const AxisTables t = Build(w[0], w[1]);
        const auto rounded = rescaletest::ReadLine(t, StoredSamples(*image)[0], 1, true);
        const auto row = Fetch(*image, 0, t, 16, 3);
        for (int x = 0; x < w[1]; ++x) {
            // Any remainder goes up: 257 gives 513 / 257 = 1, 258 gives 514 / 257 = 2, and 65535
            // still gives 255.
            const int expected = static_cast<int>((rounded[x] + 256) / 257);
            // ASSERT stops at the first wrong pixel; EXPECT could report each of 70000.
            ASSERT_EQ(row[3 * x], expected) << x;
            ASSERT_EQ(row[3 * x + 1], expected) << x;
            ASSERT_EQ(row[3 * x + 2], expected) << x;
        }
    }
    // The same wide sums for three interleaved channels, where both bytes of the result are
    // checked.
    auto wide = MakeImage(ruda::kBgr48, 70000, 1, 12);
    const AxisTables t = Build(70000, 7);
    const auto expected = rescaletest::ReadLine(t, StoredSamples(*wide)[0], 3, true);
    const auto row = Fetch(*wide, 0, t, 48, 6);
    for (int x = 0; x < 7; ++x) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(row[6 * x + c] << 8 | row[6 * x + 3 + c], expected[3 * x + c]) << x;
        }
    }
}

// Without tables: Wd pixels in the stored format by nearest columns, packed formats included;
// a 24-bit destination gets blue, green, red.
TEST(GetRescaleLine, NearestColumnsWithoutTables) {
    struct Case {
        int type, ws, wd, dstBitCount;
    };
    const Case cases[] = {{0, 13, 21, 1}, {0, 21, 5, 1}, {2, 5, 3, 4},  {2, 3, 9, 4},
                          {3, 7, 4, 8},   {1, 4, 9, 24}, {3, 9, 4, 24}, {8, 5, 3, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.ws << " to " << c.wd);
        auto image = MakeImage(c.type, c.ws, 1, 13);
        auto expected = MakeImage(c.dstBitCount == 24 ? 1 : c.type, c.wd, 1, 0);
        for (int j = 0; j < c.wd; ++j) {
            // Rounds to the nearest column and keeps both ends: 5 columns to 3 gives (1 + 4j) / 2,
            // that is 0, 2, 4. A width of 1 is handled apart because the divisor would be zero.
            const int x = c.wd == 1 ? 0 : ((c.wd - 1) / 2 + j * (c.ws - 1)) / (c.wd - 1);
            if (c.dstBitCount == 24) {
                expected->SetPixel(j, 0, image->GetPixelBGR(x, 0));
            } else {
                // The pixel is moved in its stored format, so palette indices stay indices and no
                // packing is done by hand. Eight bytes are enough for the largest pixel used here,
                // which has 48 bits.
                std::vector<uint8_t> pixel(8);
                image->GetHorLine(x, x, 0, pixel.data());
                expected->PutHorLine(j, j, 0, pixel.data());
            }
        }
        std::vector<uint8_t> row(expected->GetHorLineSize(0, c.wd - 1));
        ASSERT_EQ(
            image->GetRescaleLine(c.wd, 0, row.data(), nullptr, nullptr, nullptr, c.dstBitCount),
            1);
        EXPECT_EQ(row, testsupport::RunBytes(*expected, 0));
    }
}

// Each call spoils one thing in an otherwise usable request. Row 3 is the first past the end of a
// three-row image.
TEST(GetRescaleLine, RefusesBadArguments) {
    auto image = MakeImage(ruda::kBgr24, 6, 3, 14);
    const AxisTables t = Build(6, 4);
    std::vector<uint8_t> row(64);
    const int32_t* s = t.step.data();
    const int32_t* f = t.first.data();
    const int32_t* g = t.second.data();
    EXPECT_EQ(image->GetRescaleLine(4, 3, row.data(), s, f, g, 24), 0);
    EXPECT_EQ(image->GetRescaleLine(4, -1, row.data(), s, f, g, 24), 0);
    EXPECT_EQ(image->GetRescaleLine(4, 0, nullptr, s, f, g, 24), 0);
    EXPECT_EQ(image->GetRescaleLine(0, 0, row.data(), s, f, g, 24), 0);
    // The tables come all together or not at all: one missing table is refused, whereas three null
    // ones select nearest columns.
    EXPECT_EQ(image->GetRescaleLine(4, 0, row.data(), s, nullptr, g, 24), 0);
    // Without tables a 24-bit image is not converted to 8 bits, so this depth is refused.
    EXPECT_EQ(image->GetRescaleLine(4, 0, row.data(), nullptr, nullptr, nullptr, 8), 0);
    PRuda empty;
    EXPECT_EQ(empty.GetRescaleLine(4, 0, row.data(), s, f, g, 24), 0);
}

}  // namespace
