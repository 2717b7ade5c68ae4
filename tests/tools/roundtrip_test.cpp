// Round trips through the codecs: every type written and read back through each format that
// can hold it, with the same type, size, pixels, palette and resolution; and the conversions
// on the way into formats that have no form for a type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"
#include "support/images.h"

namespace {

using testsupport::MakeImage;
using testsupport::SamePixels;
using vivi::tool::Format;

// Odd width so that packed rows end in a partial byte and rows need padding; distinct
// horizontal and vertical resolutions so that swapping them shows.
constexpr int kWidth = 13, kHeight = 7, kDpmX = 3780, kDpmY = 2835;

vivi::tool::ImagePtr RoundTrip(Format format, const PRuda& image) {
    const std::vector<uint8_t> bytes = vivi::tool::Encode(format, image, {});
    return vivi::tool::Decode(format, bytes).image;
}

struct LosslessCase {
    Format format;
    int type;
};

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessRoundTrip, SamePixelsPaletteAndResolution) {
    const LosslessCase c = GetParam();
    auto image = MakeImage(c.type, kWidth, kHeight, 1234u + c.type, kDpmX, kDpmY);
    auto back = RoundTrip(c.format, *image);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SamePixels(*image, *back));
    EXPECT_TRUE(testsupport::SamePalette(*image, *back));
    EXPECT_EQ(back->GetDpmX(), kDpmX);
    EXPECT_EQ(back->GetDpmY(), kDpmY);
}

std::vector<LosslessCase> LosslessCases() {
    std::vector<LosslessCase> cases;
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 10})
        cases.push_back({Format::kBmp, type});
    for (int type : {0, 1, 2, 3, 5, 8, 9, 10})
        cases.push_back({Format::kPng, type});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<LosslessCase>& info) {
    return std::string(vivi::tool::FormatName(info.param.format)) + "_type" +
           std::to_string(info.param.type);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LosslessRoundTrip, ::testing::ValuesIn(LosslessCases()), CaseName);

// A bilevel image whose two colours are not black and white goes through a palette PNG.
TEST(PngRoundTrip, BilevelWithColouredPalette) {
    auto image = MakeImage(0, kWidth, kHeight, 7);
    const RGBQUAD colours[2] = {{10, 20, 200, 0}, {250, 240, 5, 0}};
    image->SetPaletteColours(colours, 2);
    auto back = RoundTrip(Format::kPng, *image);
    EXPECT_TRUE(SamePixels(*image, *back));
    EXPECT_TRUE(testsupport::SamePalette(*image, *back));
}

// Small palettes keep their size: a 5-colour 4-bit image and a 3-colour 8-bit image.
TEST(PaletteRoundTrip, ShortPalettesKeepTheirSize) {
    for (Format format : {Format::kBmp, Format::kPng}) {
        for (int type : {2, 3}) {
            auto image = std::make_unique<PRuda>();
            const int entries = type == 2 ? 5 : 3;
            const std::vector<RGBQUAD> palette = testsupport::DistinctPalette(entries);
            ASSERT_TRUE(image->CreateImage(type, kWidth, kHeight, entries, palette.data(), kDpmX,
                                           kDpmY, 15, 0, 0));
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x)
                    image->SetPixel(x, y, (x + y) % entries);
            }
            auto back = RoundTrip(format, *image);
            SCOPED_TRACE(std::string(vivi::tool::FormatName(format)) + " type " +
                         std::to_string(type));
            EXPECT_TRUE(SamePixels(*image, *back));
            EXPECT_TRUE(testsupport::SamePalette(*image, *back));
        }
    }
}

// Types 4, 6 and 7 have no PNG form of their own: they are written as 8-bit RGB (5- and 6-bit
// channels widened by repeating their top bits, with an sBIT chunk) and read back as type 1
// with the same colours, since sBIT never narrows what is read.
TEST(PngRoundTrip, PackedAndPaddedColourComeBackAsType1) {
    for (int type : {4, 6, 7}) {
        auto image = MakeImage(type, kWidth, kHeight, 9);
        auto back = RoundTrip(Format::kPng, *image);
        ASSERT_EQ(back->GetImageType(), 1) << type;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                EXPECT_EQ(back->GetPixelBGR(x, y), image->GetPixelBGR(x, y) & 0xFFFFFF)
                    << "type " << type << " at " << x << "," << y;
            }
        }
    }
}

// JPEG is lossy: a smooth picture at quality 100 comes back within a few levels, with its type
// and its resolution in whole dots per inch.
TEST(JpegRoundTrip, ColourAndGrayWithinTolerance) {
    for (int type : {1, 5}) {
        auto image = std::make_unique<PRuda>();
        ASSERT_TRUE(image->CreateImage(type, 40, 24, 0, nullptr, 3780, 2835, 15, 0, 0));
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 40; ++x) {
                const uint32_t b = 40 + x * 4, g = 60 + y * 5, r = 200 - x * 3;
                image->SetPixel(x, y, type == 5 ? b : b | g << 8 | r << 16);
            }
        }
        const std::vector<uint8_t> bytes = vivi::tool::EncodeJpeg(*image, 100);
        auto back = vivi::tool::DecodeJpeg(bytes).image;
        ASSERT_EQ(back->GetImageType(), type);
        ASSERT_EQ(back->GetImageWidth(), 40);
        ASSERT_EQ(back->GetImageHeight(), 24);
        EXPECT_EQ(back->GetDpmX(), 3780);
        EXPECT_EQ(back->GetDpmY(), 2835);
        int worst = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 40; ++x) {
                const uint32_t a = image->GetPixelBGR(x, y), b = back->GetPixelBGR(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                     static_cast<int>((b >> shift) & 0xFF)));
                }
            }
        }
        EXPECT_LE(worst, 4) << "type " << type;
    }
}

// No dead ends: every type goes into JPEG and BMP. JPEG expands palettes, rounds 16-bit
// samples to 8 bits and flattens alpha onto white (or the background asked for); BMP rounds
// 16-bit samples to 8 bits. Each image is one colour, so JPEG brings it back within a level or
// two, and BMP exactly.
TEST(NoDeadEnds, EveryTypeIntoJpegAndBmp) {
    const auto round16 = [](unsigned v) { return (v * 255u + 32767u) / 65535u; };
    struct Case {
        int type;
        std::vector<uint8_t> pixel;  // one stored pixel (a whole byte for the packed types)
        uint32_t background;         // 0xRRGGBB
        uint32_t expected;           // 0xRRGGBB after flattening
    };
    const unsigned b16 = 0x12F0, g16 = 0x8080, r16 = 0xFE01;
    const uint32_t rgb48 = round16(r16) << 16 | round16(g16) << 8 | round16(b16);
    // B 200, G 100, R 50 at alpha 64 over white and over #102030.
    const auto over = [](unsigned c, unsigned a, unsigned bg) {
        return (c * a + bg * (255 - a) + 127) / 255;
    };
    const uint32_t onWhite = over(50, 64, 255) << 16 | over(100, 64, 255) << 8 | over(200, 64, 255);
    const uint32_t onDark =
        over(50, 64, 0x10) << 16 | over(100, 64, 0x20) << 8 | over(200, 64, 0x30);
    const std::vector<Case> cases = {
        {0, {0xFF}, 0xFFFFFF, 0},  // palette entry 1 of the test palette, filled in below
        {2, {0x33}, 0xFFFFFF, 0},
        {3, {7}, 0xFFFFFF, 0},
        {4, {0x1F, 0x7C}, 0xFFFFFF, 0},
        {6, {0xE0, 0x07}, 0xFFFFFF, 0},
        {7, {10, 20, 30, 0}, 0xFFFFFF, 0x1E140A},
        {8, {0x12, 0xF0, 0x80, 0x80, 0xFE, 0x01}, 0xFFFFFF, rgb48},
        {9, {0x80, 0x80}, 0xFFFFFF, round16(0x8080) * 0x010101u},
        {10, {200, 100, 50, 64}, 0xFFFFFF, onWhite},
        {10, {200, 100, 50, 64}, 0x102030, onDark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        auto image = MakeImage(c.type, 24, 16, 5);
        std::vector<uint8_t> row(static_cast<size_t>(image->GetLineBytes()));
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = c.pixel[i % c.pixel.size()];
        for (int y = 0; y < 16; ++y)
            image->PutHorLine(0, 23, y, row.data());
        const uint32_t expected = c.expected ? c.expected : image->GetPixelBGR(0, 0) & 0xFFFFFF;
        vivi::tool::SaveOptions options;
        options.jpegQuality = 100;
        options.background = c.background;
        auto jpeg =
            vivi::tool::Decode(Format::kJpeg, vivi::tool::Encode(Format::kJpeg, *image, options))
                .image;
        ASSERT_TRUE(jpeg);
        for (int shift = 0; shift < 24; shift += 8) {
            const int want = static_cast<int>(expected >> shift & 0xFF);
            const int got = static_cast<int>(jpeg->GetPixelBGR(11, 7) >> shift & 0xFF);
            EXPECT_LE(std::abs(want - got), 2) << "channel at bit " << shift;
        }
        if (c.type == 8 || c.type == 9) {
            auto bmp = RoundTrip(Format::kBmp, *image);
            EXPECT_EQ(bmp->GetImageType(), c.type == 8 ? 1 : 5);
            EXPECT_EQ(bmp->GetPixelBGR(3, 3) & 0xFFFFFF, expected);
        }
    }
}

// A palette image whose indices pass its palette (the complement of the pixels of a short
// palette) is written, the missing entries black; and the PNG writer takes a side of more than
// the million pixels that libpng allows by default.
TEST(NoDeadEnds, PngIndicesPastThePaletteAndLongSides) {
    auto image = std::make_unique<PRuda>();
    const RGBQUAD two[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
    ASSERT_TRUE(image->CreateImage(3, 5, 2, 2, two, 0, 0, 15, 0, 0));
    const uint8_t indices[8] = {0, 1, 254, 255, 1};
    image->PutHorLine(0, 4, 0, indices);
    auto back = RoundTrip(Format::kPng, *image);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixel(3, 0, nullptr), 255u);
    EXPECT_EQ(back->GetPixelBGR(1, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(back->GetPixelBGR(2, 0) & 0xFFFFFF, 0u);

    auto wide = MakeImage(0, 1000001, 1, 3);
    auto wideBack = RoundTrip(Format::kPng, *wide);
    ASSERT_TRUE(wideBack);
    EXPECT_EQ(wideBack->GetImageWidth(), 1000001);
    EXPECT_TRUE(SamePixels(*wide, *wideBack));
}

}  // namespace
