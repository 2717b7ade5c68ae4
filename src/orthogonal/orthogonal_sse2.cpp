// The mirrors' and turns' kernels under SSE2.
//
// Row reversal: a vector of whole pixels (16 bytes of 1- or 2-byte pixels) is loaded from the
// input's end and its pixels reversed in the register by 32-bit and 16-bit shuffles and a byte
// swap. Gray quarter-turn tiles are transposed 16 x 16 in registers; the tiles at a block's
// edges, smaller than that, go pixel by pixel as on the plain path. The row exchange of the
// vertical mirror and the reversal of 4-byte pixels have no SSE2 form: each measured no faster
// than the plain one (which the compiler vectorizes for the baseline itself).
#include "orthogonal/orthogonal_kernels.h"

#if VIVI_X86

#include <algorithm>

namespace vivi {
namespace {

using vivi_common::RowView;

// Pixels of kBytes (1 or 2) reversed 16 bytes at a time.
template <size_t kBytes>
VIVI_TARGET_SSE2 void ReverseSse2(const uint8_t* input, uint8_t* output, size_t width) {
    constexpr size_t kPerVector = 16 / kBytes;
    size_t j = 0;
    for (; j + kPerVector <= width; j += kPerVector) {
        const uint8_t* from = input + (width - j - kPerVector) * kBytes;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        v = _mm_shuffle_epi32(v, 0x1B);  // the four 32-bit words reversed
        // the two 16-bit halves of each word exchanged
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        if (kBytes == 1) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + j * kBytes), v);
    }
    ReverseFrom<kBytes>(input, output, width, j);
}

// The 16 x 16 bytes of rows[0..15] transposed: byte b of columns[t] is byte t of rows[b].
VIVI_TARGET_SSE2_INLINE void Transpose16(const __m128i rows[16], __m128i columns[16]) {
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

// Gray blocks: whole 16 x 16 tiles through Transpose16, the edges pixel by pixel.
VIVI_TARGET_SSE2 void TurnGraySse2(bool turnLeft, const RowView& source, const RowView& destination,
                                   const TurnBlock& block) {
    for (int i0 = 0; i0 < block.rows; i0 += kTurnTile) {
        const int ti = std::min(kTurnTile, block.rows - i0);
        for (int j0 = 0; j0 < block.columns; j0 += kTurnTile) {
            const int tj = std::min(kTurnTile, block.columns - j0);
            if (ti < kTurnTile || tj < kTurnTile) {
                TurnGrayTile(turnLeft, source, destination, block, i0, ti, j0, tj);
                continue;
            }
            // The tile's source columns, first to last; for the left turn they are destination
            // rows j0 + 15 down to j0, for the right turn j0 up to j0 + 15.
            const int column =
                turnLeft ? block.left + block.columns - kTurnTile - j0 : block.left + j0;
            __m128i rows[kTurnTile], columns[kTurnTile];
            for (int b = 0; b < kTurnTile; ++b) {
                // The right turn writes the source rows right to left: load them bottom first.
                const int i = turnLeft ? i0 + b : i0 + kTurnTile - 1 - b;
                rows[b] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(source.Row(block.top + i) + column));
            }
            Transpose16(rows, columns);
            const int x = turnLeft ? block.x + i0 : block.x + block.rows - kTurnTile - i0;
            for (int t = 0; t < kTurnTile; ++t) {
                const int j = turnLeft ? j0 + kTurnTile - 1 - t : j0 + t;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination.Row(block.y + j) + x),
                                 columns[t]);
            }
        }
    }
}

}  // namespace

void UseSse2Kernels(OrthogonalKernels& kernels) {
    kernels.reverse[1] = ReverseSse2<1>;
    kernels.reverse[2] = ReverseSse2<2>;
    kernels.turn[1] = TurnGraySse2;
}

}  // namespace vivi

#endif  // VIVI_X86
