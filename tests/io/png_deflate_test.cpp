// The PNG image data written on several threads: libpng must read back every pixel, for every
// filter, pixel size and strip size (one row a strip makes every strip primed by the rows
// before it), and the file must not depend on the number of threads.
#include "io/png_deflate.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vivi_io::PngDeflateOptions;
using vivi_io::PngFilter;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A whole file: signature, IHDR for 8-bit samples of the given colour type, then the data.
struct Written {
    std::vector<uint8_t> file;
    bool ok = false;
    std::string error;
};

Written Write(const std::vector<uint8_t>& pixels, int width, int height, int channels,
              const PngDeflateOptions& options) {
    Written result;
    std::vector<uint8_t>& file = result.file;
    const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    file.assign(signature, signature + 8);
    std::vector<uint8_t> ihdr;
    PutBigEndian(ihdr, static_cast<uint32_t>(width));
    PutBigEndian(ihdr, static_cast<uint32_t>(height));
    const uint8_t colourType = channels == 1 ? 0 : channels == 2 ? 4 : channels == 3 ? 2 : 6;
    for (uint8_t byte : {uint8_t{8}, colourType, uint8_t{0}, uint8_t{0}, uint8_t{0}})
        ihdr.push_back(byte);
    PutBigEndian(file, 13);
    const size_t typeAt = file.size();
    for (char c : std::string("IHDR"))
        file.push_back(static_cast<uint8_t>(c));
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    PutBigEndian(file, static_cast<uint32_t>(crc32(0, &file[typeAt], 17)));

    const size_t rowBytes = static_cast<size_t>(width) * channels;
    result.ok = vivi_io::WritePngImageData(
        height, rowBytes, channels, options,
        [&](int32_t y, uint8_t* row) {
            std::memcpy(row, &pixels[static_cast<size_t>(y) * rowBytes], rowBytes);
            return true;
        },
        [&](const uint8_t* data, size_t size) {
            file.insert(file.end(), data, data + size);
            return true;
        },
        &result.error);
    return result;
}

struct Reader {
    const std::vector<uint8_t>* file;
    size_t at = 8;
};

// libpng reports errors by longjmp: the frame that calls setjmp holds plain values only.
bool ReadInto(const std::vector<uint8_t>* file, uint8_t* pixels, size_t rowBytes, int height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{file};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t size) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + size > r->file->size()) png_error(p, "short file");
        std::memcpy(out, r->file->data() + r->at, size);
        r->at += size;
    });
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    for (int y = 0; y < height; ++y)
        png_read_row(png, pixels + rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The pixels libpng reads from the file, or an empty vector when it refuses it.
std::vector<uint8_t> Read(const std::vector<uint8_t>& file, size_t rowBytes, int height) {
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
    if (!ReadInto(&file, pixels.data(), rowBytes, height)) return {};
    return pixels;
}

// Seeded pixels with smooth areas and noise, so that every filter wins some rows.
std::vector<uint8_t> Pixels(int width, int height, int channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * channels; ++x) {
            const size_t at = static_cast<size_t>(y) * width * channels + x;
            const int kind = (y / 3) % 4;
            pixels[at] = kind == 0   ? static_cast<uint8_t>(random())
                         : kind == 1 ? static_cast<uint8_t>(x * 3 + y)
                         : kind == 2 ? static_cast<uint8_t>(x / 7 * 40)
                                     : static_cast<uint8_t>((x ^ y) + (random() & 3));
        }
    return pixels;
}

TEST(PngDeflate, ReadsBackOnEveryFilterPixelSizeAndStripSize) {
    struct Case {
        int width, height, channels;
        PngFilter filter;
        size_t stripBytes;
    };
    // clang-format off
    const Case cases[] = {
        {1,   1,  1, PngFilter::kAdaptive, 1 << 20},
        {1,   70, 3, PngFilter::kPaeth,    1},        // a row a strip, narrow rows: many primed rows
        {37,  29, 3, PngFilter::kAdaptive, 1},
        {37,  29, 4, PngFilter::kAverage,  200},
        {64,  50, 2, PngFilter::kSub,      500},
        {300, 40, 1, PngFilter::kUp,       1000},
        {300, 40, 3, PngFilter::kNone,     3000},
        {700, 90, 3, PngFilter::kAdaptive, 20000},    // rows wider than deflate's window / 2
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << "x" << c.channels << " filter "
                     << static_cast<int>(c.filter) << " strip " << c.stripBytes);
        const std::vector<uint8_t> pixels = Pixels(c.width, c.height, c.channels, 7);
        PngDeflateOptions options;
        options.filter = c.filter;
        options.stripBytes = c.stripBytes;
        options.chunkBytes = 1500;  // several IDAT chunks
        std::vector<uint8_t> first;
        for (int threads : {1, 2, 5}) {
            options.threads = threads;
            const Written written = Write(pixels, c.width, c.height, c.channels, options);
            ASSERT_TRUE(written.ok) << written.error;
            EXPECT_EQ(Read(written.file, static_cast<size_t>(c.width) * c.channels, c.height),
                      pixels)
                << "threads " << threads;
            if (threads == 1)
                first = written.file;
            else
                EXPECT_EQ(written.file, first) << "threads " << threads;
        }
    }
}

TEST(PngDeflate, EveryLevelReadsBack) {
    const std::vector<uint8_t> pixels = Pixels(91, 33, 3, 3);
    for (int level = 0; level <= 9; ++level) {
        PngDeflateOptions options;
        options.level = level;
        options.threads = 3;
        options.stripBytes = 2000;
        const Written written = Write(pixels, 91, 33, 3, options);
        ASSERT_TRUE(written.ok) << written.error;
        EXPECT_EQ(Read(written.file, 91 * 3, 33), pixels) << "level " << level;
    }
}

TEST(PngDeflate, PrimingKeepsTheStripsCloseToOneStream) {
    // Eight random rows over and over: four rows a strip compress only when each strip sees the
    // rows before it, as one stream would.
    const std::vector<uint8_t> noise = Pixels(200, 8, 3, 11);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 400; ++y) {
        const auto row = noise.begin() + (y % 8) * 600;
        pixels.insert(pixels.end(), row, row + 600);
    }
    PngDeflateOptions whole, strips;
    whole.filter = strips.filter = PngFilter::kNone;
    strips.stripBytes = 601 * 4;
    strips.threads = 4;
    const size_t one = Write(pixels, 200, 400, 3, whole).file.size();
    const size_t many = Write(pixels, 200, 400, 3, strips).file.size();
    // a few bytes a strip for its flush and block header; unprimed, 25 times one stream
    EXPECT_LT(static_cast<double>(many), 2.0 * static_cast<double>(one)) << one;
}

TEST(PngDeflate, AFailingRowOrSinkFailsTheWrite) {
    const std::vector<uint8_t> pixels = Pixels(50, 60, 3, 5);
    for (int threads : {1, 4}) {
        PngDeflateOptions options;
        options.threads = threads;
        options.stripBytes = 151 * 5;
        std::string error;
        bool ok = vivi_io::WritePngImageData(
            60, 150, 3, options, [&](int32_t y, uint8_t*) { return y != 41; },
            [](const uint8_t*, size_t) { return true; }, &error);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        size_t written = 0;
        ok = vivi_io::WritePngImageData(
            60, 150, 3, options,
            [&](int32_t y, uint8_t* row) {
                std::memcpy(row, &pixels[static_cast<size_t>(y) * 150], 150);
                return true;
            },
            [&](const uint8_t*, size_t size) {
                written += size;
                return written < 2000;
            },
            &error);
        EXPECT_FALSE(ok) << "threads " << threads;
    }
}

}  // namespace
