// Conversions of every image type to and from gray and B, G, R, as one table: the stored value
// of a pixel, what GetPixelBGR, GetGrayHorLine and Get24bitHorLine make of it, and what
// Put24bitHorLine and PutGrayHorLine store for given bytes. Also the gray of runs reaching
// outside the image, and repetition.
#include <gtest/gtest.h>

#include <vector>

#include "support/images.h"

namespace {

using testsupport::kAllTypes;
using testsupport::MakeImage;

// The full stored value, 48-bit pixels included (GetPixel gives only the low 32 bits).
uint64_t StoredValue(const PRuda& image, int x, int y) {
    // For the types of up to 32 bits GetPixel already returns the whole value, so only type 8
    // needs the row bytes.
    if (image.GetImageType() != 8) return image.GetPixel(x, y, nullptr);
    uint8_t b[6];
    image.GetHorLine(x, x, y, b);
    // Each sample lies in the row with its high byte first, so 0x12, 0x34 gives 0x1234 in the low
    // 16 bits. The casts are needed because a shift by 32 is not defined for a 32-bit int.
    return static_cast<uint64_t>(b[0] << 8 | b[1]) | static_cast<uint64_t>(b[2] << 8 | b[3]) << 16 |
           static_cast<uint64_t>(b[4] << 8 | b[5]) << 32;
}

// One case drives three separate pixels of a fresh image: value is stored and read back in every
// form, in is written as colour bytes, and grayIn is written as a gray level.
struct Case {
    const char* what;
    int type;
    std::vector<RGBQUAD> palette;  // empty: the type's default
    uint64_t value;                // a stored value ...
    uint32_t bgr;                  // ... its GetPixelBGR
    // The weighted sum (299 R + 587 G + 114 B + 500) / 1000. For 0x102030 that is R 16, G 32, B
    // 48: 29040 + 500 over 1000 gives 29. For 16-bit gray it is the high byte, 0xC812 giving 200.
    int gray;                      // ... its gray
    // In the six-byte form the first three bytes are B, G, R. A 48-bit pixel puts the high bytes
    // there and the low bytes behind them; a 32-bit pixel puts its top byte fourth, followed by
    // two zeros.
    std::vector<uint8_t> work;     // ... its Get24bitHorLine bytes (3 or 6)
    std::vector<uint8_t> in;       // bytes for Put24bitHorLine (3 or 6) ...
    // Narrow fields keep the upper bits of each byte. For 5-5-5 the bytes 0xFF, 0x80, 0x08 become
    // blue 31, green 16 and red 1, so 1 << 10 | 16 << 5 | 31 = 0x061F.
    uint64_t fromIn;               // ... and the value stored
    int grayIn;                    // a gray level for PutGrayHorLine ...
    // The level goes to all three channels: 200 in 5-5-5 is 25 three times, 0x6739, and in 48-bit
    // each sample is 200 * 257 = 0xC8C8. On the 4-bit ramp 94 lies nearer to 102 than to 85, so it
    // stores 6. With alpha the top byte becomes 0xFF.
    uint64_t fromGray;             // ... and the value stored
};

// RGBQUAD lists blue, green, red, so the first is a dark blue, 0x000080, and the second full red
// plus green. Their luminances are 15 and 226, far apart, so mixing up the two entries shows at
// once.
const RGBQUAD kBlue{128, 0, 0, 0}, kYellow{0, 255, 255, 0};

// clang-format off
const Case kCases[] = {
    // bilevel: gray the entry's luminance (dark blue 15); nearest entry, or the threshold without
    // a usable one
    {"bilevel default",      ruda::kBilevel,  {},                                       1,                                          0xFFFFFF,                 255,                                            {255, 255, 255},                      {200, 100, 180},                      1,                                          127, 0},
    {"bilevel by palette",   ruda::kBilevel,  {kBlue, kYellow},                         0,                                          0x000080,                 15,                                             {128, 0, 0},                          {0, 200, 180},                        1,                                          40,  0},
    {"bilevel same entries", ruda::kBilevel,  {kBlue, kBlue},                           1,                                          0x000080,                 15,                                             {128, 0, 0},                          {10, 250, 250},                       1,                                          127, 0},
    {"24-bit",               ruda::kBgr24,    {},                                       0x102030,                                   0x102030,                 29,                                             {0x30, 0x20, 0x10},                   {1, 2, 3},                            0x030201,                                   200, 0xC8C8C8},
    // 4-bit default ramp: entry i is 17 i
    {"4-bit ramp",           ruda::kPalette4, {},                                       5,                                          0x555555,                 85,                                             {85, 85, 85},                         {90, 90, 90},                         5,                                          94,  6},
    // 8-bit default ramp: entry i is i; nearest to (48, 32, 16) is 32
    {"8-bit ramp",           ruda::kPalette8, {},                                       200,                                        0xC8C8C8,                 200,                                            {200, 200, 200},                      {48, 32, 16},                         32,                                         77,  77},
    {"8-bit by palette",     ruda::kPalette8, {kBlue, kYellow, RGBQUAD{10, 10, 10, 0}}, 1,                                          0xFFFF00,                 226,                                            {0, 255, 255},                        {20, 20, 20},                         2,                                          250, 1},
    // 5-5-5: bit 15 is kept in the value but not seen by colour; fields widened v << 3 | v >> 2
    {"5-5-5 red",            ruda::kRgb555,   {},                                       0x7C00,                                     0xFF0000,                 76,                                             {0, 0, 255},                          {0xFF, 0x80, 0x08},                   0x061F,                                     200, 0x6739},
    {"5-5-5 bit 15",         ruda::kRgb555,   {},                                       0x801F,                                     0x0000FF,                 29,                                             {255, 0, 0},                          {7, 7, 7},                            0,                                          8,   0x0421},
    {"5-5-5 mixed",          ruda::kRgb555,   {},                                       10 << 10 | 20 << 5 | 5,                     41 | 165 << 8 | 82 << 16, (299 * 82 + 587 * 165 + 114 * 41 + 500) / 1000, {41, 165, 82},                        {255, 255, 255},                      0x7FFF,                                     255, 0x7FFF},
    {"gray",                 ruda::kGray8,    {},                                       77,                                         0x4D4D4D,                 77,                                             {77, 77, 77},                         {48, 32, 16},                         29,                                         200, 200},
    {"5-6-5",                ruda::kRgb565,   {},                                       1 << 11 | 33 << 5 | 2,                      16 | 134 << 8 | 8 << 16,  (299 * 8 + 587 * 134 + 114 * 16 + 500) / 1000,  {16, 134, 8},                         {0xFF, 0x80, 0x08},                   0x0C1F,                                     200, 0xCE59},
    {"5-6-5 green",          ruda::kRgb565,   {},                                       0x07E0,                                     0x00FF00,                 150,                                            {0, 255, 0},                          {0, 255, 0},                          0x07E0,                                     0,   0},
    // six-byte working rows above 24 bits
    {"32-bit",               ruda::kBgrx32,   {},                                       0xAB102030,                                 0x102030,                 29,                                             {0x30, 0x20, 0x10, 0xAB, 0, 0},       {0x30, 0x20, 0x10, 0x99, 7, 7},       0x99102030,                                 200, 0x00C8C8C8},
    {"48-bit",               ruda::kBgr48,    {},                                       0x1234 | 0xABCDull << 16 | 0x00FFull << 32, 0x00AB12,                 102,                                            {0x12, 0xAB, 0x00, 0x34, 0xCD, 0xFF}, {0x30, 0x20, 0x10, 0x01, 0x02, 0x03}, 0x3001 | 0x2002ull << 16 | 0x1003ull << 32, 200, 0xC8C8 | 0xC8C8ull << 16 | 0xC8C8ull << 32},
    {"16-bit gray",          ruda::kGray16,   {},                                       0xC812,                                     0xC8C8C8,                 200,                                            {200, 200, 200},                      {48, 32, 16},                         29 * 257,                                   200, 0xC8C8},
    {"alpha",                ruda::kBgra32,   {},                                       0x80102030,                                 0x102030,                 29,                                             {0x30, 0x20, 0x10, 0x80, 0, 0},       {0x30, 0x20, 0x10, 0x40, 0, 0},       0x40102030,                                 200, 0xFFC8C8C8},
};
// clang-format on

TEST(Conversions, TableOfEveryType) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        PRuda image;
        const int entries = static_cast<int>(c.palette.size());
        // With no entries of its own a case passes nullptr and gets the type's default palette,
        // the black and white or the ramps described in the table.
        ASSERT_TRUE(image.CreateImage(c.type, 5, 2, entries, entries ? c.palette.data() : nullptr,
                                      0, 0, ruda::kMemDefault, 0, 0));
        ASSERT_TRUE(image.SetPixel(3, 1, c.value));
        EXPECT_EQ(StoredValue(image, 3, 1), c.value);
        // The cast cuts the expected value to 32 bits, as GetPixel does; only the 48-bit case
        // loses anything by it.
        EXPECT_EQ(image.GetPixel(3, 1, nullptr), static_cast<uint32_t>(c.value));
        EXPECT_EQ(image.GetPixelBGR(3, 1), c.bgr);
        uint8_t gray = 0;
        EXPECT_TRUE(image.GetGrayHorLine(3, 3, 1, &gray, nullptr));
        EXPECT_EQ(gray, c.gray);
        // One extra byte of 0xEE stands behind the pixel. It must survive the call, which catches
        // a conversion that writes six bytes where three are due.
        std::vector<uint8_t> work(c.work.size() + 1, 0xEE);
        EXPECT_TRUE(image.Get24bitHorLine(3, 3, 1, work.data()));
        EXPECT_EQ(work.back(), 0xEE) << "wrote past the pixel";
        work.pop_back();
        EXPECT_EQ(work, c.work);

        // This and the gray write go to row 0, away from the pixel set above, and to neighbouring
        // columns 1 and 2.
        ASSERT_TRUE(image.Put24bitHorLine(1, 1, 0, c.in.data()));
        EXPECT_EQ(StoredValue(image, 1, 0), c.fromIn);
        const uint8_t level = static_cast<uint8_t>(c.grayIn);
        ASSERT_TRUE(image.PutGrayHorLine(2, 2, 0, &level));
        EXPECT_EQ(StoredValue(image, 2, 0), c.fromGray);
        // Columns 0 and 3 enclose the two written pixels and must still be 0. This matters most
        // for bilevel and 4-bit images, where several pixels share one byte and a write has to
        // mask out the others.
        EXPECT_EQ(StoredValue(image, 0, 0), 0u) << "neighbours untouched";
        EXPECT_EQ(StoredValue(image, 3, 0), 0u);
    }
}

// Runs of conversions agree with the per-pixel forms, for every type, and B, G, R survives a
// trip out and back in: exactly where the format holds it, as colour for 5-5-5 (bit 15), 5-6-5
// and 16-bit gray (low byte).
TEST(Conversions, RunsAgreeWithPixels) {
    for (int type : kAllTypes) {
        // A width of 17 makes a bilevel run go past two full bytes and leaves a 4-bit run ending
        // in the middle of a byte.
        auto image = MakeImage(type, 17, 3, 40 + type);
        const int work = image->GetBitCount() > 24 ? 6 : 3;
        std::vector<uint8_t> gray(17), bgr(17 * work);
        ASSERT_TRUE(image->GetGrayHorLine(0, 16, 1, gray.data(), nullptr));
        ASSERT_TRUE(image->Get24bitHorLine(0, 16, 1, bgr.data()));
        for (int x = 0; x < 17; ++x) {
            const uint32_t pixel = image->GetPixelBGR(x, 1);
            EXPECT_EQ(bgr[work * x] | bgr[work * x + 1] << 8 | bgr[work * x + 2] << 16,
                      static_cast<int>(pixel))
                << "type " << type << " x " << x;
            const int b = pixel & 0xFF, g = pixel >> 8 & 0xFF, r = pixel >> 16 & 0xFF;
            // The same rounded luminance as in the table, computed here from the pixel's colour,
            // so the row conversion is checked against an independent formula.
            int expected = (299 * r + 587 * g + 114 * b + 500) / 1000;
            if (type == ruda::kBilevel) expected = expected >= 128 ? 255 : 0;
            // Taken from the stored value itself: the gray of a 16-bit sample is its high byte,
            // and the low byte is dropped without rounding.
            if (type == ruda::kGray16) expected = image->GetPixel(x, 1, nullptr) >> 8;
            EXPECT_EQ(gray[x], expected) << "type " << type << " x " << x;
        }
        // Writing the bytes back gives the same pixels where the format holds them exactly.
        PRuda copy;
        ASSERT_TRUE(copy.CreateImage(type, 17, 3, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        // The copy needs the source's palette before the colours are written; with the default one
        // the nearest entries would be other indices. Types without a palette return null and skip
        // this. The handle is deleted here once SetPalette is done with it.
        if (HPALETTE palette = image->GetPalette(nullptr)) {
            EXPECT_TRUE(copy.SetPalette(palette, 1));
            DeleteObject(palette);
        }
        ASSERT_TRUE(copy.Put24bitHorLine(0, 16, 1, bgr.data()));
        for (int x = 0; x < 17; ++x) {
            // Comparing colours works because widening can be undone: the five-bit value 20 widens
            // to 20 << 3 | 20 >> 2 = 165, and 165 >> 3 is 20 again. Bit 15 and the low byte of
            // 16-bit gray never reach the colour bytes, so stored values may differ.
            if (type == ruda::kRgb555 || type == ruda::kRgb565 || type == ruda::kGray16) {
                EXPECT_EQ(copy.GetPixelBGR(x, 1), image->GetPixelBGR(x, 1)) << type;
            } else {  // palette entries are distinct: each colour finds its own index
                EXPECT_EQ(StoredValue(copy, x, 1), StoredValue(*image, x, 1)) << type;
            }
        }
    }
}

TEST(Conversions, PalettePixelsGoToTheirNearestEntry) {
    for (int type : {ruda::kBilevel, ruda::kPalette4, ruda::kPalette8}) {
        auto image = MakeImage(type, 9, 2, 1);
        std::vector<RGBQUAD> palette(image->GetPaletteSize());
        image->GetPaletteColours(palette.data(), static_cast<int>(palette.size()));
        // every entry's own colour goes back to that entry
        std::vector<uint8_t> bgr;
        for (int x = 0; x < 9; ++x) {
            // The nine columns go through the two bilevel entries in turn, 0, 1, 0, 1 and so on,
            // and through entries 0 to 8 of the larger palettes.
            const RGBQUAD& e = palette[x % palette.size()];
            // The bytes go in as blue, green, red, three to a pixel, the working form of all types
            // up to 24 bits.
            bgr.insert(bgr.end(), {e.rgbBlue, e.rgbGreen, e.rgbRed});
        }
        ASSERT_TRUE(image->Put24bitHorLine(0, 8, 0, bgr.data()));
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(image->GetPixel(x, 0, nullptr), x % palette.size()) << type;
    }
}

TEST(Conversions, GrayOfRunsOutsideTheImage) {
    auto image = MakeImage(ruda::kGray8, 3, 2, 9);
    // The true grays of row 1, read by a run wholly inside, serve as the expected middle part of
    // the run that sticks out on both sides.
    std::vector<uint8_t> inside(3);
    ASSERT_TRUE(image->GetGrayHorLine(0, 2, 1, inside.data(), nullptr));

    std::vector<uint8_t> gray(7, 0xEE);
    // Columns -2 to 3 make six pixels: two zeros, the three real ones and a zero. The return value
    // 0 reports that part of the run was outside, yet the buffer is completely filled; the seventh
    // byte is the guard.
    EXPECT_EQ(image->GetGrayHorLine(-2, 3, 1, gray.data(), nullptr), 0);
    EXPECT_EQ(gray, (std::vector<uint8_t>{0, 0, inside[0], inside[1], inside[2], 0, 0xEE}));

    std::vector<uint8_t> below(4, 0xEE);
    // Row 2 is the first below the image. The columns are valid, but nothing can be read, so all
    // three grays are 0.
    EXPECT_EQ(image->GetGrayHorLine(0, 2, 2, below.data(), nullptr), 0);
    EXPECT_EQ(below, (std::vector<uint8_t>{0, 0, 0, 0xEE}));

    std::vector<uint8_t> right(3, 0xEE);
    // Both columns lie to the right of the image, so the run shares no pixel with it.
    EXPECT_EQ(image->GetGrayHorLine(5, 6, 0, right.data(), nullptr), 0);
    EXPECT_EQ(right, (std::vector<uint8_t>{0, 0, 0xEE}));

    PRuda empty;
    uint8_t one = 0xEE;
    // An image that was never created behaves like a run outside: the result is 0 and the gray is
    // cleared, not left at 0xEE.
    EXPECT_EQ(empty.GetGrayHorLine(0, 0, 0, &one, nullptr), 0);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(image->GetGrayHorLine(2, 1, 0, &one, nullptr), 0) << "reversed run";
}

TEST(Repetition, ReadsWrapWritesDoNot) {
    for (int type : kAllTypes) {
        SCOPED_TRACE(type);
        auto image = MakeImage(type, 5, 3, 77 + type);
        // Repetition starts switched off, which is why the runs outside the image in the test
        // above get zeros and not wrapped pixels.
        EXPECT_EQ(image->IsEnableRepeat(), 0);
        image->EnableRepeat(1);
        EXPECT_NE(image->IsEnableRepeat(), 0);

        struct Point {
            int x, y, wx, wy;
        };
        // Each point is followed by where it must land in the 5 x 3 image. For (12, -4) the column
        // is 12 - 10 = 2 and the row -4 + 6 = 2, so negative coordinates count back from the far
        // edge.
        const Point points[] = {{-1, 0, 4, 0}, {5, 1, 0, 1}, {12, -4, 2, 2}, {-6, 3, 4, 0}};
        for (const Point& p : points) {
            EXPECT_EQ(image->GetPixel(p.x, p.y, nullptr), image->GetPixel(p.wx, p.wy, nullptr));
            EXPECT_EQ(image->GetPixelBGR(p.x, p.y), image->GetPixelBGR(p.wx, p.wy));
        }

        // a run from x = -3 to 8 on row 4: columns 2, 3, 4, 0, 1, 2, ... of row 1
        const int x0 = -3, x1 = 8, n = x1 - x0 + 1;
        // The run of 12 pixels crosses the image's edge more than once. The buffer is sized by
        // GetHorLineSize because the bytes per run depend on the type, down to one bit per pixel.
        std::vector<uint8_t> run(image->GetHorLineSize(x0, x1));
        ASSERT_TRUE(image->GetHorLine(x0, x1, 4, run.data()));
        // The run's bytes are packed in the type's own form, so they are written into a plain
        // image of that width and read back with GetPixel. Only stored values are compared, so its
        // default palette does no harm.
        PRuda decoded;
        ASSERT_TRUE(decoded.CreateImage(type, n, 1, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0));
        ASSERT_TRUE(decoded.PutHorLine(0, n - 1, 0, run.data()));
        std::vector<uint8_t> gray(n);
        ASSERT_TRUE(image->GetGrayHorLine(x0, x1, 4, gray.data(), nullptr));
        const int work = image->GetBitCount() > 24 ? 6 : 3;
        std::vector<uint8_t> bgr(n * work);
        ASSERT_TRUE(image->Get24bitHorLine(x0, x1, 4, bgr.data()));
        for (int i = 0; i < n; ++i) {
            // The remainder is taken twice because % keeps the sign in C++: -3 % 5 is -3, and
            // adding 5 gives column 2.
            const int x = ((x0 + i) % 5 + 5) % 5;
            EXPECT_EQ(decoded.GetPixel(i, 0, nullptr), image->GetPixel(x, 1, nullptr)) << i;
            // The wrapped run must match single pixels read inside the image, so any difference
            // comes from the wrapping and not from the gray formula.
            uint8_t g;
            image->GetGrayHorLine(x, x, 1, &g, nullptr);
            EXPECT_EQ(gray[i], g) << i;
            const uint32_t pixel = image->GetPixelBGR(x, 1);
            EXPECT_EQ(bgr[work * i] | bgr[work * i + 1] << 8 | bgr[work * i + 2] << 16,
                      static_cast<int>(pixel));
        }

        // writes and reversed reads are still refused outside
        const std::string before = testsupport::HexDump(*image);
        std::vector<uint8_t> buffer(64, 0);
        EXPECT_EQ(image->SetPixel(5, 0, 1), 0);
        EXPECT_EQ(image->PutHorLine(-1, 2, 0, buffer.data()), 0);
        EXPECT_EQ(image->PutHorLine(3, buffer.data()), 0);
        // This form reads the whole of row 3, one below the last. It is refused even with
        // repetition on, unlike the form above that takes a first and last column.
        EXPECT_EQ(image->GetHorLine(3, buffer.data()), 0);
        EXPECT_EQ(image->GetRevHorLine(-1, 2, 0, buffer.data(), nullptr), 0);
        EXPECT_EQ(image->PutVerLine(0, 0, 3, buffer.data()), 0);
        EXPECT_EQ(testsupport::HexDump(*image), before);
        // Both columns are inside the image; it is the order, first after last, that is refused,
        // and repetition does not change that.
        EXPECT_EQ(image->GetHorLine(4, 3, 0, buffer.data()), 0) << "reversed run";

        // the setting belongs to the object
        image->DeleteImage(1);
        EXPECT_NE(image->IsEnableRepeat(), 0);
        image->EnableRepeat(0);
        EXPECT_EQ(image->IsEnableRepeat(), 0);
    }
}

}  // namespace
