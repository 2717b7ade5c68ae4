// The store's rectangle operations: copying a rectangle of one image into another, and mixing a
// run of pixels into a row through a gray mask.
//
// CopyRect moves stored pixel values unchanged (palette indices as they are; the palette is
// not copied) between images of the same bit count, any type. The rectangle is clipped to the
// source and the landing place to this image; pixels outside the landing place are left as
// they were. The same image may be both source and destination: overlapping rows are copied in
// the order that reads each row before it is overwritten.
//
// MixHorLineWithGrayMask mixes each pixel of the run as (source x m + destination x (255 - m))
// / 255, rounded to the nearest, per channel: the three colour channels of 24-bit, 32-bit,
// 5-5-5, 5-6-5 and 48-bit pixels (each field at its own width, 16-bit samples as 16-bit
// values), the gray level of 8- and 16-bit gray pixels, and the alpha of B, G, R, A pixels as
// a fourth channel, so that the result is the straight interpolation of the two pixels. The
// unused byte of 32-bit B, G, R pixels and the unused top bit of 5-5-5 pixels keep the
// destination's value. Palette and bilevel pixels cannot be mixed: they take the source pixel
// where m >= 128 and keep the destination's elsewhere. m = 0 always keeps the destination
// pixel and m = 255 always gives the source pixel's data. Runs outside the image are refused.
#include <cstdint>
#include <cstring>

#include "core/scratch.h"
#include "ruda/formats.h"
#include "ruda/image.h"
#include "ruda/placement.h"
#include "ruda/ruda.h"

namespace {

// (s x m + d x (255 - m)) / 255 rounded. The sum is an integer and 255 is odd, so the quotient
// never ends in exactly one half and adding 127 before the division rounds to the nearest.
inline uint32_t MixValue(uint32_t s, uint32_t d, uint32_t m) {
    return (s * m + d * (255u - m) + 127u) / 255u;
}

// Pixels of Step bytes whose first Mixed bytes are channels; the rest keep the destination's.
template <int Step, int Mixed>
void MixByteChannels(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i, dst += Step, src += Step) {
        const uint32_t m = mask[i];
        for (int c = 0; c < Mixed; ++c)
            dst[c] = static_cast<uint8_t>(MixValue(src[c], dst[c], m));
    }
}

// Pixels of Samples 16-bit samples, each stored high byte first.
template <int Samples>
void MixSamples16(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    for (int i = 0; i < count; ++i, dst += 2 * Samples, src += 2 * Samples) {
        const uint32_t m = mask[i];
        for (int c = 0; c < Samples; ++c) {
            const uint32_t v =
                MixValue(ruda::GetSample16(src + 2 * c), ruda::GetSample16(dst + 2 * c), m);
            ruda::PutSample16(dst + 2 * c, v);
        }
    }
}

// Little-endian 16-bit words holding three colour fields of RBits, GBits and BBits bits, blue
// lowest; bits above the three fields keep the destination's value.
template <int RBits, int GBits, int BBits>
void MixPackedWords(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int count) {
    constexpr int kGShift = BBits;
    constexpr int kRShift = BBits + GBits;
    constexpr uint32_t kUsed = (1u << (RBits + GBits + BBits)) - 1u;
    for (int i = 0; i < count; ++i, dst += 2, src += 2) {
        const uint32_t m = mask[i];
        const uint32_t s = static_cast<uint32_t>(src[0] | (src[1] << 8));
        const uint32_t d = static_cast<uint32_t>(dst[0] | (dst[1] << 8));
        const auto field = [&](int shift, int bits) {
            const uint32_t max = (1u << bits) - 1u;
            return MixValue((s >> shift) & max, (d >> shift) & max, m) << shift;
        };
        const uint32_t v =
            (d & ~kUsed) | field(kRShift, RBits) | field(kGShift, GBits) | field(0, BBits);
        dst[0] = static_cast<uint8_t>(v);
        dst[1] = static_cast<uint8_t>(v >> 8);
    }
}

// Palette and bilevel pixels: the source pixel where the mask is at least 128. dst is the whole
// row and the run starts at pixel x0 of it; src is packed from its first bit.
void SelectPixels(int bits, uint8_t* row, int x0, const uint8_t* src, const uint8_t* mask,
                  int count) {
    for (int i = 0; i < count; ++i) {
        if (mask[i] < 128) continue;
        const size_t x = static_cast<size_t>(x0) + static_cast<size_t>(i);
        if (bits == 1) {
            ruda::SetBit(row, x, ruda::GetBit(src, static_cast<size_t>(i)));
        } else if (bits == 4) {
            ruda::SetNibble(row, x, ruda::GetNibble(src, static_cast<size_t>(i)));
        } else {
            row[x] = src[i];
        }
    }
}

// Mixes count pixels into the run that starts at pixel x0 of row. False for a type without a
// rule.
bool MixRun(const ruda::Format& format, uint8_t* row, int x0, const uint8_t* src,
            const uint8_t* mask, int count) {
    uint8_t* const dst = row + static_cast<size_t>(x0) * static_cast<size_t>(format.bytesPerPixel);
    switch (format.type) {
        case 0:
        case 2:
        case 3:
            SelectPixels(format.storedBits, row, x0, src, mask, count);
            return true;
        case 1:
            MixByteChannels<3, 3>(dst, src, mask, count);
            return true;
        case 4:
            MixPackedWords<5, 5, 5>(dst, src, mask, count);
            return true;
        case 5:
            MixByteChannels<1, 1>(dst, src, mask, count);
            return true;
        case 6:
            MixPackedWords<5, 6, 5>(dst, src, mask, count);
            return true;
        case 7:
            MixByteChannels<4, 3>(dst, src, mask, count);
            return true;
        case 8:
            MixSamples16<3>(dst, src, mask, count);
            return true;
        case 9:
            MixSamples16<1>(dst, src, mask, count);
            return true;
        case 10:
            MixByteChannels<4, 4>(dst, src, mask, count);
            return true;
        default:
            return false;
    }
}

}  // namespace

int PRuda::CopyRect(const PRuda* source, const POINT* point, const RECT* rect, int reserved) {
    (void)reserved;  // kept for callers of the wider contract; nothing depends on it
    if (!source || IsEmpty() || source->IsEmpty()) return 0;
    if (source->GetBitCount() != GetBitCount()) return 0;

    const int64_t W = source->GetImageWidth(), H = source->GetImageHeight();
    const int64_t Wd = GetImageWidth(), Hd = GetImageHeight();
    ruda::Placement p{point ? point->x : 0, point ? point->y : 0, 0, 0, W, H};
    if (rect) {
        p.left = rect->left;
        p.top = rect->top;
        p.right = rect->right;
        p.bottom = rect->bottom;
    }
    if (!ruda::ClipPlacement(p, W, H, Wd, Hd)) return 1;  // nothing left to copy

    // Every value now lies inside one of the images.
    const int x0 = static_cast<int>(p.left), x1 = static_cast<int>(p.right - 1);
    const int top = static_cast<int>(p.top), y = static_cast<int>(p.y);
    const int rows = static_cast<int>(p.bottom - p.top);
    const int dx0 = static_cast<int>(p.x), dx1 = static_cast<int>(p.x + (p.right - p.left) - 1);
    vivi::ByteScratch run;
    if (!run.AllocateSigned(source->GetHorLineSize(x0, x1))) return 0;
    // Rows go top down unless the landing place lies lower in the same image, where a top-down
    // copy would overwrite rows before reading them.
    const bool upwards = source == this && y > top;
    for (int j = 0; j < rows; ++j) {
        const int i = upwards ? rows - 1 - j : j;
        source->GetHorLine(x0, x1, top + i, run.get());
        PutHorLine(dx0, dx1, y + i, run.get());
    }
    return 1;
}

int PRuda::MixHorLineWithGrayMask(int x0, int x1, int y, const void* pixels, const uint8_t* mask) {
    const ruda::Image& im = *image_;
    if (!pixels || !mask || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    ruda::RowAccess rows(im);
    if (!rows) return 0;
    // Mixed in place: the run's pixels are the only bytes (or bits) of the row written.
    return MixRun(*im.format, rows.Row(y), x0, static_cast<const uint8_t*>(pixels), mask,
                  x1 - x0 + 1)
               ? 1
               : 0;
}
