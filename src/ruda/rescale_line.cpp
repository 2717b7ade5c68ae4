// PRuda::GetRescaleLine: one source row in the working form of a rescale destination.
//
// With tables, the row is converted to 1, 3 or 6 bytes a pixel by the destination's bit count
// (gray; blue, green, red; the six-byte form described in ruda.h) and resampled along the row
// to the destination width by the resampling tables: area averaging when the row shrinks
// (weighted sums divided by the source width, truncated), linear interpolation when it grows
// ((first x A + second x B) / destination width, truncated). At the source's own width the row
// is only converted. Without tables, the row is delivered in the destination's stored format
// (the source's own bit count, or 24-bit blue, green, red; other bit counts are refused) by
// nearest columns: column j takes source column ((Wd - 1) / 2 + j x (Ws - 1)) / (Wd - 1).
//
// 16-bit samples keep their precision where the destination has it. A 48-bit row into a 48-bit
// destination is resampled as 16-bit samples and split into high and low bytes afterwards, so
// the high and low bytes never mix. A 16-bit gray row into a 16-bit destination (three working
// bytes, stored back as byte x 257) is resampled as 16-bit samples and each result v is given
// as (v + 256) / 257, the byte that rounds it up. Along the row, 16-bit samples are divided
// rounding up, not truncating: the rescaler's division of the rows (each working byte on its
// own, truncating) loses less than one 8-bit step, and a row that never lies below the true
// mean keeps the sum of both losses below one step, so that every result sample lies within
// one 8-bit step of the true weighted mean on either side. Every other conversion is the
// store's usual one (Get24bitHorLine, GetGrayHorLine), and bytes are divided truncating. Alpha
// (type 10) travels in byte 3 of the six-byte form and is resampled like any other channel.
//
// Byte rows of 1 or 3 bytes a pixel that grow, and byte rows that shrink by a whole factor (their
// tables checked against the pattern such rows have), are made by the shared resampling kernels
// (kernels/rescale_kernels.h) of the call's CPU path, which give the walks' bytes on every path.
//
// The source image is only read. Returns 1, or 0 for an empty image, a row outside it, a
// missing buffer, a destination width below 1, an incomplete set of tables, or scratch memory
// that cannot be had.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/row_divisor.h"
#include "common/scratch.h"
#include "common/simd.h"
#include "kernels/rescale_kernels.h"
#include "ruda/image.h"
#include "ruda/ruda.h"

namespace ruda {
namespace {

struct Tables {
    const int32_t* step;
    const int32_t* firstWeight;
    const int32_t* secondWeight;
};

// How a run's weighted sums become samples: truncated (bytes, as the reading rules have it), or
// rounded up (16-bit samples, see the top of the file).
enum class Rounding { kDown, kUp };

// Shrink reading: a sum per channel starting at source pixel 0; a nonzero weight adds
// weight x the current pixel, step 1 emits sum / Ws and clears the sums, step 0 moves to the
// next pixel. The walk ends when it moves past the last source pixel (on the zero entry after
// the last one written) and never reads more than Ws + Wd entries or writes more than Wd
// pixels.
template <typename Acc, typename Sample, int C, Rounding R>
void ShrinkRun(Sample* out, const Sample* in, int32_t ws, int32_t wd, const Tables& t) {
    const vivi_common::RowDivisor divide(static_cast<uint32_t>(ws));
    const Acc bias = R == Rounding::kUp ? static_cast<Acc>(ws - 1) : 0;
    Acc sum[C] = {};
    const Sample* pixel = in;
    int32_t pixelsLeft = ws;
    int32_t emitted = 0;
    const int64_t entries = static_cast<int64_t>(ws) + wd;
    for (int64_t k = 0; k < entries; ++k) {
        const Acc weight = static_cast<uint32_t>(t.firstWeight[k]);
        if (weight != 0) {
            for (int c = 0; c < C; ++c)
                sum[c] += weight * pixel[c];
        }
        if (t.step[k] == 1) {
            if (emitted == wd) break;
            for (int c = 0; c < C; ++c) {
                out[c] = static_cast<Sample>(divide(sum[c] + bias));
                sum[c] = 0;
            }
            out += C;
            ++emitted;
        } else if (t.step[k] == 0) {
            if (--pixelsLeft == 0) break;
            pixel += C;
        }
    }
}

// Enlarge reading: the pair (A, B) starts at pixels 0 and 1 (0 and 0 for a one-pixel row);
// each destination pixel is (first x A + second x B) / Wd; a nonzero step moves the pair on,
// B staying on the last pixel once it is there.
template <typename Acc, typename Sample, int C, Rounding R>
void EnlargeRun(Sample* out, const Sample* in, int32_t ws, int32_t wd, const Tables& t) {
    const vivi_common::RowDivisor divide(static_cast<uint32_t>(wd));
    const Acc bias = R == Rounding::kUp ? static_cast<Acc>(wd - 1) : 0;
    const Sample* a = in;
    const Sample* b = ws > 1 ? in + C : in;
    const Sample* last = in + static_cast<ptrdiff_t>(ws - 1) * C;
    for (int32_t k = 0; k < wd; ++k) {
        const Acc first = static_cast<uint32_t>(t.firstWeight[k]);
        const Acc second = static_cast<uint32_t>(t.secondWeight[k]);
        for (int c = 0; c < C; ++c) {
            out[c] = static_cast<Sample>(divide(first * a[c] + second * b[c] + bias));
        }
        out += C;
        if (t.step[k] != 0) {
            a = b;
            if (b != last) b += C;
        }
    }
}

// A row that shrinks by a whole factor f (Ws = f x Wd) has tables of one fixed pattern: per
// destination pixel, f entries of weight Wd (steps 0, ..., 0, 1) and one entry of weight 0 and
// step 0 between pixels. Walking them gives (Wd x the sum of f pixels) / Ws, which is the sum
// divided by f. The tables are checked against the pattern, as any tables may be handed in;
// the last entry read by the walk (after the last pixel is emitted) changes nothing, so it is
// not checked.
bool IsWholeFactorShrink(const Tables& t, int32_t ws, int32_t wd) {
    const size_t f = static_cast<size_t>(ws / wd);
    const size_t period = f + 1;
    const size_t entries = static_cast<size_t>(ws) + static_cast<size_t>(wd) - 1;
    // The first period as it must be; then every entry equal to the one a period later.
    for (size_t i = 0; i < period && i < entries; ++i) {
        const int32_t wantWeight = i == f ? 0 : wd;
        const int32_t wantStep = i + 1 == f ? 1 : 0;
        if (t.firstWeight[i] != wantWeight || t.step[i] != wantStep) return false;
    }
    if (entries <= period) return true;
    const size_t repeated = (entries - period) * sizeof(int32_t);
    return std::memcmp(t.firstWeight, t.firstWeight + period, repeated) == 0 &&
           std::memcmp(t.step, t.step + period, repeated) == 0;
}

// in holds Ws pixels of C samples, out receives Wd. The sums stay in 32 bits while the largest
// possible sum (largest sample x the longer length, plus the rounding bias) fits; beyond that
// they are 64-bit. Bytes are truncated, 16-bit samples rounded up.
template <typename Sample, int C>
void ResampleRun(Sample* out, const Sample* in, int32_t ws, int32_t wd, const Tables& t) {
    if (ws == wd) {
        std::memcpy(out, in, static_cast<size_t>(ws) * C * sizeof(Sample));
        return;
    }
    constexpr Rounding R = sizeof(Sample) == 1 ? Rounding::kDown : Rounding::kUp;
    const uint64_t largest = std::numeric_limits<Sample>::max();
    const uint64_t longer = static_cast<uint64_t>(ws > wd ? ws : wd);
    const bool narrow = largest * longer + longer <= UINT32_MAX;
    if constexpr (sizeof(Sample) == 1) {
        if (narrow) {
            const vivi_kernels::RescaleKernels& kernels =
                vivi_kernels::RescaleKernelsFor(vivi_common::ActiveCpuPath());
            const uint32_t sourceWidth = static_cast<uint32_t>(ws);
            const uint32_t width = static_cast<uint32_t>(wd);
            if (wd > ws && C != 6) {
                (C == 1 ? kernels.enlargeGray : kernels.enlargeBgr)(
                    out, in, sourceWidth, width, t.step, t.firstWeight, t.secondWeight);
                return;
            }
            if (wd < ws && ws % wd == 0 && IsWholeFactorShrink(t, ws, wd)) {
                kernels.shrinkWholeFactor(out, in, width, sourceWidth / width, C);
                return;
            }
        }
    }
    if (wd < ws) {
        narrow ? ShrinkRun<uint32_t, Sample, C, R>(out, in, ws, wd, t)
               : ShrinkRun<uint64_t, Sample, C, R>(out, in, ws, wd, t);
    } else {
        narrow ? EnlargeRun<uint32_t, Sample, C, R>(out, in, ws, wd, t)
               : EnlargeRun<uint64_t, Sample, C, R>(out, in, ws, wd, t);
    }
}

// Gray working rows (one byte a pixel): the image's gray bytes, resampled.
int ResampledGrayRow(const PRuda& image, int wd, int y, uint8_t* row, const Tables& t) {
    const int ws = image.GetImageWidth();
    if (ws == wd) return image.GetGrayHorLine(0, ws - 1, y, row, nullptr) ? 1 : 0;
    vivi_common::Scratch<uint8_t> gray;
    if (!gray.Allocate(static_cast<size_t>(ws))) return 0;
    if (!image.GetGrayHorLine(0, ws - 1, y, gray.get(), nullptr)) return 0;
    ResampleRun<uint8_t, 1>(row, gray.get(), ws, wd, t);
    return 1;
}

// Colour working rows (B, G, R) of a 16-bit destination from a 16-bit gray image: the samples
// are resampled whole and each result v is given as (v + 256) / 257, the byte that rounds it up.
int ResampledGray16Row(const PRuda& image, int wd, int y, uint8_t* row, const Tables& t) {
    const int ws = image.GetImageWidth();
    const size_t sw = static_cast<size_t>(ws);
    const size_t dw = static_cast<size_t>(wd);
    vivi_common::Scratch<uint8_t> stored;
    vivi_common::Scratch<uint16_t> samples;
    if (!stored.Allocate(2 * sw) || !samples.Allocate(sw + dw)) return 0;
    if (!image.GetHorLine(0, ws - 1, y, stored.get())) return 0;
    uint16_t* in = samples.get();
    uint16_t* out = samples.get() + sw;
    for (size_t x = 0; x < sw; ++x) {
        in[x] = static_cast<uint16_t>(stored[2 * x] << 8 | stored[2 * x + 1]);
    }
    ResampleRun<uint16_t, 1>(out, in, ws, wd, t);
    for (size_t x = 0; x < dw; ++x) {
        const uint8_t byte = static_cast<uint8_t>((out[x] + 256u) / 257u);
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = byte;
    }
    return 1;
}

// Colour working rows (B, G, R): the image's colour row, resampled; of a six-byte colour row only
// B, G, R (the high bytes of 16-bit samples) are kept.
int ResampledColourRow(const PRuda& image, const Format& source, int wd, int y, uint8_t* row,
                       const Tables& t) {
    const int ws = image.GetImageWidth();
    const size_t sw = static_cast<size_t>(ws);
    const bool six = source.colourBytes == 6;
    if (!six && ws == wd) return image.Get24bitHorLine(0, ws - 1, y, row) ? 1 : 0;
    vivi_common::Scratch<uint8_t> bgr;
    if (!bgr.Allocate(static_cast<size_t>(source.colourBytes) * sw)) return 0;
    if (!image.Get24bitHorLine(0, ws - 1, y, bgr.get())) return 0;
    if (six) {
        for (size_t x = 0; x < sw; ++x)
            std::memmove(&bgr[3 * x], &bgr[6 * x], 3);
    }
    ResampleRun<uint8_t, 3>(row, bgr.get(), ws, wd, t);
    return 1;
}

// Six-byte working rows (destinations of more than 24 bits).
int ResampledSixRow(const PRuda& image, const Format& source, int wd, int y, uint8_t* row,
                    const Tables& t, int dstBitCount) {
    const int ws = image.GetImageWidth();
    const size_t sw = static_cast<size_t>(ws);
    const size_t dw = static_cast<size_t>(wd);
    vivi_common::Scratch<uint8_t> six;
    if (!six.Allocate(6 * sw)) return 0;
    if (!image.Get24bitHorLine(0, ws - 1, y, six.get())) return 0;
    if (source.colourBytes == 3) {
        // Three bytes spread to six, from the last pixel down so that nothing is overwritten
        // before it is read.
        for (size_t x = sw; x-- > 0;)
            std::memmove(&six[6 * x], &six[3 * x], 3);
    }
    const bool sourceWide = source.type == kBgr48;
    const bool destinationWide = dstBitCount == 48;
    if (sourceWide && destinationWide) {
        // 16-bit samples resampled whole, then split into high bytes (0-2) and low bytes (3-5).
        vivi_common::Scratch<uint16_t> samples;
        if (!samples.Allocate(3 * (sw + dw))) return 0;
        uint16_t* in = samples.get();
        uint16_t* out = samples.get() + 3 * sw;
        for (size_t x = 0; x < sw; ++x) {
            for (int c = 0; c < 3; ++c) {
                in[3 * x + c] = static_cast<uint16_t>(six[6 * x + c] << 8 | six[6 * x + 3 + c]);
            }
        }
        ResampleRun<uint16_t, 3>(out, in, ws, wd, t);
        for (size_t x = 0; x < dw; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[6 * x + c] = static_cast<uint8_t>(out[3 * x + c] >> 8);
                row[6 * x + 3 + c] = static_cast<uint8_t>(out[3 * x + c]);
            }
        }
        return 1;
    }
    if (source.colourBytes == 3 || sourceWide != destinationWide) {
        // Bytes 3-5 as the destination reads them: low bytes equal to the high ones (each
        // sample byte x 257) for 48 bits, opaque alpha and zeros for 32 bits.
        for (size_t x = 0; x < sw; ++x) {
            uint8_t* p = &six[6 * x];
            if (destinationWide) {
                p[3] = p[0], p[4] = p[1], p[5] = p[2];
            } else {
                p[3] = 255, p[4] = 0, p[5] = 0;
            }
        }
    }
    ResampleRun<uint8_t, 6>(row, six.get(), ws, wd, t);
    return 1;
}

// Row y resampled into the working form of a destination of dstBitCount bits.
int ResampledRow(const PRuda& image, const Image& im, int wd, int y, uint8_t* row, const Tables& t,
                 int dstBitCount) {
    const Format& source = *im.format;
    const int workBytes = WorkingPixelBytes(dstBitCount);
    // Gray rows of a gray image and colour rows of a 24-bit image are their stored bytes:
    // resampled straight from the image's row, without a converted copy.
    if ((workBytes == 1 && source.type == kGray8) || (workBytes == 3 && source.type == kBgr24)) {
        RowAccess rows(im);
        if (!rows) return 0;
        if (workBytes == 1) {
            ResampleRun<uint8_t, 1>(row, rows.Row(y), im.width, wd, t);
        } else {
            ResampleRun<uint8_t, 3>(row, rows.Row(y), im.width, wd, t);
        }
        return 1;
    }
    if (workBytes == 1) return ResampledGrayRow(image, wd, y, row, t);
    if (workBytes == 3) {
        // 16-bit gray kept as 16-bit samples until the working byte is chosen.
        if (source.type == kGray16 && dstBitCount == 16) {
            return ResampledGray16Row(image, wd, y, row, t);
        }
        return ResampledColourRow(image, source, wd, y, row, t);
    }
    return ResampledSixRow(image, source, wd, y, row, t, dstBitCount);
}

// The source column of destination column j, by the even spacing of the nearest-row path.
int64_t NearestColumn(int64_t j, int64_t ws, int64_t wd) {
    return wd == 1 ? 0 : ((wd - 1) / 2 + j * (ws - 1)) / (wd - 1);
}

int NearestRow(const PRuda& image, int wd, int y, uint8_t* row, int dstBitCount) {
    const int ws = image.GetImageWidth();
    const int bits = image.GetBitCount();
    if (dstBitCount == bits) {
        vivi_common::Scratch<uint8_t> stored;
        if (!stored.AllocateSigned(image.GetHorLineSize(0, ws - 1))) return 0;
        if (!image.GetHorLine(0, ws - 1, y, stored.get())) return 0;
        if (bits >= 8) {
            const size_t bytes = static_cast<size_t>(image.GetHorLineSize(0, 0));
            for (int64_t j = 0; j < wd; ++j) {
                std::memcpy(row + j * bytes, &stored[NearestColumn(j, ws, wd) * bytes], bytes);
            }
        } else {
            // Packed pixels, the first one in the most significant bits of a byte.
            const int perByte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
            std::memset(row, 0, (static_cast<size_t>(wd) * bits + 7) / 8);
            for (int64_t j = 0; j < wd; ++j) {
                const int64_t x = NearestColumn(j, ws, wd);
                const int from = (perByte - 1 - static_cast<int>(x % perByte)) * bits;
                const int to = (perByte - 1 - static_cast<int>(j % perByte)) * bits;
                const unsigned value = (stored[x / perByte] >> from) & mask;
                row[j / perByte] = static_cast<uint8_t>(row[j / perByte] | value << to);
            }
        }
        return 1;
    }
    if (dstBitCount == 24) {
        const size_t stride = static_cast<size_t>(QueryFormat(image.GetImageType())->colourBytes);
        vivi_common::Scratch<uint8_t> bgr;
        if (!bgr.Allocate(stride * static_cast<size_t>(ws))) return 0;
        if (!image.Get24bitHorLine(0, ws - 1, y, bgr.get())) return 0;
        for (int64_t j = 0; j < wd; ++j) {
            std::memcpy(row + 3 * j, &bgr[NearestColumn(j, ws, wd) * stride], 3);
        }
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace ruda

int PRuda::GetRescaleLine(int dstWidth, int y, uint8_t* row, const int32_t* step,
                          const int32_t* firstWeight, const int32_t* secondWeight,
                          int dstBitCount) const {
    if (IsEmpty() || !row || dstWidth < 1 || dstBitCount < 1) return 0;
    if (y < 0 || y >= GetImageHeight()) return 0;
    if (!step && !firstWeight && !secondWeight) {
        return ruda::NearestRow(*this, dstWidth, y, row, dstBitCount);
    }
    if (!step || !firstWeight || !secondWeight) return 0;
    return ruda::ResampledRow(*this, *image_, dstWidth, y, row, {step, firstWeight, secondWeight},
                              dstBitCount);
}
