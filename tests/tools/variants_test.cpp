// Format variants read against pixels worked out by hand from the formats' documentation: every
// BMP header size and its palette form, bit-field masks of every kind, RLE24, BMPs that wrap a
// PNG or JPEG, PNG sBIT, and CMYK and YCCK JPEGs. The fixtures are built here, byte by byte.
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"
#include "support/images.h"
#include "tool_test_support.h"

namespace {

using tooltest::Put16;
using tooltest::Put32;

// What a BMP fixture holds; the file is laid out as the format says: file header, info header
// of headerSize bytes (a 12-byte core header has 16-bit sizes), masks after a 40-byte header
// when given, the palette (entryBytes a colour), the pixel data.
struct BmpFixture {
    uint32_t headerSize = 40;
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;   // R, G, B(, A): inside the header from 52 bytes on
    std::vector<uint8_t> palette;  // entries of entryBytes, B, G, R(, 0)
    std::vector<uint8_t> pixels;
};

std::vector<uint8_t> MakeBmp(const BmpFixture& s) {
    std::vector<uint8_t> file(14 + s.headerSize, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 14, s.headerSize);
    if (s.headerSize == 12) {
        Put16(file, 18, static_cast<uint32_t>(s.width));
        Put16(file, 20, static_cast<uint32_t>(s.height));
        Put16(file, 22, 1);
        Put16(file, 24, s.bits);
    } else {
        Put32(file, 18, static_cast<uint32_t>(s.width));
        Put32(file, 22, static_cast<uint32_t>(s.height));
        Put16(file, 26, 1);
        Put16(file, 28, s.bits);
        if (s.headerSize >= 20) Put32(file, 30, s.compression);
        for (size_t i = 0; i < s.masks.size() && s.headerSize >= 52; ++i)
            Put32(file, 54 + 4 * i, s.masks[i]);
    }
    if (s.headerSize == 40) {
        for (uint32_t mask : s.masks) {
            file.resize(file.size() + 4);
            Put32(file, file.size() - 4, mask);
        }
    }
    file.insert(file.end(), s.palette.begin(), s.palette.end());
    Put32(file, 10, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), s.pixels.begin(), s.pixels.end());
    Put32(file, 2, static_cast<uint32_t>(file.size()));
    return file;
}

// One expected pixel: GetPixel's value (the stored value: index, packed word, B|G<<8|R<<16, or
// the 32-bit word with alpha in the top byte).
struct Expected {
    int x, y;
    uint32_t value;
};

struct BmpVariant {
    const char* name;
    BmpFixture fixture;
    int type;
    std::vector<Expected> pixels;
    const char* details;  // part of the decoder's details for `vivi info`
};

std::vector<BmpVariant> BmpVariants() {
    // 8-bit 2 x 1 rows and 4-bit 3 x 1 rows are padded to 4 bytes.
    return {
        // OS/2 1.x: 16-bit sizes, 3-byte palette entries, and only as many entries as fit
        // before the pixels (3 here, with no count given).
        {"os2_core_short_palette",
         {12, 2, 1, 8, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, 0, 0}},
         3,
         {{0, 0, 2}, {1, 0, 1}},
         "3-colour palette in the file (3-byte entries)"},
        {"os2_core_1bit",
         {12, 3, 1, 1, 0, {}, {0, 0, 0, 255, 255, 255}, {0xA0, 0, 0, 0}},
         0,
         {{0, 0, 1}, {1, 0, 0}, {2, 0, 1}},
         "12-byte header"},
        // OS/2 2.x: 16-byte and 64-byte headers, 4-byte palette entries.
        {"os2_16_24bit", {16, 1, 1, 24, 0, {}, {}, {10, 20, 30, 0}}, 1, {{0, 0, 0x1E140A}}, "OS/2"},
        {"os2_64_4bit",
         {64, 3, 1, 4, 0, {}, std::vector<uint8_t>(16 * 4, 7), {0x21, 0xF0, 0, 0}},
         2,
         {{0, 0, 2}, {1, 0, 1}, {2, 0, 15}},
         "64-byte OS/2 2.x header"},
        // OS/2 RLE24: a run of two B, G, R = 1, 2, 3, a literal of three pixels (nine bytes,
        // padded to ten), end of bitmap.
        {"os2_64_rle24",
         {64, 5, 1, 24, 4, {}, {}, {2, 1, 2, 3, 0, 3, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1}},
         1,
         {{0, 0, 0x030201}, {1, 0, 0x030201}, {2, 0, 0x070809}, {4, 0, 0x010203}},
         "RLE24"},
        // Windows headers: 52 and 56 bytes hold the masks themselves.
        {"v2_52_555",
         {52, 1, 1, 16, 3, {0x7C00, 0x03E0, 0x001F}, {}, {0x21, 0x04, 0, 0}},
         4,
         {{0, 0, 0x0421}},
         "52-byte header"},
        {"v3_56_argb",
         {56, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, {1, 2, 3, 4}},
         10,
         {{0, 0, 0x04030201}},
         "masks R 00FF0000 G 0000FF00 B 000000FF A FF000000"},
        {"v1_40_565_fields",
         {40, 1, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x1F, 0xF8, 0, 0}},
         6,
         {{0, 0, 0xF81F}},
         "masks R F800 G 07E0 B 001F"},
        {"v4_108_rgb_no_fields",
         {108, 1, 1, 32, 0, {0, 0, 0, 0xFF000000}, {}, {1, 2, 3, 4}},
         7,
         {{0, 0, 0x04030201}},
         "108-byte header"},
        // Masks that no store type has: each channel scaled by v * 255 / max, rounded.
        // Red in the low byte (R, G, B, A byte order): exact at 8 bits.
        {"rgba_byte_order",
         {124, 1, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, {10, 20, 30, 40}},
         10,
         {{0, 0, 0x280A141E}},
         "scaled"},
        // 10-10-10: 512 * 255 / 1023 = 127.6 -> 128; 1023 -> 255; 1 -> 0.25 -> 0.
        {"rgb_10_10_10",
         {40,
          1,
          1,
          32,
          3,
          {0x3FF00000, 0x000FFC00, 0x000003FF},
          {},
          {0x01, 0xFC, 0x0F, 0x20}},  // R 512, G 1023, B 1
         1,
         {{0, 0, 0x80FF00}},
         "scaled"},
        // 5-5-5-1 with the alpha bit: 31 -> 255, 16 -> 131.6 -> 132, 1 -> 8.2 -> 8; alpha 1 ->
        // 255, 0 -> 0.
        {"argb_1555",
         {56, 2, 1, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, {0x01, 0xFE, 0x00, 0x7C}},
         10,
         {{0, 0, 0xFFFF8408}, {1, 0, 0x00FF0000}},
         "A 8000"},
        // 4-4-4-4 through BI_ALPHABITFIELDS after a 40-byte header: 15 -> 255, 8 -> 136, 1 -> 17.
        {"argb_4444_alpha_bitfields",
         {40, 1, 1, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, {0x81, 0x1F, 0, 0}},
         10,
         {{0, 0, 0x11FF8811}},
         "bit fields with alpha"},
        // Masks narrower than 8 bits without alpha: 3-3-2. R 7 -> 255, G 2 -> 73, B 1 -> 85.
        {"rgb_332_in_16bit",
         {40, 1, 1, 16, 3, {0xE0, 0x1C, 0x03}, {}, {0xE9, 0x00, 0, 0}},
         1,
         {{0, 0, 0xFF4955}},
         "masks R 00E0 G 001C B 0003"},
    };
}

class BmpVariantRead : public ::testing::TestWithParam<BmpVariant> {};

TEST_P(BmpVariantRead, TypeAndPixelsAsDocumented) {
    const BmpVariant& c = GetParam();
    const vivi::tool::Decoded decoded = vivi::tool::DecodeBmp(MakeBmp(c.fixture));
    ASSERT_EQ(decoded.image->GetImageType(), c.type) << decoded.details;
    for (const Expected& e : c.pixels) {
        EXPECT_EQ(decoded.image->GetPixel(e.x, e.y, nullptr), e.value)
            << std::hex << "at " << e.x << "," << e.y << ": " << decoded.details;
    }
    EXPECT_NE(decoded.details.find(c.details), std::string::npos) << decoded.details;
}

INSTANTIATE_TEST_SUITE_P(Table, BmpVariantRead, ::testing::ValuesIn(BmpVariants()),
                         [](const auto& info) { return std::string(info.param.name); });

// A core header's palette colours are read from 3-byte entries (B, G, R), not 4.
TEST(BmpVariants, CorePaletteEntriesAreThreeBytes) {
    const auto file = MakeBmp({12, 2, 1, 8, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, 0, 0}});
    const auto image = vivi::tool::DecodeBmp(file).image;
    RGBQUAD palette[3] = {};
    ASSERT_EQ(image->GetPaletteColours(palette, 3), 3);
    EXPECT_EQ(palette[1].rgbBlue, 4);
    EXPECT_EQ(palette[1].rgbGreen, 5);
    EXPECT_EQ(palette[1].rgbRed, 6);
    EXPECT_EQ(image->GetPixelBGR(0, 0), 7u | 8u << 8 | 9u << 16);
}

// Compressions and masks that cannot be read are refused by name.
TEST(BmpVariants, RefusalsNameWhatIsUnsupported) {
    struct Case {
        BmpFixture fixture;
        const char* message;
    };
    const Case cases[] = {
        {{64, 8, 1, 1, 3, {}, std::vector<uint8_t>(8, 0), {0, 0}}, "Huffman 1D"},
        {{40, 1, 1, 16, 3, {0x0F0F, 0x00F0, 0}, {}, {0, 0, 0, 0}}, "not contiguous"},
        {{40, 1, 1, 16, 3, {0x1F0, 0x0F0, 0xF}, {}, {0, 0, 0, 0}}, "overlap"},
        {{40, 1, 1, 16, 3, {0x1F0000, 0x3E0, 0x1F}, {}, {0, 0, 0, 0}}, "reach past the pixel"},
        {{40, 1, 1, 32, 3, {0, 0, 0}, {}, {0, 0, 0, 0}}, "without a colour mask"},
        {{40, 1, 1, 24, 4, {}, {}, {0, 0, 0, 0}}, "embedded JPEG"},
    };
    for (const Case& c : cases) {
        try {
            vivi::tool::DecodeBmp(MakeBmp(c.fixture));
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const vivi::tool::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// A BMP may wrap a whole PNG (compression 5) or JPEG (compression 4): it reads as that file.
TEST(BmpVariants, EmbeddedPngAndJpegGoThroughTheirReaders) {
    auto image = testsupport::MakeImage(1, 9, 5, 42);
    for (const uint32_t compression : {5u, 4u}) {
        const std::vector<uint8_t> inner =
            compression == 5 ? vivi::tool::EncodePng(*image) : vivi::tool::EncodeJpeg(*image, 90);
        const std::vector<uint8_t> file = MakeBmp({40, 9, 5, 0, compression, {}, {}, inner});
        const vivi::tool::Decoded decoded = vivi::tool::DecodeBmp(file);
        const vivi::tool::Decoded direct =
            compression == 5 ? vivi::tool::DecodePng(inner) : vivi::tool::DecodeJpeg(inner);
        EXPECT_TRUE(testsupport::SamePixels(*direct.image, *decoded.image)) << compression;
        EXPECT_NE(decoded.details.find(compression == 5 ? "embedded PNG" : "embedded JPEG"),
                  std::string::npos)
            << decoded.details;
    }
}

// ---- PNG sBIT ------------------------------------------------------------------------------

// An sBIT chunk saying 5 (or 5-6-5) significant bits is a hint: the 8-bit samples are loaded
// as they are, so a plain convert changes no pixel.
TEST(PngSbit, NeverNarrowsTheType) {
    auto image = testsupport::MakeImage(1, 11, 6, 17);  // samples with every low bit in use
    for (const std::vector<uint8_t>& bits :
         {std::vector<uint8_t>{5, 5, 5}, std::vector<uint8_t>{5, 6, 5}}) {
        std::vector<uint8_t> png = vivi::tool::EncodePng(*image);
        tooltest::InsertPngChunk(png, 8 + 25, "sBIT", bits);  // right after the IHDR chunk
        const vivi::tool::Decoded decoded = vivi::tool::DecodePng(png);
        ASSERT_EQ(decoded.image->GetImageType(), 1) << decoded.details;
        EXPECT_TRUE(testsupport::SamePixels(*image, *decoded.image));
        EXPECT_NE(decoded.details.find("sBIT"), std::string::npos) << decoded.details;
    }
}

// An interlaced PNG (its passes revisit every row) reads as the same picture as a plain one.
TEST(PngInterlaced, ReadsAsThePlainPicture) {
    auto image = testsupport::MakeImage(1, 13, 7, 23);
    std::vector<uint8_t> rows(13 * 3 * 7);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 13; ++x) {
            const uint32_t bgr = image->GetPixelBGR(x, y);
            uint8_t* p = &rows[(static_cast<size_t>(y) * 13 + x) * 3];
            p[0] = static_cast<uint8_t>(bgr >> 16), p[1] = static_cast<uint8_t>(bgr >> 8);
            p[2] = static_cast<uint8_t>(bgr);
        }
    }
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, 13, 7, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < 7; ++y)
        pointers.push_back(&rows[static_cast<size_t>(y) * 13 * 3]);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);

    const vivi::tool::Decoded decoded = vivi::tool::DecodePng(file);
    EXPECT_NE(decoded.details.find("interlaced"), std::string::npos) << decoded.details;
    EXPECT_TRUE(testsupport::SamePixels(*image, *decoded.image));
}

// ---- CMYK and YCCK JPEG --------------------------------------------------------------------

// A 16 x 16 JPEG of one CMYK colour, as stored (Adobe's writers store it inverted), written
// in the given colour space, with or without Adobe's marker.
std::vector<uint8_t> CmykJpeg(const uint8_t stored[4], J_COLOR_SPACE space, bool adobe) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, space);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(16 * 4);
    for (size_t x = 0; x < 16; ++x) {
        for (size_t k = 0; k < 4; ++k)
            row[4 * x + k] = stored[k];
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(JpegCmyk, DecodesToColourByTheInvertedAdobeRule) {
    // Stored C, M, Y, K = 200, 100, 50, 220. Inverted (Adobe): R = 200 * 220 / 255 = 172.5 ->
    // 173, G = 100 * 220 / 255 = 86.3 -> 86, B = 50 * 220 / 255 = 43.1 -> 43. Without the marker
    // the values are ink: R = 55 * 35 / 255 = 7.5 -> 8, G = 155 * 35 / 255 = 21.3 -> 21,
    // B = 205 * 35 / 255 = 28.1 -> 28.
    const uint8_t stored[4] = {200, 100, 50, 220};
    struct Case {
        J_COLOR_SPACE space;
        bool adobe;
        int red, green, blue;
        const char* details;
    };
    const Case cases[] = {
        {JCS_CMYK, true, 173, 86, 43, "CMYK"},
        {JCS_YCCK, true, 173, 86, 43, "YCCK"},
        {JCS_CMYK, false, 8, 21, 28, "CMYK"},
    };
    for (const Case& c : cases) {
        const vivi::tool::Decoded decoded =
            vivi::tool::DecodeJpeg(CmykJpeg(stored, c.space, c.adobe));
        ASSERT_EQ(decoded.image->GetImageType(), 1) << decoded.details;
        EXPECT_NE(decoded.details.find(c.details), std::string::npos) << decoded.details;
        for (const int x : {0, 7, 15}) {
            const uint32_t bgr = decoded.image->GetPixelBGR(x, x);
            // Quality 100 on one flat colour: the codec's rounding is at most a level or two.
            EXPECT_NEAR(static_cast<int>(bgr >> 16 & 0xFF), c.red, 2) << c.details << c.adobe;
            EXPECT_NEAR(static_cast<int>(bgr >> 8 & 0xFF), c.green, 2) << c.details << c.adobe;
            EXPECT_NEAR(static_cast<int>(bgr & 0xFF), c.blue, 2) << c.details << c.adobe;
        }
    }
}

}  // namespace
