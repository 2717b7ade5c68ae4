// Malformed and hostile files: each must give one clean Error saying what is wrong, and never
// a crash, an over-read or a huge allocation (run these under -fsanitize=address,undefined).
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/errors.h"
#include "lib/formats.h"
#include "support/images.h"
#include "tool_test_support.h"

namespace {

using tooltest::Put16;
using tooltest::Put32;

// A BMP file with a 40-byte header, a palette of `colours` gray entries (for up to 8 bits) and
// the given pixel bytes. Fields can be changed afterwards at their file offsets:
//   10 pixel offset, 18 width, 22 height, 28 bits, 30 compression, 46 colours used.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         uint32_t colours, const std::vector<uint8_t>& pixels) {
    const uint32_t paletteBytes = colours * 4;
    std::vector<uint8_t> file(54 + paletteBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<uint32_t>(54 + paletteBytes + pixels.size()));
    Put32(file, 10, 54 + paletteBytes);
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bits);
    Put32(file, 30, compression);
    Put32(file, 46, colours);
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / std::max(1u, colours - 1));
        file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = v;
    }
    // Appended by index: g++ 12 warns falsely about vector::insert of a short range here.
    const size_t at = file.size();
    file.resize(at + pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        file[at + i] = pixels[i];
    return file;
}

// 4 x 2, 8 bits, 4 colours: rows of 4 bytes, no padding.
std::vector<uint8_t> SmallBmp() {
    return Bmp(4, 2, 8, 0, 4, std::vector<uint8_t>(8, 1));
}

std::vector<uint8_t> Rle8(const std::vector<uint8_t>& data, int32_t width = 4, int32_t height = 2) {
    return Bmp(width, height, 8, 1, 16, data);
}
std::vector<uint8_t> Rle4(const std::vector<uint8_t>& data, int32_t width = 3, int32_t height = 2) {
    return Bmp(width, height, 4, 2, 16, data);
}

std::vector<uint8_t> With(std::vector<uint8_t> file,
                          const std::function<void(std::vector<uint8_t>&)>& change) {
    change(file);
    return file;
}

struct Malformed {
    const char* name;
    std::vector<uint8_t> file;
    const char* expected;  // a part of the message
};

class MalformedBmp : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedBmp, CleanErrorSayingWhatIsWrong) {
    const Malformed& c = GetParam();
    try {
        vivi::tool::DecodeBmp(c.file);
        ADD_FAILURE() << c.name << ": accepted";
    } catch (const vivi::tool::Error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(c.expected), std::string::npos)
            << c.name << ": message \"" << message << "\" lacks \"" << c.expected << "\"";
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    }
}

std::vector<Malformed> BmpCases() {
    const std::vector<uint8_t> good = SmallBmp();
    return {
        {"too_short", std::vector<uint8_t>(good.begin(), good.begin() + 10), "truncated"},
        {"no_signature", With(good, [](auto& f) { f[0] = 'X'; }), "not a BMP"},
        {"header_size", With(good, [](auto& f) { Put32(f, 14, 100); }), "header size 100"},
        {"header_cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), "truncated"},
        {"zero_width", With(good, [](auto& f) { Put32(f, 18, 0); }), "width 0"},
        {"negative_width", With(good, [](auto& f) { Put32(f, 18, static_cast<uint32_t>(-5)); }),
         "width -5"},
        {"zero_height", With(good, [](auto& f) { Put32(f, 22, 0); }), "height 0"},
        {"height_int_min",
         With(good, [](auto& f) { Put32(f, 22, static_cast<uint32_t>(INT_MIN)); }), "-2147483648"},
        {"huge_dimensions", Bmp(100000, 100000, 24, 0, 0, {}), "more than the limit"},
        {"huge_width_32bit", Bmp(INT_MAX, 1, 32, 0, 0, {}), "more than the limit"},
        {"huge_top_down", Bmp(1 << 20, -(1 << 20), 1, 0, 2, {}), "more than the limit"},
        {"pixels_truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), "truncated"},
        {"offset_past_end", With(good, [](auto& f) { Put32(f, 10, 100000); }), "past the end"},
        {"offset_in_header", With(good, [](auto& f) { Put32(f, 10, 20); }), "inside the header"},
        {"palette_too_large", With(good, [](auto& f) { Put32(f, 46, 300); }), "too large"},
        {"palette_past_end",
         [] {
             auto f = Bmp(4, 2, 8, 0, 256, {});
             f.resize(500);
             return f;
         }(),
         "palette of 256 colours runs past the end"},
        {"index_out_of_range_8bit", With(good, [](auto& f) { f[f.size() - 2] = 7; }),
         "palette index 7"},
        {"index_out_of_range_4bit", Bmp(3, 1, 4, 0, 3, {0x01, 0x30, 0, 0}), "palette index 3"},
        {"index_out_of_range_1bit", Bmp(9, 1, 1, 0, 1, {0x00, 0x80, 0, 0}), "palette index 1"},
        {"bit_count", With(good, [](auto& f) { Put16(f, 28, 7); }), "bit count 7"},
        {"embedded_jpeg_not_jpeg", With(good, [](auto& f) { Put32(f, 30, 4); }), "embedded JPEG"},
        {"rle8_on_24bit", Bmp(4, 2, 24, 1, 0, std::vector<uint8_t>(24, 0)), "RLE8 needs 8-bit"},
        {"rle_top_down",
         With(Rle8({0, 1}), [](auto& f) { Put32(f, 22, static_cast<uint32_t>(-2)); }), "top-down"},
        {"bitfields_on_8bit", With(good, [](auto& f) { Put32(f, 30, 3); }), "16- or 32-bit"},
        {"masks_16bit",
         With(Bmp(2, 1, 16, 3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}),
              [](auto& f) {
                  Put32(f, 54, 0x0F0F), Put32(f, 58, 0x00F0), Put32(f, 62, 0);
                  Put32(f, 10, 66);
              }),
         "not contiguous"},
        {"masks_cut", Bmp(2, 1, 16, 3, 0, {1, 2}), "masks are cut short"},
        {"rle8_run_past_row", Rle8({5, 1, 0, 1}), "runs past the end of the row"},
        {"rle8_run_after_full_row", Rle8({4, 1, 1, 2, 0, 0, 0, 1}), "runs past the end of the row"},
        {"rle8_literal_past_row", Rle8({0, 6, 1, 2, 3, 4, 5, 6, 0, 1}), "literal run of 6"},
        {"rle8_literal_cut", Rle8({0, 4, 1, 2}), "literal run is cut short"},
        {"rle8_delta_past_image", Rle8({0, 2, 1, 5, 0, 1}), "delta (1, 5) moves past the image"},
        {"rle8_delta_past_row", Rle8({0, 2, 9, 0, 0, 1}), "moves past the image"},
        {"rle8_delta_cut", Rle8({0, 2, 1}), "delta is cut short"},
        {"rle8_rows_past_end", Rle8({0, 0, 0, 0, 2, 1, 0, 1}), "past the last row"},
        {"rle8_no_end", Rle8({2, 1}), "ends before the end-of-bitmap"},
        {"rle8_index_out_of_range", Rle8({2, 16, 0, 1}), "palette index 16"},
        {"rle4_run_past_row", Rle4({4, 0x12, 0, 1}), "RLE4 run of 4 pixels"},
        {"rle4_literal_past_row", Rle4({0, 5, 0x12, 0x34, 0x50, 0, 0, 1}), "RLE4 literal run of 5"},
        {"rle4_literal_cut", Rle4({0, 3, 0x12}), "cut short"},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedBmp, ::testing::ValuesIn(BmpCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Well-formed RLE with every escape: runs, literals (odd lengths, padded), a delta, end of line
// and end of bitmap, against pixels worked out by hand. Rows in the file go bottom-up.
TEST(RleDecoding, EveryEscape) {
    // 6 x 3, RLE8. File row 0 (the bottom, picture row 2): a run of three 5s and a literal
    // 1 2 3 (one pad byte); end of line. File row 1: a delta of 2 right and 1 up skips it (it
    // stays 0) and lands at column 2 of file row 2 (picture row 0): a run of two 9s; end.
    const auto file = Rle8({3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 2, 9, 0, 1}, 6, 3);
    auto image = vivi::tool::DecodeBmp(file).image;
    ASSERT_EQ(image->GetImageType(), 3);
    const uint32_t expected[3][6] = {{0, 0, 9, 9, 0, 0}, {0, 0, 0, 0, 0, 0}, {5, 5, 5, 1, 2, 3}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(image->GetPixel(x, y, nullptr), expected[y][x]) << x << "," << y;
    }

    // RLE4, 6 x 1: a run of 3 alternating nibbles 1, 2, 1, then a literal of 3: 7, 8, 9.
    const auto file4 = Rle4({3, 0x12, 0, 3, 0x78, 0x90, 0, 1}, 6, 1);
    auto image4 = vivi::tool::DecodeBmp(file4).image;
    ASSERT_EQ(image4->GetImageType(), 2);
    const uint32_t expected4[6] = {1, 2, 1, 7, 8, 9};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(image4->GetPixel(x, 0, nullptr), expected4[x]) << x;
}

// Top-down rows, the core header and the 8-bit gray ramp that loads as gray.
TEST(BmpVariants, TopDownCoreHeaderAndGrayRamp) {
    // Top-down 2 x 2, 8-bit, 4 colours: the first row in the file is the top row.
    auto topDown = Bmp(2, -2, 8, 0, 4, {1, 2, 0, 0, 3, 0, 0, 0});
    auto image = vivi::tool::DecodeBmp(topDown).image;
    EXPECT_EQ(image->GetPixel(0, 0, nullptr), 1u);
    EXPECT_EQ(image->GetPixel(1, 0, nullptr), 2u);
    EXPECT_EQ(image->GetPixel(0, 1, nullptr), 3u);

    // The same picture bottom-up with a full gray ramp: type 5, gray levels = indices.
    auto ramp = Bmp(2, 2, 8, 0, 256, {3, 0, 0, 0, 1, 2, 0, 0});
    auto gray = vivi::tool::DecodeBmp(ramp).image;
    EXPECT_EQ(gray->GetImageType(), 5);
    EXPECT_EQ(gray->GetPixel(0, 0, nullptr), 1u);
    EXPECT_EQ(gray->GetPixel(0, 1, nullptr), 3u);

    // A 12-byte core header, 24-bit, 1 x 1: blue 10, green 20, red 30.
    std::vector<uint8_t> core(30, 0);
    core[0] = 'B', core[1] = 'M';
    Put32(core, 10, 26);
    Put32(core, 14, 12);
    Put16(core, 18, 1), Put16(core, 20, 1), Put16(core, 22, 1), Put16(core, 24, 24);
    core[26] = 10, core[27] = 20, core[28] = 30;
    auto colour = vivi::tool::DecodeBmp(core).image;
    EXPECT_EQ(colour->GetImageType(), 1);
    EXPECT_EQ(colour->GetPixelBGR(0, 0), 10u | 20u << 8 | 30u << 16);
}

// A 124-byte header with bit fields and an alpha mask loads as type 10; without the alpha mask
// as type 7.
TEST(BmpVariants, FullHeaderWithAlphaMask) {
    for (const bool alpha : {true, false}) {
        std::vector<uint8_t> file(14 + 124, 0);
        file[0] = 'B', file[1] = 'M';
        Put32(file, 10, 14 + 124);
        Put32(file, 14, 124);
        Put32(file, 18, 1), Put32(file, 22, 1);
        Put16(file, 26, 1), Put16(file, 28, 32);
        Put32(file, 30, 3);
        Put32(file, 54, 0xFF0000), Put32(file, 58, 0xFF00), Put32(file, 62, 0xFF);
        Put32(file, 66, alpha ? 0xFF000000u : 0);
        for (uint8_t b : {1, 2, 3, 4})
            file.push_back(b);
        auto image = vivi::tool::DecodeBmp(file).image;
        EXPECT_EQ(image->GetImageType(), alpha ? 10 : 7);
        EXPECT_EQ(image->GetPixel(0, 0, nullptr), 0x04030201u);
    }
}

// ---- PNG and JPEG --------------------------------------------------------------------------

// A PNG made chunk by chunk: IHDR (width, height, depth, colour type), PLTE when given, one
// IDAT of the raw filtered rows, IEND.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour,
                         const std::vector<uint8_t>& palette, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    header[8] = depth;
    header[9] = colour;
    tooltest::AppendPngChunk(png, "IHDR", header);
    if (!palette.empty()) tooltest::AppendPngChunk(png, "PLTE", palette);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    tooltest::AppendPngChunk(png, "IDAT", packed);
    tooltest::AppendPngChunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> GoodPng() {
    return Png(2, 2, 8, 0, {}, {0, 10, 20, 0, 30, 40});
}

class MalformedOther : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedOther, CleanError) {
    const Malformed& c = GetParam();
    const auto format = vivi::tool::SniffFormat(c.file);
    ASSERT_TRUE(format.has_value()) << c.name;
    try {
        vivi::tool::Decode(*format, c.file);
        ADD_FAILURE() << c.name << ": accepted";
    } catch (const vivi::tool::Error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(c.expected), std::string::npos)
            << c.name << ": message \"" << message << "\" lacks \"" << c.expected << "\"";
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

std::vector<uint8_t> GoodJpeg() {
    auto image = testsupport::MakeImage(1, 32, 32, 5);
    return vivi::tool::EncodeJpeg(*image, 90);
}

std::vector<Malformed> OtherCases() {
    const std::vector<uint8_t> png = GoodPng();
    const std::vector<uint8_t> jpeg = GoodJpeg();
    // The JPEG frame header: FF C0, length, precision, height, width.
    size_t frame = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            frame = i;
            break;
        }
    }
    return {
        {"png_truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
         "truncated"},
        {"png_bad_crc", With(png, [](auto& f) { f[20] ^= 1; }), "CRC"},
        {"png_zero_width", Png(0, 2, 8, 0, {}, {0, 0}), "IHDR"},
        {"png_huge", Png(60000, 60000, 8, 2, {}, {0, 1, 2, 3}), "more than the limit"},
        {"png_index_out_of_range", Png(2, 1, 2, 3, {0, 0, 0, 255, 255, 255}, {0, 0x30}),
         "palette index 3"},
        {"png_no_palette", Png(2, 1, 8, 3, {}, {0, 0, 0}), "PLTE"},
        {"jpeg_truncated", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
         "JPEG"},
        {"jpeg_garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34, 0x56}, "JPEG"},
        {"jpeg_huge",
         With(jpeg,
              [frame](auto& f) {
                  f[frame + 5] = 0xFF, f[frame + 6] = 0xDC, f[frame + 7] = 0xFF,
                            f[frame + 8] = 0xDC;
              }),
         "more than the limit"},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedOther, ::testing::ValuesIn(OtherCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The handmade PNG itself is fine, so the cases above fail for their own reason.
TEST(PngFixture, GoodPngDecodes) {
    auto image = vivi::tool::DecodePng(GoodPng()).image;
    EXPECT_EQ(image->GetImageType(), 5);
    EXPECT_EQ(image->GetPixel(1, 1, nullptr), 40u);
    auto palette =
        vivi::tool::DecodePng(Png(2, 1, 2, 3, {0, 0, 0, 255, 255, 255}, {0, 0x10})).image;
    EXPECT_EQ(palette->GetImageType(), 2);
    EXPECT_EQ(palette->GetPixel(1, 0, nullptr), 1u);
}

}  // namespace
