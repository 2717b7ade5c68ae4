// Fuzz target: the tool's BMP, PNG and JPEG readers on a file in memory (the format its first
// bytes show). A file that reads is written again by every writer that holds its type and read
// back: the lossless formats give the same size and pixels (and, where the format keeps it,
// the same type); JPEG the same size and type.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "lib/errors.h"
#include "lib/formats.h"

using namespace vivi::tool;
using fuzz::Check;

namespace {

// Whether the format holds the image: BMP every type but the 16-bit samples, PNG all, JPEG the
// 24-bit colour and 8-bit gray types at up to 65500 pixels a side.
bool Writes(Format format, const PRuda& image) {
    const int type = image.GetImageType();
    switch (format) {
        case Format::kBmp:
            return type != 8 && type != 9;
        case Format::kPng:
            return true;
        default:
            return (type == 1 || type == 5) && image.GetImageWidth() <= 65500 &&
                   image.GetImageHeight() <= 65500;
    }
}

// The type a lossless round trip gives back: PNG writes 5-5-5, 5-6-5 and 32-bit colour as 8-bit
// RGB, which reads back as 24-bit colour, and BMP keeps an 8-bit palette of the gray ramp as gray
// (either way round).
bool SameTypeBack(Format format, int type, int back) {
    if (format == Format::kPng && (type == 4 || type == 6 || type == 7)) return back == 1;
    if (format == Format::kBmp && (type == 3 || type == 5)) return back == 3 || back == 5;
    return back == type;
}

// The bits of a stored value that carry the picture: not bit 15 of 5-5-5 pixels nor the unused
// byte of 32-bit colour, which a file need not keep.
uint32_t PictureBits(int type, uint32_t value) {
    return type == 4 ? value & 0x7FFF : type == 7 ? value & 0xFFFFFF : value;
}

void RoundTrip(const PRuda& image, Format format) {
    const int type = image.GetImageType();
    std::vector<uint8_t> bytes;
    try {
        bytes = Encode(format, image, SaveOptions{});
    } catch (const Error&) {
        Check(!Writes(format, image), "a writer refused an image it holds");
        return;
    }
    Check(Writes(format, image), "a writer took an image it does not hold");
    Decoded back;
    try {
        back = Decode(format, bytes);
    } catch (const Error&) {
        fuzz::Fail("a written file does not read back");
    }
    const PRuda& b = *back.image;
    const int width = image.GetImageWidth(), height = image.GetImageHeight();
    Check(b.GetImageWidth() == width && b.GetImageHeight() == height, "round trip changed size");
    if (format == Format::kJpeg) {
        Check(b.GetImageType() == type, "JPEG round trip changed the type");
        return;
    }
    Check(SameTypeBack(format, type, b.GetImageType()), "round trip changed the type");
    const bool sameStored = b.GetImageType() == type;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Check(b.GetPixelBGR(x, y) == image.GetPixelBGR(x, y), "round trip changed a colour");
            if (sameStored && b.GetPaletteSize() == 0)
                Check(PictureBits(type, b.GetPixel(x, y, nullptr)) ==
                          PictureBits(type, image.GetPixel(x, y, nullptr)),
                      "round trip changed a stored value");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::optional<Format> format = SniffFormat(bytes);
    if (!format) return 0;
    Decoded decoded;
    try {
        decoded = Decode(*format, bytes);
    } catch (const Error&) {
        return 0;  // a malformed file, refused with a message
    }
    const PRuda& image = *decoded.image;
    Check(!image.IsEmpty(), "a reader returned an empty image");
    // Writing is linear in the pixels: leave the huge pictures that deflate allows to the
    // readers alone.
    if (int64_t{image.GetImageWidth()} * image.GetImageHeight() > (int64_t{1} << 20)) return 0;
    for (Format out : {Format::kBmp, Format::kPng, Format::kJpeg})
        RoundTrip(image, out);
    return 0;
}
