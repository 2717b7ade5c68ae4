// The store's format query, written out per type: every fact the operations, the tool and the
// tests take from it instead of working it out again, and the colour-to-value conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ruda/ruda.h"

namespace {

TEST(FormatQuery, FactsOfEveryType) {
    struct Case {
        int type;
        int bitCount, storedBits, bytesPerPixel, paletteMax;
        bool mixable;
        int workBytes, colourBytes;
    };
    // clang-format off
    const Case cases[] = {
        {ruda::kBilevel,  1,  1,  0, 2,   false, 1, 3},
        {ruda::kBgr24,    24, 24, 3, 0,   true,  3, 3},
        {ruda::kPalette4, 4,  4,  0, 16,  false, 1, 3},
        {ruda::kPalette8, 8,  8,  1, 256, false, 1, 3},
        {ruda::kRgb555,   15, 16, 2, 0,   false, 3, 3},
        {ruda::kGray8,    8,  8,  1, 0,   true,  1, 3},
        {ruda::kRgb565,   16, 16, 2, 0,   false, 3, 3},
        {ruda::kBgrx32,   32, 32, 4, 0,   false, 6, 6},
        {ruda::kBgr48,    48, 48, 6, 0,   true,  6, 6},
        {ruda::kGray16,   16, 16, 2, 0,   true,  3, 3},
        {ruda::kBgra32,   32, 32, 4, 0,   true,  6, 6},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ruda::FormatInfo* f = ruda::QueryFormat(c.type);
        ASSERT_NE(f, nullptr) << c.type;
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->bitCount, c.bitCount) << c.type;
        EXPECT_EQ(f->storedBits, c.storedBits) << c.type;
        EXPECT_EQ(f->bytesPerPixel, c.bytesPerPixel) << c.type;
        EXPECT_EQ(f->paletteMax, c.paletteMax) << c.type;
        EXPECT_EQ(f->mixable, c.mixable) << c.type;
        EXPECT_EQ(f->workBytes, c.workBytes) << c.type;
        EXPECT_EQ(f->colourBytes, c.colourBytes) << c.type;

        // The query and a created image agree.
        PRuda image;
        ASSERT_TRUE(image.CreateImage(c.type, 3, 2, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        EXPECT_EQ(image.GetBitCount(), c.bitCount) << c.type;
        EXPECT_EQ(image.GetBIH()->biBitCount, c.storedBits) << c.type;
        EXPECT_EQ(image.GetHorLineSize(0, 7), (8 * c.storedBits + 7) / 8) << c.type;
    }
    EXPECT_EQ(ruda::QueryFormat(-1), nullptr);
    EXPECT_EQ(ruda::QueryFormat(ruda::kImageTypeCount), nullptr);
}

TEST(FormatQuery, WorkingBytesByBitCount) {
    // clang-format off
    const int cases[][2] = {{1, 1}, {8, 1}, {9, 3}, {15, 3}, {24, 3}, {25, 6}, {32, 6}, {48, 6}};
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(ruda::WorkingPixelBytes(c[0]), c[1]) << c[0] << " bits";
}

// B, G, R = 0x30, 0x90, 0xF8: each type's stored value by the conversions of ruda.h.
TEST(FormatQuery, PixelValueFromBgr) {
    // clang-format off
    const struct { int type; uint64_t value; } cases[] = {
        {ruda::kBgr24,    0xF89030},
        {ruda::kRgb555,   (0xF8 >> 3) << 10 | (0x90 >> 3) << 5 | 0x30 >> 3},
        {ruda::kGray8,    (299 * 0xF8 + 587 * 0x90 + 114 * 0x30 + 500) / 1000},
        {ruda::kRgb565,   (0xF8 >> 3) << 11 | (0x90 >> 2) << 5 | 0x30 >> 3},
        {ruda::kBgrx32,   0xF89030},
        {ruda::kBgr48,    0x30ull * 257 | 0x90ull * 257 << 16 | 0xF8ull * 257 << 32},
        {ruda::kGray16,   (299 * 0xF8 + 587 * 0x90 + 114 * 0x30 + 500) / 1000 * 257},
        {ruda::kBgra32,   0xFFF89030},
        {ruda::kBilevel,  0},  // palette types: no value without a palette
        {ruda::kPalette8, 0},
        {-1,              0},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(ruda::PixelValueFromBgr(c.type, 0x30, 0x90, 0xF8), c.value) << c.type;

    // The same value as the pixel the store makes of those bytes itself.
    for (int type : {ruda::kBgr24, ruda::kRgb555, ruda::kGray8, ruda::kBgr48, ruda::kBgra32}) {
        PRuda image;
        ASSERT_TRUE(image.CreateImage(type, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        // Six-byte rows: 16-bit samples take their low bytes equal to the high ones (x 257),
        // alpha is opaque.
        const bool alpha = type == ruda::kBgra32;
        const uint8_t bgr[6] = {0x30,
                                0x90,
                                0xF8,
                                static_cast<uint8_t>(alpha ? 0xFF : 0x30),
                                static_cast<uint8_t>(alpha ? 0 : 0x90),
                                static_cast<uint8_t>(alpha ? 0 : 0xF8)};
        ASSERT_TRUE(image.Put24bitHorLine(0, 0, 0, bgr));
        PRuda expected;
        ASSERT_TRUE(expected.CreateImage(type, 1, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        expected.SetPixel(0, 0, ruda::PixelValueFromBgr(type, 0x30, 0x90, 0xF8));
        uint8_t a[8] = {}, b[8] = {};
        image.GetHorLine(0, 0, 0, a);
        expected.GetHorLine(0, 0, 0, b);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << type;
    }
}

}  // namespace
