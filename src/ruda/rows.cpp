// PRuda pixels, rows and runs, written once over the format descriptors of formats.h.
//
// Bounds. A pixel, row or run outside the image is refused with 0 before any memory is touched,
// the caller's buffer included, with two exceptions:
//  - With repetition on, the reads GetPixel, GetPixelBGR, the run form of GetHorLine,
//    GetGrayHorLine and Get24bitHorLine wrap x modulo the width and y modulo the height (runs
//    may then be longer than the image). Writes and the other reads never wrap.
//  - GetGrayHorLine with repetition off writes 0 for every pixel of the run outside the image
//    and the real gray for every pixel inside, and returns 0 when any pixel was outside.
// A run with x1 < x0 is always refused. GetPixel and GetPixelBGR give 0 for a refused pixel.
//
// Packed runs (1 and 4 bits) start at the first bit of the caller's buffer; when a run is read,
// the bits of its last byte past the last pixel are written as 0. Writes leave every bit of the
// image outside the pixels written as it was, row padding included: the whole-row PutHorLine
// reads only the row's pixel bytes, GetHorLineSize(0, width - 1), from the caller.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/reverse_row.h"
#include "ruda/image.h"

namespace ruda {
namespace {

// Reads pixels x0..x1 of row y with wrapping, in the stored format, segment by segment.
void ReadWrapped(const Image& im, const RowAccess& rows, int x0, int x1, int y, uint8_t* out) {
    const uint8_t* row = rows.Row(im.WrapY(y));
    size_t remaining = Image::RunLength(x0, x1);
    size_t done = 0;
    int pos = im.WrapX(x0);
    while (remaining > 0) {
        const size_t segment = std::min(remaining, static_cast<size_t>(im.width - pos));
        CopyPixels(*im.format, out, done, row, static_cast<size_t>(pos), segment);
        done += segment;
        remaining -= segment;
        pos = 0;
    }
}

// Calls visit(i, value) for each pixel i of the run x0..x1 of row y, with wrapping when wrap.
template <typename Visit>
void ForEachValue(const Image& im, const RowAccess& rows, int x0, int x1, int y, bool wrap,
                  Visit visit) {
    const Format& f = *im.format;
    const size_t n = Image::RunLength(x0, x1);
    if (!wrap) {
        const uint8_t* row = rows.Row(y);
        for (size_t i = 0; i < n; ++i)
            visit(i, f.read(row, x0 + static_cast<int>(i)));
        return;
    }
    const uint8_t* row = rows.Row(im.WrapY(y));
    int x = im.WrapX(x0);
    for (size_t i = 0; i < n; ++i) {
        visit(i, f.read(row, x));
        if (++x == im.width) x = 0;
    }
}

// Pixel j of a run of N-byte pixels to the column at p, the pointer stepping back one stored row
// per pixel.
template <size_t N>
void PutColumn(uint8_t* p, ptrdiff_t step, const uint8_t* in, size_t n) {
    for (size_t j = 0; j < n; ++j, p -= step, in += N)
        std::memcpy(p, in, N);
}

// Nearest palette index for B, G, R with a small direct-mapped cache, for runs written into
// palette images (the nearest search over 256 entries is the slow part).
class NearestCache {
  public:
    explicit NearestCache(const Format& f, const Palette& p) : f_(f), p_(p) {
        std::fill(std::begin(keys_), std::end(keys_), 0xFFFFFFFFu);
    }
    uint64_t FromBgr(int b, int g, int r) {
        const uint32_t key = PackBgr(b, g, r);
        const uint32_t slot = (key * 2654435761u) >> 24;
        if (keys_[slot] != key) {
            keys_[slot] = key;
            values_[slot] = static_cast<uint8_t>(f_.fromBgr(b, g, r, p_));
        }
        return values_[slot];
    }

  private:
    const Format& f_;
    const Palette& p_;
    uint32_t keys_[256];
    uint8_t values_[256];
};

}  // namespace
}  // namespace ruda

using ruda::Image;
using ruda::RowAccess;

// ---- Pixels ----------------------------------------------------------------------------------
// These three are called per sample by the rotations: one descriptor call and no conversion
// beyond the pixel's own.

uint32_t PRuda::GetPixel(int x, int y, void* /*reserved*/) const {
    const Image& im = *image_;
    if (!im.InImage(x, y)) {
        if (!im.repeat || im.empty()) return 0;
        x = im.WrapX(x);
        y = im.WrapY(y);
    }
    RowAccess rows(im);
    if (!rows) return 0;  // a block that gives no address (a failed lock)
    return static_cast<uint32_t>(im.format->read(rows.Row(y), x));
}

uint32_t PRuda::GetPixelBGR(int x, int y) const {
    const Image& im = *image_;
    if (!im.InImage(x, y)) {
        if (!im.repeat || im.empty()) return 0;
        x = im.WrapX(x);
        y = im.WrapY(y);
    }
    RowAccess rows(im);
    if (!rows) return 0;
    return im.format->readBgr(rows.Row(y), x, im.palette);
}

int PRuda::SetPixel(int x, int y, uint64_t value) {
    const Image& im = *image_;
    if (!im.InImage(x, y)) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    im.format->write(rows.Row(y), x, value);
    return 1;
}

int PRuda::Clear(uint64_t value) {
    const Image& im = *image_;
    if (im.empty()) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    uint8_t* first = rows.Row(0);
    for (int x = 0; x < im.width; ++x)
        im.format->write(first, x, value);
    for (int y = 1; y < im.height; ++y)
        std::memcpy(rows.Row(y), first, static_cast<size_t>(im.lineBytes));
    return 1;
}

// ---- Rows and runs ---------------------------------------------------------------------------

int PRuda::GetHorLine(int y, void* row) const {
    const Image& im = *image_;
    if (!row || im.empty() || !im.RowInImage(y)) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    std::memcpy(row, rows.Row(y), static_cast<size_t>(im.lineBytes));
    return 1;
}

int PRuda::PutHorLine(int y, const void* row) {
    const Image& im = *image_;
    if (!row || im.empty() || !im.RowInImage(y)) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    ruda::CopyPixels(*im.format, rows.Row(y), 0, static_cast<const uint8_t*>(row), 0,
                     static_cast<size_t>(im.width));
    return 1;
}

int PRuda::GetHorLine(int x0, int x1, int y, void* row) const {
    const Image& im = *image_;
    if (!row || im.empty() || x1 < x0) return 0;
    const bool inside = im.InRun(x0, x1) && im.RowInImage(y);
    if (!inside && !im.repeat) return 0;
    uint8_t* out = static_cast<uint8_t*>(row);
    const size_t n = Image::RunLength(x0, x1);
    RowAccess rows(im);
    if (!rows) return 0;
    if (!im.format->bytesPerPixel) out[im.RunBytes(n) - 1] = 0;  // clean bits past the run
    if (inside)
        ruda::CopyPixels(*im.format, out, 0, rows.Row(y), static_cast<size_t>(x0), n);
    else
        ruda::ReadWrapped(im, rows, x0, x1, y, out);
    return 1;
}

int PRuda::PutHorLine(int x0, int x1, int y, const void* row) {
    const Image& im = *image_;
    if (!row || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    ruda::CopyPixels(*im.format, rows.Row(y), static_cast<size_t>(x0),
                     static_cast<const uint8_t*>(row), 0, Image::RunLength(x0, x1));
    return 1;
}

namespace {

// kBgr24 and kGray8 pixels are the bytes of a working row themselves: their runs move as plain
// copies, which the rescaling and masking paths rely on for speed.
uint8_t* PixelAt(uint8_t* row, int x, int bytesPerPixel) {
    return row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
}

}  // namespace

int PRuda::GetGrayHorLine(int x0, int x1, int y, uint8_t* gray, void* /*reserved*/) const {
    const Image& im = *image_;
    if (!gray || x1 < x0) return 0;
    const size_t n = Image::RunLength(x0, x1);
    if (im.empty()) {
        std::memset(gray, 0, n);
        return 0;
    }
    const ruda::Format& f = *im.format;
    RowAccess rows(im);
    if (!rows) return 0;
    auto put = [&](size_t i, uint64_t v) { gray[i] = f.toGray(v, im.palette); };
    if (im.repeat) {
        ruda::ForEachValue(im, rows, x0, x1, y, true, put);
        return 1;
    }
    if (im.InRun(x0, x1) && im.RowInImage(y)) {
        if (f.type == ruda::kGray8) {
            std::memcpy(gray, PixelAt(rows.Row(y), x0, 1), n);
        } else {
            ruda::ForEachValue(im, rows, x0, x1, y, false, put);
        }
        return 1;
    }
    // Partly or wholly outside: 0 for the pixels outside, the gray of those inside.
    std::memset(gray, 0, n);
    if (im.RowInImage(y)) {
        const int a = std::max(x0, 0), b = std::min(x1, im.width - 1);
        if (a <= b) {
            uint8_t* inside = gray + (static_cast<int64_t>(a) - x0);
            ruda::ForEachValue(im, rows, a, b, y, false,
                               [&](size_t i, uint64_t v) { inside[i] = f.toGray(v, im.palette); });
        }
    }
    return 0;
}

int PRuda::PutGrayHorLine(int x0, int x1, int y, const uint8_t* gray) {
    const Image& im = *image_;
    if (!gray || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    const ruda::Format& f = *im.format;
    RowAccess rows(im);
    if (!rows) return 0;
    uint8_t* row = rows.Row(y);
    const size_t n = Image::RunLength(x0, x1);
    if (f.type == ruda::kGray8) {
        std::memcpy(PixelAt(row, x0, 1), gray, n);
        return 1;
    }
    if (f.paletteMax) {
        int16_t map[256];  // gray level -> index, filled as levels appear
        std::fill(std::begin(map), std::end(map), static_cast<int16_t>(-1));
        for (size_t i = 0; i < n; ++i) {
            int16_t& index = map[gray[i]];
            if (index < 0) index = static_cast<int16_t>(f.fromGray(gray[i], im.palette));
            f.write(row, x0 + static_cast<int>(i), static_cast<uint64_t>(index));
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            f.write(row, x0 + static_cast<int>(i), f.fromGray(gray[i], im.palette));
    }
    return 1;
}

int PRuda::Get24bitHorLine(int x0, int x1, int y, uint8_t* bgr) const {
    const Image& im = *image_;
    if (!bgr || im.empty() || x1 < x0) return 0;
    const bool inside = im.InRun(x0, x1) && im.RowInImage(y);
    if (!inside && !im.repeat) return 0;
    const ruda::Format& f = *im.format;
    const int work = f.colourBytes;
    RowAccess rows(im);
    if (!rows) return 0;
    if (inside && f.type == ruda::kBgr24) {
        std::memcpy(bgr, PixelAt(rows.Row(y), x0, 3), 3 * Image::RunLength(x0, x1));
        return 1;
    }
    ruda::ForEachValue(im, rows, x0, x1, y, !inside, [&](size_t i, uint64_t v) {
        ruda::ToWork(f, im.palette, v, work, bgr + i * work);
    });
    return 1;
}

int PRuda::Put24bitHorLine(int x0, int x1, int y, const uint8_t* bgr) {
    const Image& im = *image_;
    if (!bgr || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    const ruda::Format& f = *im.format;
    RowAccess rows(im);
    if (!rows) return 0;
    uint8_t* row = rows.Row(y);
    const size_t n = Image::RunLength(x0, x1);
    if (f.type == ruda::kBgr24) {
        std::memcpy(PixelAt(row, x0, 3), bgr, 3 * n);
        return 1;
    }
    if (f.paletteMax) {
        ruda::NearestCache nearest(f, im.palette);
        for (size_t i = 0; i < n; ++i, bgr += 3)
            f.write(row, x0 + static_cast<int>(i), nearest.FromBgr(bgr[0], bgr[1], bgr[2]));
        return 1;
    }
    const int work = f.colourBytes;
    for (size_t i = 0; i < n; ++i, bgr += work)
        f.write(row, x0 + static_cast<int>(i), ruda::FromWork(f, im.palette, bgr, work));
    return 1;
}

int PRuda::GetRevHorLine(int x0, int x1, int y, void* row, void* /*work*/) const {
    const Image& im = *image_;
    if (!row || im.empty() || !im.InRun(x0, x1) || !im.RowInImage(y)) return 0;
    RowAccess rows(im);
    if (!rows) return 0;
    uint8_t* out = static_cast<uint8_t*>(row);
    const size_t n = Image::RunLength(x0, x1);
    // Packed runs: the bits of the last byte past the run are cleared, as every run read has it.
    if (!im.format->bytesPerPixel) std::memset(out, 0, im.RunBytes(n));
    vivi_common::ReversePixelRow(rows.Row(y), static_cast<size_t>(x0), out, n,
                                 im.format->storedBits);
    return 1;
}

int PRuda::PutVerLine(int x, int y0, int y1, const void* column) {
    const Image& im = *image_;
    if (!column || im.empty() || x < 0 || x >= im.width || y0 < 0 || y0 > y1 || y1 >= im.height)
        return 0;
    const ruda::Format& f = *im.format;
    RowAccess rows(im);
    if (!rows) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(column);
    const size_t n = Image::RunLength(y0, y1);
    // Picture rows going down are stored rows going back: the pointer walks backwards.
    uint8_t* row = rows.Row(y0);
    const ptrdiff_t step = rows.lineBytes();
    if (f.bytesPerPixel) {
        uint8_t* p = row + static_cast<size_t>(x) * static_cast<size_t>(f.bytesPerPixel);
        switch (f.bytesPerPixel) {
            case 1:
                ruda::PutColumn<1>(p, step, in, n);
                break;
            case 2:
                ruda::PutColumn<2>(p, step, in, n);
                break;
            case 3:
                ruda::PutColumn<3>(p, step, in, n);
                break;
            case 4:
                ruda::PutColumn<4>(p, step, in, n);
                break;
            default:
                ruda::PutColumn<6>(p, step, in, n);
                break;
        }
    } else if (f.storedBits == 1) {
        uint8_t* p = row + (x >> 3);
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
        for (size_t j = 0; j < n; ++j, p -= step)
            *p = static_cast<uint8_t>(ruda::GetBit(in, j) ? *p | mask : *p & ~mask);
    } else {  // 4 bits
        uint8_t* p = row + (x >> 1);
        const bool low = x & 1;
        for (size_t j = 0; j < n; ++j, p -= step) {
            const unsigned nibble = ruda::GetNibble(in, j);
            *p = static_cast<uint8_t>(low ? (*p & 0xF0) | nibble : (*p & 0x0F) | nibble << 4);
        }
    }
    return 1;
}
