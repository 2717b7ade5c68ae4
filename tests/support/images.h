// Test fixtures shared by the test programs: images of every store type filled from a seeded
// generator, pixel-exact comparison with a hex dump on failure, and a progress recorder.
#ifndef VIVI_TESTS_SUPPORT_IMAGES_H
#define VIVI_TESTS_SUPPORT_IMAGES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ruda/ruda.h"
#include "vivi.h"

namespace testsupport {

constexpr int kAllTypes[] = {ruda::kBilevel, ruda::kBgr24,  ruda::kPalette4, ruda::kPalette8,
                             ruda::kRgb555,  ruda::kGray8,  ruda::kRgb565,   ruda::kBgrx32,
                             ruda::kBgr48,   ruda::kGray16, ruda::kBgra32};
constexpr int kTypeCount = ruda::kImageTypeCount;

inline int PaletteSizeOf(int type) {
    return ruda::QueryFormat(type)->paletteMax;
}

// A palette whose entries are all different, so that indices can be told apart by colour.
inline std::vector<RGBQUAD> DistinctPalette(int entries) {
    std::vector<RGBQUAD> palette(entries);
    for (int i = 0; i < entries; ++i) {
        palette[i].rgbBlue = static_cast<BYTE>(i * 37 + 11);
        palette[i].rgbGreen = static_cast<BYTE>(i * 91 + 3);
        palette[i].rgbRed = static_cast<BYTE>(i);
        palette[i].rgbReserved = 0;
    }
    if (entries == 2) {  // bilevel: black and white
        palette[0] = RGBQUAD{0, 0, 0, 0};
        palette[1] = RGBQUAD{255, 255, 255, 0};
    }
    return palette;
}

// The packed bytes of pixels 0..width-1 of row y, with the bits past the last pixel cleared.
inline std::vector<uint8_t> RunBytes(const PRuda& image, int y) {
    const int width = image.GetImageWidth();
    std::vector<uint8_t> bytes(image.GetHorLineSize(0, width - 1));
    image.GetHorLine(0, width - 1, y, bytes.data());
    const int bits = image.GetBitCount();
    if (bits < 8 && !bytes.empty()) {
        const int used = (width * bits) % 8;
        if (used) bytes.back() &= static_cast<uint8_t>(0xFF << (8 - used));
    }
    return bytes;
}

// Fills every pixel with seeded pseudo-random stored values.
inline void FillRandom(PRuda& image, uint32_t seed) {
    std::mt19937 random(seed);
    const int width = image.GetImageWidth();
    std::vector<uint8_t> bytes(image.GetHorLineSize(0, width - 1));
    for (int y = 0; y < image.GetImageHeight(); ++y) {
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        image.PutHorLine(0, width - 1, y, bytes.data());
    }
}

// A new image of the type, with a distinct palette for palette types and the given resolution,
// filled from the seed.
inline std::unique_ptr<PRuda> MakeImage(int type, int width, int height, uint32_t seed,
                                        int dpmX = 2835, int dpmY = 2835, int memType = 15) {
    auto image = std::make_unique<PRuda>();
    const int entries = PaletteSizeOf(type);
    std::vector<RGBQUAD> palette = DistinctPalette(entries);
    if (!image->CreateImage(type, width, height, entries, entries ? palette.data() : nullptr, dpmX,
                            dpmY, memType, 0, 0)) {
        ADD_FAILURE() << "CreateImage(" << type << ", " << width << ", " << height << ") failed";
        return image;
    }
    FillRandom(*image, seed);
    return image;
}

inline std::string HexDump(const PRuda& image) {
    std::ostringstream out;
    out << "type " << image.GetImageType() << ", " << image.GetImageWidth() << " x "
        << image.GetImageHeight() << ":\n";
    for (int y = 0; y < image.GetImageHeight() && y < 32; ++y) {
        out << "  row " << y << ":";
        const auto bytes = RunBytes(image, y);
        for (size_t i = 0; i < bytes.size() && i < 48; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            out << hex;
        }
        if (bytes.size() > 48) out << " ...";
        out << "\n";
    }
    return out.str();
}

// Same type, size and stored pixel values (palette not compared).
inline ::testing::AssertionResult SamePixels(const PRuda& expected, const PRuda& actual) {
    if (expected.GetImageType() != actual.GetImageType() ||
        expected.GetImageWidth() != actual.GetImageWidth() ||
        expected.GetImageHeight() != actual.GetImageHeight()) {
        return ::testing::AssertionFailure()
               << "shapes differ\nexpected " << HexDump(expected) << "actual " << HexDump(actual);
    }
    for (int y = 0; y < expected.GetImageHeight(); ++y) {
        if (RunBytes(expected, y) != RunBytes(actual, y)) {
            return ::testing::AssertionFailure()
                   << "row " << y << " differs\nexpected " << HexDump(expected) << "actual "
                   << HexDump(actual);
        }
    }
    return ::testing::AssertionSuccess();
}

// An independent copy of image, same memory type.
inline std::unique_ptr<PRuda> Copy(const PRuda& image) {
    auto copy = std::make_unique<PRuda>();
    EXPECT_TRUE(copy->CopyImage(&image));
    return copy;
}

// The stored bytes of pixel (x, y); for 1- and 4-bit images the pixel's bits, low aligned.
inline std::vector<uint8_t> PixelBytes(const PRuda& image, int x, int y) {
    std::vector<uint8_t> bytes(image.GetHorLineSize(x, x));
    image.GetHorLine(x, x, y, bytes.data());
    const int bits = image.GetBitCount();
    if (bits < 8) bytes[0] = static_cast<uint8_t>(bytes[0] >> (8 - bits));
    return bytes;
}

// Where a rectangle landed: source pixel (sx, sy) at destination (x, y), width x height.
struct Landing {
    int sx, sy;
    int x, y, width, height;
};

// After a copy (or a full-mask combine) into a destination that was `before`: the landing place
// holds the source's pixels and every other pixel is as it was.
inline ::testing::AssertionResult Landed(const PRuda& source, const PRuda& before,
                                         const PRuda& after, const Landing& land) {
    for (int y = 0; y < after.GetImageHeight(); ++y) {
        for (int x = 0; x < after.GetImageWidth(); ++x) {
            const bool inside =
                x >= land.x && x < land.x + land.width && y >= land.y && y < land.y + land.height;
            const auto expected =
                inside ? PixelBytes(source, land.sx + x - land.x, land.sy + y - land.y)
                       : PixelBytes(before, x, y);
            if (PixelBytes(after, x, y) != expected) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") "
                       << (inside ? "should come from the source" : "should be unchanged");
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The image's palette colours, empty without a palette.
inline std::vector<RGBQUAD> PaletteOf(const PRuda& image) {
    std::vector<RGBQUAD> palette(static_cast<size_t>(std::max(image.GetPaletteSize(), 0)));
    if (!palette.empty()) image.GetPaletteColours(palette.data(), static_cast<int>(palette.size()));
    return palette;
}

// The same colours, entry by entry (the reserved byte is not compared).
inline ::testing::AssertionResult SamePalette(const std::vector<RGBQUAD>& expected,
                                              const std::vector<RGBQUAD>& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << expected.size() << " entries expected, " << actual.size() << " found";
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const RGBQUAD& a = expected[i];
        const RGBQUAD& b = actual[i];
        if (a.rgbBlue != b.rgbBlue || a.rgbGreen != b.rgbGreen || a.rgbRed != b.rgbRed) {
            return ::testing::AssertionFailure() << "entry " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SamePalette(const PRuda& expected, const PRuda& actual) {
    return SamePalette(PaletteOf(expected), PaletteOf(actual));
}

// Records every progress report; can cancel at the n-th report after Begin (1 = the first
// Advance report). One recorder is active at a time, on the test's thread.
class ProgressRecorder {
  public:
    explicit ProgressRecorder(int cancelAtReport = 0) : cancelAt_(cancelAtReport) {
        active() = this;
    }
    ~ProgressRecorder() { active() = nullptr; }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    static int32_t VIVI_CALL Callback(int32_t start, int32_t end, int32_t current) {
        ProgressRecorder* self = active();
        if (!self) return 0;
        self->starts.push_back(start);
        self->ends.push_back(end);
        self->values.push_back(current);
        const int reportsAfterBegin = static_cast<int>(self->values.size()) - 1;
        return self->cancelAt_ > 0 && reportsAfterBegin == self->cancelAt_ ? 1 : 0;
    }

    std::vector<int32_t> values;  // the current values, in order
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;

  private:
    static ProgressRecorder*& active() {
        static thread_local ProgressRecorder* recorder = nullptr;
        return recorder;
    }
    int cancelAt_;
};

}  // namespace testsupport

#endif  // VIVI_TESTS_SUPPORT_IMAGES_H
