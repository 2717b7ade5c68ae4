// Fast kernels of the mirrors and turns. Pixels move as whole units of their bytes, never
// changed, so the only question for equality with the plain path is which pixel goes where.
//
// Row reversal: a vector of whole pixels is loaded from the input's end and its pixels reversed
// in the register (a byte shuffle under AVX2; 32-bit and 16-bit shuffles and a byte swap under
// SSE2). 24-bit pixels go five to a 16-byte shuffle under AVX2; the 16th byte of each store is
// overwritten by the next one, and the loop stops early enough that no store runs past the row.
//
// Quarter-turn blocks are done in tiles of 16 x 16 pixels so that the source rows read and the
// destination rows written stay in the first-level cache: gray tiles are transposed in SSE2
// registers, other pixel sizes move one pixel at a time within the tile.
#include "orthogonal/orthogonal_fast.h"

#include <algorithm>
#include <cstring>

#include "common/reverse_row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIVI_ORTH_X86 1
#endif

namespace vivi {
namespace {

using vivi_common::CpuPath;
using vivi_common::RowView;

template <size_t kBytes>
void ReverseFrom(const uint8_t* input, uint8_t* output, size_t width, size_t done) {
    for (size_t j = done; j < width; ++j)
        std::memcpy(output + j * kBytes, input + (width - 1 - j) * kBytes, kBytes);
}

#if VIVI_ORTH_X86

// Pixels of kBytes (1, 2 or 4) reversed 16 bytes at a time.
template <size_t kBytes>
__attribute__((target("sse2"))) void ReverseSse2(const uint8_t* input, uint8_t* output,
                                                 size_t width) {
    constexpr size_t kPerVector = 16 / kBytes;
    size_t j = 0;
    for (; j + kPerVector <= width; j += kPerVector) {
        const uint8_t* from = input + (width - j - kPerVector) * kBytes;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        v = _mm_shuffle_epi32(v, 0x1B);  // the four 32-bit words reversed
        if (kBytes <= 2) {
            // the two 16-bit halves of each word exchanged
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        }
        if (kBytes == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + j * kBytes), v);
    }
    ReverseFrom<kBytes>(input, output, width, j);
}

// Pixels of kBytes (1, 2 or 4) reversed 32 bytes at a time.
template <size_t kBytes>
__attribute__((target("avx2"))) void ReverseAvx2(const uint8_t* input, uint8_t* output,
                                                 size_t width) {
    constexpr size_t kPerVector = 32 / kBytes;
    // Within each 128-bit lane, the pixel order reversed; the lanes are exchanged after.
    const __m256i reverse8 = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                              15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i reverse16 =
        _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                         11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i reverse32 = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t j = 0;
    for (; j + kPerVector <= width; j += kPerVector) {
        const uint8_t* from = input + (width - j - kPerVector) * kBytes;
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if (kBytes == 4) {
            v = _mm256_permutevar8x32_epi32(v, reverse32);
        } else {
            v = _mm256_shuffle_epi8(v, kBytes == 1 ? reverse8 : reverse16);
            v = _mm256_permute4x64_epi64(v, 0x4E);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + j * kBytes), v);
    }
    ReverseFrom<kBytes>(input, output, width, j);
}

// 24-bit pixels, five to a 16-byte shuffle. Group g writes output pixels 5g .. 5g + 4 from input
// pixels width - 5 - 5g .. width - 1 - 5g, loaded from one byte before them so that the load
// never reaches past the row's last pixel; the 16th byte stored is junk that the next group (or
// the scalar tail) overwrites.
__attribute__((target("avx2"))) void Reverse24Avx2(const uint8_t* input, uint8_t* output,
                                                   size_t width) {
    const __m128i order =
        _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, static_cast<char>(0x80));
    size_t j = 0;
    for (; j + 6 <= width; j += 5) {  // one pixel to spare before the group, one after
        const uint8_t* from = input + (width - 5 - j) * 3 - 1;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + j * 3), _mm_shuffle_epi8(v, order));
    }
    ReverseFrom<3>(input, output, width, j);
}

__attribute__((target("sse2"))) size_t SwapSse2(uint8_t* a, uint8_t* b, size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(a + i);
        __m128i* q = reinterpret_cast<__m128i*>(b + i);
        const __m128i x = _mm_loadu_si128(p);
        _mm_storeu_si128(p, _mm_loadu_si128(q));
        _mm_storeu_si128(q, x);
    }
    return i;
}

__attribute__((target("avx2"))) size_t SwapAvx2(uint8_t* a, uint8_t* b, size_t count) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(a + i);
        __m256i* q = reinterpret_cast<__m256i*>(b + i);
        const __m256i x = _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_loadu_si256(q));
        _mm256_storeu_si256(q, x);
    }
    return i;
}

// The 16 x 16 bytes of rows[0..15] transposed: byte b of columns[t] is byte t of rows[b].
__attribute__((target("sse2"))) void Transpose16(const __m128i rows[16], __m128i columns[16]) {
    __m128i a[16], b[16];
    for (int k = 0; k < 8; ++k) {  // a[k]: 16-bit pairs of rows 2k, 2k + 1, columns 0-7
        a[k] = _mm_unpacklo_epi8(rows[2 * k], rows[2 * k + 1]);
        a[k + 8] = _mm_unpackhi_epi8(rows[2 * k], rows[2 * k + 1]);  // columns 8-15
    }
    for (int h = 0; h < 16; h += 8) {  // b[h + m]: 32-bit quads of rows 4m .. 4m + 3
        for (int m = 0; m < 4; ++m) {
            b[h + m] = _mm_unpacklo_epi16(a[h + 2 * m], a[h + 2 * m + 1]);      // columns h .. h+3
            b[h + 4 + m] = _mm_unpackhi_epi16(a[h + 2 * m], a[h + 2 * m + 1]);  // h+4 .. h+7
        }
    }
    for (int q = 0; q < 16; q += 4) {  // columns q .. q + 3, from b[q .. q + 3]
        const __m128i c0 = _mm_unpacklo_epi32(b[q], b[q + 1]);      // q, q+1 of rows 0-7
        const __m128i c1 = _mm_unpackhi_epi32(b[q], b[q + 1]);      // q+2, q+3 of rows 0-7
        const __m128i c2 = _mm_unpacklo_epi32(b[q + 2], b[q + 3]);  // q, q+1 of rows 8-15
        const __m128i c3 = _mm_unpackhi_epi32(b[q + 2], b[q + 3]);  // q+2, q+3 of rows 8-15
        columns[q] = _mm_unpacklo_epi64(c0, c2);
        columns[q + 1] = _mm_unpackhi_epi64(c0, c2);
        columns[q + 2] = _mm_unpacklo_epi64(c1, c3);
        columns[q + 3] = _mm_unpackhi_epi64(c1, c3);
    }
}

#endif  // VIVI_ORTH_X86

constexpr int kTile = 16;

// One tile of a block, pixel by pixel: source rows i0 .. i0 + ti - 1 and columns j0 .. j0 + tj
// - 1 of the block (counted as in TurnBlock). Each destination row of the tile is written from
// its left end. 24-bit pixels move as 32-bit words whose fourth byte lands on the next pixel of
// the run and is overwritten by it; the last pixel of a run is moved as its three bytes, and so
// is any source pixel whose word would reach past the end of the source's memory.
template <size_t kBytes, bool kLeft>
void TurnTile(const RowView& source, const RowView& destination, const TurnBlock& block, int i0,
              int ti, int j0, int tj) {
    const uint8_t* from[kTile];
    for (int k = 0; k < ti; ++k) {  // destination pixel k of each run comes from from[k]
        const int i = kLeft ? i0 + k : i0 + ti - 1 - k;
        from[k] = source.Row(block.top + i);
    }
    const uint8_t* const sourceEnd =
        source.firstRow + static_cast<ptrdiff_t>(source.height) * source.lineBytes;
    const int x = kLeft ? block.x + i0 : block.x + block.rows - i0 - ti;
    for (int a = 0; a < tj; ++a) {
        // source columns left to right: for the left turn, destination rows upwards
        const int j = kLeft ? j0 + tj - 1 - a : j0 + a;
        uint8_t* to = destination.Row(block.y + j) + static_cast<size_t>(x) * kBytes;
        const size_t column =
            static_cast<size_t>(kLeft ? block.left + block.columns - 1 - j : block.left + j) *
            kBytes;
        int k = 0;
        if (kBytes == 3) {
            for (; k + 1 < ti; ++k) {
                const uint8_t* pixel = from[k] + column;
                if (pixel + 4 > sourceEnd) break;
                uint32_t word;
                std::memcpy(&word, pixel, 4);
                std::memcpy(to + k * 3, &word, 4);
            }
        }
        for (; k < ti; ++k)
            std::memcpy(to + k * kBytes, from[k] + column, kBytes);
    }
}

// The order of the tiles decides what waits on the cache. Measured on 24-bit images, the left
// turn goes fastest a band of destination rows at a time (each band written whole while it is
// in the first-level cache), the right turn a band of source rows at a time; both orders give
// the same bytes.
template <size_t kBytes, bool kLeft>
void TurnTiles(const RowView& source, const RowView& destination, const TurnBlock& block) {
    if (kLeft) {
        for (int j0 = 0; j0 < block.columns; j0 += kTile) {
            const int tj = std::min(kTile, block.columns - j0);
            for (int i0 = 0; i0 < block.rows; i0 += kTile)
                TurnTile<kBytes, kLeft>(source, destination, block, i0,
                                        std::min(kTile, block.rows - i0), j0, tj);
        }
        return;
    }
    for (int i0 = 0; i0 < block.rows; i0 += kTile) {
        const int ti = std::min(kTile, block.rows - i0);
        for (int j0 = 0; j0 < block.columns; j0 += kTile)
            TurnTile<kBytes, kLeft>(source, destination, block, i0, ti, j0,
                                    std::min(kTile, block.columns - j0));
    }
}

template <size_t kBytes>
void TurnTiles(bool turnLeft, const RowView& source, const RowView& destination,
               const TurnBlock& block) {
    if (turnLeft) {
        TurnTiles<kBytes, true>(source, destination, block);
    } else {
        TurnTiles<kBytes, false>(source, destination, block);
    }
}

#if VIVI_ORTH_X86

// Gray blocks: whole 16 x 16 tiles through Transpose16, the edges pixel by pixel.
__attribute__((target("sse2"))) void TurnGrayTiles(bool turnLeft, const RowView& source,
                                                   const RowView& destination,
                                                   const TurnBlock& block) {
    for (int i0 = 0; i0 < block.rows; i0 += kTile) {
        const int ti = std::min(kTile, block.rows - i0);
        for (int j0 = 0; j0 < block.columns; j0 += kTile) {
            const int tj = std::min(kTile, block.columns - j0);
            if (ti < kTile || tj < kTile) {
                if (turnLeft) {
                    TurnTile<1, true>(source, destination, block, i0, ti, j0, tj);
                } else {
                    TurnTile<1, false>(source, destination, block, i0, ti, j0, tj);
                }
                continue;
            }
            // The tile's source columns, first to last; for the left turn they are destination
            // rows j0 + 15 down to j0, for the right turn j0 up to j0 + 15.
            const int column = turnLeft ? block.left + block.columns - kTile - j0 : block.left + j0;
            __m128i rows[kTile], columns[kTile];
            for (int b = 0; b < kTile; ++b) {
                // The right turn writes the source rows right to left: load them bottom first.
                const int i = turnLeft ? i0 + b : i0 + kTile - 1 - b;
                rows[b] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(source.Row(block.top + i) + column));
            }
            Transpose16(rows, columns);
            const int x = turnLeft ? block.x + i0 : block.x + block.rows - kTile - i0;
            for (int t = 0; t < kTile; ++t) {
                const int j = turnLeft ? j0 + kTile - 1 - t : j0 + t;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination.Row(block.y + j) + x),
                                 columns[t]);
            }
        }
    }
}

#endif  // VIVI_ORTH_X86

}  // namespace

void ReverseRowFast(CpuPath path, const uint8_t* input, uint8_t* output, size_t width,
                    int bytesPerPixel) {
#if VIVI_ORTH_X86
    if (path == CpuPath::kAvx2) {
        switch (bytesPerPixel) {
            case 1:
                return ReverseAvx2<1>(input, output, width);
            case 2:
                return ReverseAvx2<2>(input, output, width);
            case 3:
                return Reverse24Avx2(input, output, width);
            case 4:
                return ReverseAvx2<4>(input, output, width);
            default:
                break;
        }
    } else if (path == CpuPath::kSse2) {
        switch (bytesPerPixel) {
            case 1:
                return ReverseSse2<1>(input, output, width);
            case 2:
                return ReverseSse2<2>(input, output, width);
            case 4:
                return ReverseSse2<4>(input, output, width);
            default:
                break;
        }
    }
#else
    (void)path;
#endif
    switch (bytesPerPixel) {
        case 1:
            return ReverseFrom<1>(input, output, width, 0);
        case 2:
            return ReverseFrom<2>(input, output, width, 0);
        case 3:  // the half turn's own kernel, four pixels a step through 32-bit words
            vivi_common::ReversePixelRow(input, 0, output, width, 24);
            return;
        case 4:
            return ReverseFrom<4>(input, output, width, 0);
        default:
            return ReverseFrom<6>(input, output, width, 0);
    }
}

void SwapRowsFast(CpuPath path, uint8_t* a, uint8_t* b, size_t count) {
    size_t done = 0;
#if VIVI_ORTH_X86
    if (path == CpuPath::kAvx2) done = SwapAvx2(a, b, count);
    if (path == CpuPath::kSse2) done = SwapSse2(a, b, count);
#else
    (void)path;
#endif
    for (size_t i = done; i < count; ++i) {
        const uint8_t x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

void TurnBlockFast(CpuPath path, bool turnLeft, const RowView& source, const RowView& destination,
                   const TurnBlock& block, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1:
#if VIVI_ORTH_X86
            if (path != CpuPath::kPlain) return TurnGrayTiles(turnLeft, source, destination, block);
#else
            (void)path;
#endif
            return TurnTiles<1>(turnLeft, source, destination, block);
        case 2:
            return TurnTiles<2>(turnLeft, source, destination, block);
        case 3:
            return TurnTiles<3>(turnLeft, source, destination, block);
        case 4:
            return TurnTiles<4>(turnLeft, source, destination, block);
        default:
            return TurnTiles<6>(turnLeft, source, destination, block);
    }
}

}  // namespace vivi
