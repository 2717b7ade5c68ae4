// EXIF orientation: read, reset to 1, and applied with the library's exact turns and mirrors.
#include <cstring>

#include "io/codec.h"
#include "vivi.h"

namespace ruda_io {

const char kXmpJpegHeader[29] = "http://ns.adobe.com/xap/1.0/";
const char kXmpKeyword[] = "XML:com.adobe.xmp";

namespace {

// Where the value of IFD0's orientation entry lies in exif, or 0 when there is none.
size_t OrientationAt(const std::vector<uint8_t>& exif, bool& bigEndian) {
    if (exif.size() < 8) return 0;
    if (exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0) {
        bigEndian = false;
    } else if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42) {
        bigEndian = true;
    } else {
        return 0;
    }
    auto u16 = [&](size_t at) -> unsigned {
        return bigEndian ? exif[at] << 8 | exif[at + 1] : exif[at] | exif[at + 1] << 8;
    };
    auto u32 = [&](size_t at) -> uint64_t {
        return bigEndian ? uint64_t{u16(at)} << 16 | u16(at + 2)
                         : uint64_t{u16(at + 2)} << 16 | u16(at);
    };
    const uint64_t ifd = u32(4);
    if (ifd + 2 > exif.size()) return 0;
    const unsigned entries = u16(static_cast<size_t>(ifd));
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + 12 * uint64_t{i};
        if (at + 12 > exif.size()) return 0;
        const size_t entry = static_cast<size_t>(at);
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) == 1) return entry + 8;
    }
    return 0;
}

}  // namespace

int OrientationOf(const std::vector<uint8_t>& exif) {
    bool big = false;
    const size_t at = OrientationAt(exif, big);
    if (at == 0) return 1;
    const unsigned value = big ? exif[at] << 8 | exif[at + 1] : exif[at] | exif[at + 1] << 8;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

void SetOrientationToOne(std::vector<uint8_t>& exif) {
    bool big = false;
    const size_t at = OrientationAt(exif, big);
    if (at == 0) return;
    exif[at] = big ? 0 : 1;
    exif[at + 1] = big ? 1 : 0;
}

void ApplyOrientation(ImagePtr& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    bool ok = true;
    // Orientations 5 to 8 store the picture on its side: a quarter turn first.
    if (orientation >= 5) {
        auto turned = std::make_unique<PRuda>();
        ok = (orientation == 8 ? RotateImageLeft(image.get(), turned.get(), nullptr, 0, 0)
                               : RotateImageRight(image.get(), turned.get(), nullptr, 0, 0)) != 0;
        if (!ok) throw Error("the image could not be turned upright", Code::kLimit);
        image = std::move(turned);
    }
    switch (orientation) {
        case 2:  // mirrored left to right
        case 5:  // the transpose: turned right, then mirrored left to right
            ok = MirrorHorizontal(image.get(), nullptr, 0, 0) != 0;
            break;
        case 3:  // upside down
            ok = MirrorDiagonal(image.get(), nullptr, 0, 0) != 0;
            break;
        case 4:  // mirrored top to bottom
        case 7:  // the transverse: turned right, then mirrored top to bottom
            ok = MirrorVertical(image.get(), nullptr, 0, 0) != 0;
            break;
        default:  // 6 and 8: the turn alone
            break;
    }
    if (!ok) throw Error("the image could not be turned upright");
}

}  // namespace ruda_io

namespace ruda::io {

int ExifOrientation(const std::vector<uint8_t>& exif) {
    return ruda_io::OrientationOf(exif);
}

}  // namespace ruda::io
