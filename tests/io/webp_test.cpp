// WebP through libwebp: lossless files (with and without alpha) come back exactly, lossy ones
// within a few levels; Pillow reads what was written as it was meant, and this library reads
// Pillow's files as Pillow does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/io_test_support.h"
#include "support/images.h"

namespace {

using iotest::ScratchFolder;

// As the library may be built without libwebp, both tests ask its format list and skip when WebP
// is not there.
bool HaveWebp() {
    for (const ruda::io::FormatInfo& info : ruda::io::Formats()) {
        if (info.format == ruda::io::Format::kWebp) return true;
    }
    return false;
}

// The largest difference of any channel (alpha too for type 10).
int WorstDifference(const PRuda& a, const PRuda& b) {
    // The loops run over the size of `a`, so `b` must be at least as large; the tests pass the
    // source picture first.
    int worst = 0;
    for (int y = 0; y < a.GetImageHeight(); ++y) {
        for (int x = 0; x < a.GetImageWidth(); ++x) {
            const uint32_t p = a.GetPixel(x, y, nullptr), q = b.GetPixel(x, y, nullptr);
            // Each pass takes one byte of the 32-bit pixel. The bytes are made signed before the
            // subtraction, because an unsigned 3 - 5 would wrap to a huge number.
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(static_cast<int>(p >> shift & 0xFF) -
                                                 static_cast<int>(q >> shift & 0xFF)));
        }
    }
    return worst;
}

// A smooth picture (lossy coding keeps it close), with a ramp of alpha for type 10.
std::unique_ptr<PRuda> Smooth(int type) {
    auto image = std::make_unique<PRuda>();
    image->CreateImage(type, 48, 32, 0, nullptr, 0, 0, 15, 0, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Blue climbs from 40 to 181, green from 60 to 184, and red falls from 200 to 106. All
            // stay within 0 to 255, so none spills into its neighbour when they are shifted
            // together.
            const uint32_t bgr = (40u + 3 * x) | (60u + 4 * y) << 8 | (200u - 2 * x) << 16;
            image->SetPixel(x, y, type == ruda::kBgra32 ? bgr | (55u + 5 * x) << 24 : bgr);
        }
    }
    return image;
}

TEST(Webp, LosslessExactLossyClose) {
    if (!HaveWebp()) GTEST_SKIP() << "built without libwebp";
    // Four round trips through memory: each of the two types, lossless and lossy.
    for (int type : {ruda::kBgr24, ruda::kBgra32}) {
        for (bool lossless : {true, false}) {
            SCOPED_TRACE(std::to_string(type) + (lossless ? " lossless" : " lossy"));
            auto image = Smooth(type);
            ruda::io::SaveOptions options;
            options.format = ruda::io::Format::kWebp;
            options.lossless = lossless;
            options.quality = 95;
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(ruda::io::SaveMemory(*image, bytes, options).ok());
            // No format is passed in, so the loader has only the bytes to tell WebP by; the check
            // of `back.format` rests on that.
            const ruda::io::Loaded back = ruda::io::LoadMemory(bytes.data(), bytes.size());
            ASSERT_TRUE(back.status.ok()) << back.status.message;
            EXPECT_EQ(back.format, ruda::io::Format::kWebp);
            EXPECT_EQ(back.type, type);
            // Lossless must return every channel unchanged; at quality 95 a channel may be off by
            // up to 8 levels.
            EXPECT_LE(WorstDifference(*image, *back.image), lossless ? 0 : 8);
        }
    }
}

// Checks both directions in one Python run: Pillow decodes the library's file, then writes a
// lossless and a lossy file of its own for the library to read.
TEST(Webp, PillowReadsWhatWasWrittenAndTheOtherWayRound) {
    if (!HaveWebp()) GTEST_SKIP() << "built without libwebp";
    if (!iotest::HavePillow()) GTEST_SKIP() << "needs Pillow (python3-pil)";
    ScratchFolder folder;
    auto image = Smooth(ruda::kBgra32);
    ruda::io::SaveOptions options;
    options.lossless = true;
    ASSERT_TRUE(ruda::io::Save(*image, folder / "ours.webp", options).ok());
    ASSERT_TRUE(
        iotest::RunPython(folder,
                          "from PIL import Image\n"
                          "im = Image.open('ours.webp')\n"
                          "open('ours.rgba', 'wb').write(im.convert('RGBA').tobytes())\n"
                          "im.save('theirs-lossless.webp', lossless=True)\n"
                          "im.convert('RGB').save('theirs-lossy.webp', quality=90)\n"
                          "open('theirs-lossy.rgb', 'wb').write(Image.open('theirs-lossy.webp')\n"
                          "                                     .convert('RGB').tobytes())\n"));
    const std::vector<uint8_t> rgba = iotest::ReadBytes(folder / "ours.rgba");
    // Comes before the loop, which reads four bytes for every pixel of the 48 x 32 picture.
    ASSERT_EQ(rgba.size(), 48u * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const uint32_t v = image->GetPixel(x, y, nullptr);
            const uint8_t* p = rgba.data() + 4 * (y * 48 + x);
            // Pillow's bytes R, G, B, A are joined with red lowest, while the library's pixel has
            // blue lowest, so red and blue of `v` change places. The pixel at 0,0 is 0x37C83C28 in
            // the library; Pillow's bytes C8 3C 28 37 join to 0x37283CC8, and so does the swapped
            // value. The cast of alpha keeps the shift by 24 out of the sign bit of an int.
            ASSERT_EQ(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24,
                      (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16 | (v & 0xFF000000u))
                << x << "," << y;
        }
    }
    const ruda::io::Loaded lossless = iotest::MustLoad(folder / "theirs-lossless.webp");
    // Pillow saved this file from the pixels of ours.webp without loss, so it must still equal the
    // picture the test began with.
    EXPECT_EQ(WorstDifference(*image, *lossless.image), 0);
    // The lossy file is compared with Pillow's decoding of that same file, not with the source
    // picture, so the loss in encoding does not count. Only a difference between the two readers
    // shows.
    const ruda::io::Loaded lossy = iotest::MustLoad(folder / "theirs-lossy.webp");
    const std::vector<uint8_t> rgb = iotest::ReadBytes(folder / "theirs-lossy.rgb");
    int worst = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const uint32_t v = lossy.image->GetPixelBGR(x, y);
            const uint8_t* p = rgb.data() + 3 * (y * 48 + x);
            worst = std::max({worst, std::abs(p[0] - static_cast<int>(v >> 16 & 0xFF)),
                              std::abs(p[1] - static_cast<int>(v >> 8 & 0xFF)),
                              std::abs(p[2] - static_cast<int>(v & 0xFF))});
        }
    }
    // Leaves two levels for decoders that round differently on the way back to RGB.
    EXPECT_LE(worst, 2);
}

}  // namespace
