// Rows and runs of every image type: whole rows, runs at odd positions (packed 1- and 4-bit
// runs that start and end inside a byte), reversed runs and columns against per-pixel reads,
// and the refusal of rows and runs outside the image.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/images.h"

namespace {

using testsupport::kAllTypes;
using testsupport::MakeImage;

// Stored values of pixels x0..x1 of row y, one GetPixel each (the reference for the run forms).
std::vector<uint32_t> PixelValuesOfRun(const PRuda& image, int x0, int x1, int y) {
    // Both ends are included, so the result has x1 - x0 + 1 values.
    std::vector<uint32_t> values;
    for (int x = x0; x <= x1; ++x)
        values.push_back(image.GetPixel(x, y, nullptr));
    return values;
}

// Decodes n packed pixels of an image's format from a buffer, through a scratch image of the
// same type (one row of n pixels written with the run form, read back per pixel).
std::vector<uint32_t> Decode(int type, const std::vector<uint8_t>& bytes, int n) {
    // Reading goes through PutHorLine, so a layout mistake shared by GetHorLine and PutHorLine
    // would cancel out here; RunBytesArePacked pins the byte layout on its own. EXPECT is used
    // because ASSERT can only return from a void function.
    PRuda scratch;
    EXPECT_TRUE(scratch.CreateImage(type, n, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    EXPECT_TRUE(scratch.PutHorLine(0, n - 1, 0, bytes.data()));
    return PixelValuesOfRun(scratch, 0, n - 1, 0);
}

TEST(Rows, WholeRowsRoundTripEveryType) {
    for (int type : kAllTypes) {
        auto source = MakeImage(type, 13, 7, 11 + type);
        PRuda copy;
        ASSERT_TRUE(copy.CreateImage(type, 13, 7, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        std::vector<uint8_t> row(source->GetLineBytes());
        for (int y = 0; y < 7; ++y) {
            // The form without x0 and x1 moves a whole row, so the buffer is sized by GetLineBytes
            // rather than by a run.
            ASSERT_TRUE(source->GetHorLine(y, row.data()));
            ASSERT_TRUE(copy.PutHorLine(y, row.data()));
        }
        EXPECT_TRUE(testsupport::SamePixels(*source, copy)) << "type " << type;
    }
}

TEST(Rows, RunsAtOddPositionsMatchPixels) {
    struct Run {
        int x0, x1;
    };
    // At one bit a pixel, 3..10 starts inside byte 0 and ends inside byte 1, yet its 8 pixels pack
    // into a single byte. At four bits, 1..16 starts in a low nibble and ends in a high one. The
    // single pixels and 0..18 cover the row's two ends.
    const Run runs[] = {{0, 0}, {1, 1}, {3, 10}, {1, 16}, {5, 18}, {0, 18}, {7, 8}, {18, 18}};
    for (int type : kAllTypes) {
        auto image = MakeImage(type, 19, 4, 31 * type + 1);
        for (const Run& r : runs) {
            const int n = r.x1 - r.x0 + 1;
            std::vector<uint8_t> bytes(image->GetHorLineSize(r.x0, r.x1) + 4, 0xA5);
            ASSERT_TRUE(image->GetHorLine(r.x0, r.x1, 2, bytes.data()));
            // The buffer has four extra bytes set to 0xA5; the first one after the run must still
            // hold that value.
            EXPECT_EQ(bytes[image->GetHorLineSize(r.x0, r.x1)], 0xA5) << "wrote past the run";
            EXPECT_EQ(Decode(type, bytes, n), PixelValuesOfRun(*image, r.x0, r.x1, 2))
                << "type " << type << " run " << r.x0 << ".." << r.x1;

            // Writing the run elsewhere changes exactly those pixels.
            auto target = MakeImage(type, 19, 4, 999);
            // The whole row is read before and after the write, so pixels on both sides of the run
            // that share a byte with it are checked too.
            const auto before = PixelValuesOfRun(*target, 0, 18, 1);
            ASSERT_TRUE(target->PutHorLine(r.x0, r.x1, 1, bytes.data()));
            const auto after = PixelValuesOfRun(*target, 0, 18, 1);
            const auto run = PixelValuesOfRun(*image, r.x0, r.x1, 2);
            for (int x = 0; x < 19; ++x) {
                const uint32_t expected = x >= r.x0 && x <= r.x1 ? run[x - r.x0] : before[x];
                EXPECT_EQ(after[x], expected) << "type " << type << " x " << x;
            }
            // A new image with the same type, size and seed stands for the target as it was before
            // the write.
            EXPECT_EQ(PixelValuesOfRun(*target, 0, 18, 0),
                      PixelValuesOfRun(*MakeImage(type, 19, 4, 999), 0, 18, 0))
                << "other rows untouched";
        }
    }
}

TEST(Rows, RunBytesArePacked) {
    PRuda bilevel;
    ASSERT_TRUE(
        bilevel.CreateImage(ruda::kBilevel, 20, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    for (int x : {1, 2, 9, 10, 11})
        bilevel.SetPixel(x, 0, 1);
    // Starting from 0xFF proves that the bits after the run are cleared. Eleven pixels use 11 of
    // 16 bits, so the last five must become 0.
    uint8_t bytes[2] = {0xFF, 0xFF};
    ASSERT_TRUE(bilevel.GetHorLine(1, 11, 0, bytes));
    // pixels 1..11 = 1 1 0 0 0 0 0 0 1 1 1, then five clean bits
    EXPECT_EQ(bytes[0], 0xC0);
    EXPECT_EQ(bytes[1], 0xE0);

    PRuda nibbles;
    ASSERT_TRUE(
        nibbles.CreateImage(ruda::kPalette4, 5, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
    for (int x = 0; x < 5; ++x)
        nibbles.SetPixel(x, 0, x + 1);
    uint8_t run[2] = {0xFF, 0xFF};
    // The pixels hold 1 to 5, so 1..3 are the values 2, 3 and 4. They start in a low nibble and
    // must move up to the high one, giving 0x23 and then 0x40 with a cleared low nibble.
    ASSERT_TRUE(nibbles.GetHorLine(1, 3, 0, run));
    EXPECT_EQ(run[0], 0x23);
    EXPECT_EQ(run[1], 0x40);
}

TEST(Rows, RowsAndRunsOutsideAreRefusedUntouched) {
    for (int type : kAllTypes) {
        auto image = MakeImage(type, 9, 3, 5);
        const auto before = testsupport::HexDump(*image);
        std::vector<uint8_t> buffer(64, 0x5A);
        const std::vector<uint8_t> untouched = buffer;
        // The image is 9 x 3 and ends are inclusive, so column 8 and row 2 are the last valid
        // ones. The calls try each side of the range and a run whose start lies after its end.
        EXPECT_EQ(image->GetHorLine(-1, buffer.data()), 0);
        EXPECT_EQ(image->GetHorLine(3, buffer.data()), 0);
        EXPECT_EQ(image->GetHorLine(-1, 4, 0, buffer.data()), 0);
        EXPECT_EQ(image->GetHorLine(2, 9, 0, buffer.data()), 0);
        EXPECT_EQ(image->GetHorLine(5, 4, 0, buffer.data()), 0);
        EXPECT_EQ(image->GetHorLine(0, 4, 3, buffer.data()), 0);
        EXPECT_EQ(image->Get24bitHorLine(0, 9, 0, buffer.data()), 0);
        EXPECT_EQ(image->GetRevHorLine(0, 9, 0, buffer.data(), buffer.data()), 0);
        // Checked between the reads and the writes: the refused reads must not have stored
        // anything in the buffer.
        EXPECT_EQ(buffer, untouched) << "type " << type;
        EXPECT_EQ(image->PutHorLine(3, buffer.data()), 0);
        EXPECT_EQ(image->PutHorLine(-2, 3, 1, buffer.data()), 0);
        EXPECT_EQ(image->PutHorLine(0, 9, 1, buffer.data()), 0);
        EXPECT_EQ(image->PutGrayHorLine(0, 9, 1, buffer.data()), 0);
        EXPECT_EQ(image->Put24bitHorLine(-1, 2, 1, buffer.data()), 0);
        // The arguments are column, first row, last row and buffer. Here the column is outside;
        // the next two calls have a last row outside and a first row after the last.
        EXPECT_EQ(image->PutVerLine(9, 0, 2, buffer.data()), 0);
        EXPECT_EQ(image->PutVerLine(0, 1, 3, buffer.data()), 0);
        EXPECT_EQ(image->PutVerLine(0, 2, 1, buffer.data()), 0);
        EXPECT_EQ(image->SetPixel(9, 0, 1), 0);
        EXPECT_EQ(image->SetPixel(0, -1, 1), 0);
        // Outside the image the result is 0, which is also a valid pixel value, so it cannot serve
        // as an error signal.
        EXPECT_EQ(image->GetPixel(0, 3, nullptr), 0u);
        EXPECT_EQ(testsupport::HexDump(*image), before) << "type " << type;
    }
}

TEST(Rows, ReversedRunsAndColumnsMatchPixels) {
    for (int type : kAllTypes) {
        auto image = MakeImage(type, 21, 6, 7 + type);
        for (int x0 : {0, 1, 3}) {
            // The ends fall on even and odd columns, and the last reaches the right edge. With x1
            // equal to x0 the run is one pixel and reversing it changes nothing.
            for (int x1 : {x0, 12, 19, 20}) {
                std::vector<uint8_t> reversed(image->GetHorLineSize(x0, x1));
                // The call needs a separate work buffer, given here as a full row whatever the
                // length of the run.
                std::vector<uint8_t> work(image->GetLineBytes());
                ASSERT_TRUE(image->GetRevHorLine(x0, x1, 4, reversed.data(), work.data()));
                std::vector<uint32_t> expected;
                // The first pixel in the buffer is x1: for 1..12 the order is 12, 11 and so on
                // down to 1.
                for (int x = x1; x >= x0; --x)
                    expected.push_back(image->GetPixel(x, 4, nullptr));
                EXPECT_EQ(Decode(type, reversed, x1 - x0 + 1), expected)
                    << "type " << type << " run " << x0 << ".." << x1;
            }
        }
        // Columns from a run: pixel j of the buffer lands in row y0 + j, in even and odd
        // columns (the two nibbles of a 4-bit byte), nothing else changes.
        std::vector<uint8_t> run(image->GetHorLineSize(2, 18));
        // Pixels 2..18 are 17 values, exactly as many as rows 1..17 of the target column.
        ASSERT_TRUE(image->GetHorLine(2, 18, 1, run.data()));
        for (int x : {0, 1, 2, 3}) {
            auto target = MakeImage(type, 4, 21, 3);
            const auto original = MakeImage(type, 4, 21, 3);
            ASSERT_TRUE(target->PutVerLine(x, 1, 17, run.data()));
            for (int y = 0; y < 21; ++y) {
                for (int c = 0; c < 4; ++c) {
                    const bool written = c == x && y >= 1 && y <= 17;
                    const PRuda& from = written ? *image : *original;
                    // Row y of the written column takes image pixel (2 + y - 1, 1), so row 1 gets
                    // pixel 2 and row 17 gets pixel 18. Every other position is compared with the
                    // unwritten twin.
                    EXPECT_EQ(target->GetPixel(c, y, nullptr),
                              from.GetPixel(written ? 2 + y - 1 : c, written ? 1 : y, nullptr))
                        << "type " << type << " column " << x << " at " << c << ", " << y;
                }
            }
        }
    }
}

}  // namespace
