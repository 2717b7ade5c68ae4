/*
 * Exercises two operations across pixel depths: copying a rectangle between images, and blending a
 * run of pixels into a row under one mask byte per pixel. Images come from MakeImage with a seed,
 * and equal arguments are relied on to give equal pixels, so a second call or a Copy serves as the
 * picture before the operation. The checks cover the pixels that must stay as well as those that
 * change. A call that cannot work is expected to return 0 and leave the image alone, while a copy
 * clipped down to nothing still returns 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ruda/ruda.h"
#include "support/images.h"

namespace {

using testsupport::Copy;
using testsupport::Landed;
using testsupport::Landing;
using testsupport::MakeImage;
using testsupport::PixelBytes;
using testsupport::SamePixels;

// Pixel i of a run packed from the first bit, as PixelBytes gives it.
std::vector<uint8_t> RunPixel(const std::vector<uint8_t>& run, int i, int bits) {
    // Packed pixels start at the high end of each byte. Pixel 5 at 4 bits begins at bit 20, so it
    // is byte 2 shifted by 8 - 4 - 4 = 0, the low nibble.
    if (bits < 8) {
        const int bit = i * bits;
        return {static_cast<uint8_t>((run[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1))};
    }
    // Rounding up keeps whole bytes for a depth that is not a multiple of 8; 15 bits would take 2
    // bytes.
    const int bytes = (bits + 7) / 8;
    return std::vector<uint8_t>(run.begin() + i * bytes, run.begin() + (i + 1) * bytes);
}

// ---- CopyRect ---------------------------------------------------------------------------------

TEST(CopyRect, ClipsToBothImages) {
    // Clipping at the left or top moves both ends of the copy. The rectangle {-2, -1, 4, 3} at
    // point (1, 1) loses 2 columns and 1 row, so source (0, 0) lands at (3, 2) and 4 x 3 pixels
    // remain.
    struct Case {
        const char* what;
        bool hasPoint;
        POINT point;
        bool hasRect;
        RECT rect;
        // Source x and y, destination x and y, then width and height. Right and bottom of a RECT
        // are exclusive, so {3, 2, 7, 6} is 4 x 4.
        Landing land;  // width 0: nothing lands
    };
    // source 12 x 9 into a destination of 10 x 8
    const Case cases[] = {
        {"whole source at (0, 0)", false, {}, false, {}, {0, 0, 0, 0, 10, 8}},
        {"rectangle at a point", true, {2, 1}, true, {3, 2, 7, 6}, {3, 2, 2, 1, 4, 4}},
        {"rectangle, no point", false, {}, true, {3, 2, 7, 6}, {3, 2, 0, 0, 4, 4}},
        {"negative point", true, {-3, -2}, true, {0, 0, 6, 5}, {3, 2, 0, 0, 3, 3}},
        {"negative rectangle", true, {1, 1}, true, {-2, -1, 4, 3}, {0, 0, 3, 2, 4, 3}},
        {"rectangle past the source", true, {0, 0}, true, {9, 6, 20, 20}, {9, 6, 0, 0, 3, 3}},
        {"landing past the destination", true, {7, 6}, false, {}, {0, 0, 7, 6, 3, 2}},
        {"point at the right edge", true, {10, 0}, false, {}, {0, 0, 0, 0, 0, 0}},
        {"point at the bottom edge", true, {0, 8}, false, {}, {0, 0, 0, 0, 0, 0}},
        {"rectangle outside the source", true, {0, 0}, true, {12, 0, 15, 3}, {0, 0, 0, 0, 0, 0}},
        {"empty rectangle", true, {0, 0}, true, {4, 4, 4, 6}, {0, 0, 0, 0, 0, 0}},
    };
    for (int type : {ruda::kGray8, ruda::kBilevel, ruda::kPalette4, ruda::kBgr24, ruda::kBgr48}) {
        auto source = MakeImage(type, 12, 9, 40);
        for (const Case& c : cases) {
            auto destination = MakeImage(type, 10, 8, 41);
            // Same seed as the destination, hence its pixels before the copy. Both are rebuilt for
            // each case so that one result cannot leak into the next.
            auto before = MakeImage(type, 10, 8, 41);
            // A null point means (0, 0) and a null rectangle the whole source. The result is 1
            // even for the cases where nothing lands.
            EXPECT_EQ(destination->CopyRect(source.get(), c.hasPoint ? &c.point : nullptr,
                                            c.hasRect ? &c.rect : nullptr, 0),
                      1)
                << c.what;
            EXPECT_TRUE(Landed(*source, *before, *destination, c.land)) << c.what;
        }
    }
}

TEST(CopyRect, MovesStoredValuesOfEveryTypeAtOddOffsets) {
    for (int type : testsupport::kAllTypes) {
        auto source = MakeImage(type, 17, 6, 60 + type);
        auto destination = MakeImage(type, 19, 7, 80 + type);
        auto before = Copy(*destination);
        // In a 1-bit image the copy reads from bit 3 of a byte and writes from bit 5, so whole
        // bytes cannot simply be moved. The 11 x 4 block fits in both images, which leaves
        // clipping out of this test.
        const POINT point{5, 2};
        const RECT rect{3, 1, 14, 5};
        ASSERT_EQ(destination->CopyRect(source.get(), &point, &rect, 0), 1) << type;
        EXPECT_TRUE(Landed(*source, *before, *destination, {3, 1, 5, 2, 11, 4})) << "odd offsets";
    }
}

TEST(CopyRect, RefusesWithoutTouchingTheDestination) {
    auto gray = MakeImage(ruda::kGray8, 6, 4, 1);
    auto colour = MakeImage(ruda::kBgr24, 6, 4, 2);
    auto palette8 = MakeImage(ruda::kPalette8, 6, 4, 3);
    // A default-constructed image holds no pixels; it is refused both as source and as
    // destination.
    PRuda empty;
    auto before = Copy(*gray);
    EXPECT_EQ(gray->CopyRect(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gray->CopyRect(&empty, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gray->CopyRect(colour.get(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(empty.CopyRect(gray.get(), nullptr, nullptr, 0), 0);
    EXPECT_TRUE(empty.IsEmpty());
    // This has to come before the palette copy below, which succeeds and overwrites the gray
    // image.
    EXPECT_TRUE(SamePixels(*before, *gray));
    // the same bit count is all that is asked: 8-bit palette indices go in as gray levels
    EXPECT_EQ(gray->CopyRect(palette8.get(), nullptr, nullptr, 0), 1);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(testsupport::RunBytes(*gray, y), testsupport::RunBytes(*palette8, y));
    }
}

// A copy within one image must come out as if the source had been read completely before the first
// write. Moving rows 0..6 down by one from the top would overwrite row 1 before it is read and
// smear row 0 over the image; moving up has the same trouble from the bottom.
TEST(CopyRect, OverlappingCopyWithinOneImage) {
    struct Case {
        POINT point;
        RECT rect;
    };
    // down and right, up and left, straight down, straight up
    const Case cases[] = {{{1, 2}, {0, 0, 6, 5}},
                          {{0, 0}, {1, 2, 7, 7}},
                          {{0, 1}, {0, 0, 8, 7}},
                          {{0, 0}, {0, 1, 8, 8}}};
    for (const Case& c : cases) {
        auto image = MakeImage(ruda::kBgr24, 8, 8, 90);
        auto snapshot = Copy(*image);
        auto expected = Copy(*image);
        // The expected image is copied from a separate snapshot, so no pixel is overwritten before
        // it is read.
        ASSERT_EQ(expected->CopyRect(snapshot.get(), &c.point, &c.rect, 0), 1);
        ASSERT_EQ(image->CopyRect(image.get(), &c.point, &c.rect, 0), 1);
        EXPECT_TRUE(SamePixels(*expected, *image))
            << "point (" << c.point.x << ", " << c.point.y << ")";
    }
}

// ---- MixHorLineWithGrayMask -------------------------------------------------------------------

TEST(MixHorLineWithGrayMask, MixesEachChannelRounded) {
    // Each channel becomes (d * (255 - m) + s * m) / 255, rounded to nearest. With d 100, s 0 and
    // m 64 that is 19100 / 255 = 74.9, stored as 75. The palette types cannot blend indices and
    // take one side whole, switching at m = 128.
    struct Case {
        const char* what;
        int type;
        std::vector<uint8_t> destination, source;
        uint8_t m;
        std::vector<uint8_t> expected;
    };
    // In the first 5-5-5 case the fields are red 3, green 30, blue 17 against 31, 0, 5; m 100
    // gives 14, 18, 12, which is 0x3A4C, or 0xBA4C with bit 15 kept, stored low byte first. The
    // 16-bit samples are mixed as whole numbers with the high byte first: 0xABCD and 0x1234 at m
    // 64 give 0x8540, where mixing byte by byte would give 0x85A7.
    const Case cases[] = {
        // 40000 / 255 = 156.86: rounding, not truncation
        {"gray", 5, {0}, {200}, 200, {157}},
        {"gray, m 0", 5, {90}, {200}, 0, {90}},
        {"gray, m 255", 5, {90}, {200}, 255, {200}},
        {"24-bit", 1, {0, 100, 255}, {255, 0, 10}, 64, {64, 75, 194}},
        {"32-bit keeps its unused byte",
         7,
         {10, 20, 30, 0x77},
         {200, 100, 50, 0x11},
         200,
         {159, 83, 46, 0x77}},
        {"alpha mixed like a channel",
         10,
         {10, 20, 30, 0x77},
         {200, 100, 50, 0x11},
         200,
         {159, 83, 46, 39}},
        // 5-5-5 words 0x8FD1 and 0x7C05: fields at 5 bits, bit 15 the destination's
        {"5-5-5", 4, {0xD1, 0x8F}, {0x05, 0x7C}, 100, {0x4C, 0xBA}},
        {"5-5-5 unused bit", 4, {0x00, 0x00}, {0xFF, 0xFF}, 255, {0xFF, 0x7F}},
        // pure green into pure red: red 16 of 31, green 31 of 63
        {"5-6-5", 6, {0xE0, 0x07}, {0x00, 0xF8}, 128, {0xE0, 0x83}},
        {"48-bit samples",
         8,
         {0xAB, 0xCD, 0x00, 0x01, 0xFF, 0x00},
         {0x12, 0x34, 0xFF, 0xFF, 0x00, 0xFF},
         64,
         {0x85, 0x40, 0x40, 0x41, 0xBF, 0x40}},
        {"16-bit gray", 9, {0xAB, 0xCD}, {0x12, 0x34}, 64, {0x85, 0x40}},
        {"palette below 128", 3, {0x11}, {0xEE}, 127, {0x11}},
        {"palette at 128", 3, {0x11}, {0xEE}, 128, {0xEE}},
    };
    for (const Case& c : cases) {
        auto image = MakeImage(c.type, 3, 2, 5);
        // The pixel sits in the middle of row 1, so both neighbours and the row above can show a
        // write that strays.
        image->PutHorLine(1, 1, 1, c.destination.data());
        auto before = Copy(*image);
        ASSERT_NE(image->MixHorLineWithGrayMask(1, 1, 1, c.source.data(), &c.m), 0) << c.what;
        EXPECT_EQ(PixelBytes(*image, 1, 1), c.expected) << c.what;
        for (int x : {0, 2}) {
            EXPECT_EQ(PixelBytes(*image, x, 1), PixelBytes(*before, x, 1)) << c.what;
        }
        EXPECT_EQ(testsupport::RunBytes(*image, 0), testsupport::RunBytes(*before, 0)) << c.what;
    }
}

TEST(MixHorLineWithGrayMask, MaskZeroKeepsAndFullTakesTheSource) {
    for (int type : testsupport::kAllTypes) {
        auto image = MakeImage(type, 21, 3, 200 + type);
        auto other = MakeImage(type, 21, 3, 300 + type);
        const int bits = image->GetBitCount();
        // pixels 3..16 of row 1: packed runs start and end inside a byte
        std::vector<uint8_t> run(image->GetHorLineSize(0, 13));
        other->GetHorLine(0, 13, 1, run.data());
        std::vector<uint8_t> mask(14);
        // Entries 0, 3, 6, 9 and 12 are zero, so pixels 3, 6, 9, 12 and 15 keep their value and
        // the others inside the run take the source.
        for (int i = 0; i < 14; ++i)
            mask[i] = i % 3 == 0 ? 0 : 255;
        auto before = Copy(*image);
        ASSERT_NE(image->MixHorLineWithGrayMask(3, 16, 1, run.data(), mask.data()), 0) << type;
        for (int x = 0; x < 21; ++x) {
            std::vector<uint8_t> expected = PixelBytes(*before, x, 1);
            if (x >= 3 && x <= 16 && mask[x - 3] == 255) {
                // The run is packed from its own first bit, so image pixel x is run pixel x - 3.
                expected = RunPixel(run, x - 3, bits);
                // bits that hold no pixel data stay the destination's
                const auto kept = PixelBytes(*before, x, 1);
                // The word is stored low byte first, which puts bit 15 at the top of the second
                // byte.
                if (type == ruda::kRgb555)
                    expected[1] = static_cast<uint8_t>((expected[1] & 0x7F) | (kept[1] & 0x80));
                if (type == ruda::kBgrx32) expected[3] = kept[3];
            }
            EXPECT_EQ(PixelBytes(*image, x, 1), expected) << "type " << type << ", x " << x;
        }
        EXPECT_EQ(testsupport::RunBytes(*image, 0), testsupport::RunBytes(*before, 0));
        EXPECT_EQ(testsupport::RunBytes(*image, 2), testsupport::RunBytes(*before, 2));
    }
}

TEST(MixHorLineWithGrayMask, PackedPixelsSwitchAt128) {
    for (int type : {ruda::kBilevel, ruda::kPalette4}) {
        auto image = MakeImage(type, 16, 2, 11);
        image->Clear(0);
        const int bits = image->GetBitCount();
        // Eight bytes are enough for both types: nine 4-bit pixels need 36 bits, or 5 bytes.
        const std::vector<uint8_t> run(8, 0xFF);  // every pixel at its highest value
        // Entry i belongs to pixel 5 + i, so pixels 6, 8, 9, 11 and 13 are taken. The values 127
        // and 128 stand on either side of the switch.
        const uint8_t mask[] = {127, 128, 0, 255, 200, 1, 128, 127, 129};
        ASSERT_NE(image->MixHorLineWithGrayMask(5, 13, 0, run.data(), mask), 0);
        for (int x = 0; x < 16; ++x) {
            const bool taken = x >= 5 && x <= 13 && mask[x - 5] >= 128;
            EXPECT_EQ(PixelBytes(*image, x, 0)[0], taken ? (1 << bits) - 1 : 0)
                << "type " << type << ", x " << x;
        }
    }
}

TEST(MixHorLineWithGrayMask, RefusesRunsOutsideTheImage) {
    auto image = MakeImage(ruda::kBgr24, 6, 3, 12);
    auto before = Copy(*image);
    // The buffers are longer than the runs asked for below, so the position alone is the reason
    // for those refusals.
    const std::vector<uint8_t> pixels(3 * 8, 0xAA);
    const std::vector<uint8_t> mask(8, 255);
    EXPECT_EQ(image->MixHorLineWithGrayMask(-1, 2, 0, pixels.data(), mask.data()), 0);
    // Both ends of a run are inclusive: in an image 6 wide, 4..6 goes one pixel too far. The later
    // calls try a row below the image, a start after the end, and null pointers.
    EXPECT_EQ(image->MixHorLineWithGrayMask(4, 6, 0, pixels.data(), mask.data()), 0);
    EXPECT_EQ(image->MixHorLineWithGrayMask(0, 2, 3, pixels.data(), mask.data()), 0);
    EXPECT_EQ(image->MixHorLineWithGrayMask(3, 2, 0, pixels.data(), mask.data()), 0);
    EXPECT_EQ(image->MixHorLineWithGrayMask(0, 2, 0, nullptr, mask.data()), 0);
    EXPECT_EQ(image->MixHorLineWithGrayMask(0, 2, 0, pixels.data(), nullptr), 0);
    EXPECT_TRUE(SamePixels(*before, *image));
    PRuda empty;
    EXPECT_EQ(empty.MixHorLineWithGrayMask(0, 0, 0, pixels.data(), mask.data()), 0);
}

}  // namespace
