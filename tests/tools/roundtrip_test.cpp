// Round trips through the codecs: every type written and read back through each format that
// can hold it, with the same type, size, pixels, palette and resolution; and the clear refusals
// where a format cannot hold a type.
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

// Where a format cannot hold a type, the error says what to do instead.
TEST(Refusals, FormatsThatCannotHoldTheType) {
    struct Case {
        Format format;
        int type;
        const char* hint;
    };
    const Case cases[] = {
        {Format::kBmp, 8, "PNG"},       {Format::kBmp, 9, "PNG"},
        {Format::kJpeg, 0, "--type 1"}, {Format::kJpeg, 3, "convert"},
        {Format::kJpeg, 8, "--type 5"}, {Format::kJpeg, 10, "convert"},
    };
    for (const Case& c : cases) {
        auto image = MakeImage(c.type, 4, 4, 1);
        try {
            vivi::tool::Encode(c.format, *image, {});
            ADD_FAILURE() << "type " << c.type << " was accepted";
        } catch (const vivi::tool::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.hint), std::string::npos) << error.what();
        }
    }
}

}  // namespace
