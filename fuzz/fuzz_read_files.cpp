// Fuzz target: librudaio's readers (through the tool's calls) on a file in memory (the format its
// first bytes show). A file that reads is written again by every writer that holds its type and
// read back: the lossless formats give the same size and pixels (and, where the format keeps it,
// the same type); JPEG the same size and the type it converts to. TIFF, where it is built, is one
// of the lossless formats.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "lib/errors.h"
#include "lib/formats.h"

using namespace vivi::tool;
using fuzz::Check;

namespace {

// Whether the format takes the image: BMP and PNG every type, JPEG every type (converted on
// the way) at up to 65500 pixels a side.
bool Writes(Format format, const PRuda& image) {
    if (format != Format::kJpeg) return true;
    return image.GetImageWidth() <= 65500 && image.GetImageHeight() <= 65500;
}

// The type a JPEG of the image reads back as: gray for gray types and gray palettes, else
// 24-bit colour.
bool JpegTypeBack(const PRuda& image, int back) {
    const int type = image.GetImageType();
    if (type == 5 || type == 9) return back == 5;
    if (type == 0 || type == 2 || type == 3) return back == 5 || back == 1;
    return back == 1;
}

// The type a lossless round trip gives back: PNG writes 5-5-5, 5-6-5 and 32-bit colour as 8-bit
// RGB, which reads back as 24-bit colour, BMP keeps an 8-bit palette of the gray ramp as gray
// (either way round) and writes 16-bit samples as 8-bit ones.
bool SameTypeBack(Format format, int type, int back) {
    if ((format == Format::kPng || format == Format::kTiff) &&
        (type == 4 || type == 6 || type == 7)) {
        return back == 1;
    }
    if (format == Format::kBmp && (type == 8 || type == 9)) return back == (type == 8 ? 1 : 5);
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
        Check(JpegTypeBack(image, b.GetImageType()), "JPEG round trip gave the wrong type");
        return;
    }
    if (format == Format::kBmp && (type == 8 || type == 9)) return;  // rounded to 8 bits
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
    for (const FormatInfo& info : AllFormats()) {
        if (info.format == Format::kTiff) RoundTrip(image, Format::kTiff);
    }
    return 0;
}
