// The plain kernels of the mirrors and turns, and the table of each CPU path.
//
// Quarter-turn blocks are done in tiles of 16 x 16 pixels so that the source rows read and the
// destination rows written stay in the first-level cache; within a tile the pixels move one at a
// time (gray tiles are transposed in vector registers on the wide paths, orthogonal_sse2.cpp).
#include "orthogonal/orthogonal_kernels.h"

#include <algorithm>
#include <cstring>

#include "common/reverse_row.h"

namespace vivi {
namespace {

using vivi_common::CpuPath;
using vivi_common::RowView;

template <size_t kBytes>
void ReversePlain(const uint8_t* input, uint8_t* output, size_t width) {
    ReverseFrom<kBytes>(input, output, width, 0);
}

// 24-bit pixels: the half turn's own kernel, four pixels a step through 32-bit words.
void Reverse24Plain(const uint8_t* input, uint8_t* output, size_t width) {
    vivi_common::ReversePixelRow(input, 0, output, width, 24);
}

// Eight bytes at a time, through memcpy so that rows need no alignment, then single bytes.
void SwapPlain(uint8_t* a, uint8_t* b, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        std::memcpy(a + i, &y, 8);
        std::memcpy(b + i, &x, 8);
    }
    for (; i < count; ++i) {
        const uint8_t x = a[i];
        a[i] = b[i];
        b[i] = x;
    }
}

// One tile of a block, pixel by pixel: source rows i0 .. i0 + ti - 1 and columns j0 .. j0 + tj
// - 1 of the block (counted as in TurnBlock). Each destination row of the tile is written from
// its left end. 24-bit pixels move as 32-bit words whose fourth byte lands on the next pixel of
// the run and is overwritten by it; the last pixel of a run is moved as its three bytes, and so
// is any source pixel whose word would reach past the end of the source's memory.
template <size_t kBytes, bool kLeft>
void TurnTile(const RowView& source, const RowView& destination, const TurnBlock& block, int i0,
              int ti, int j0, int tj) {
    const uint8_t* from[kTurnTile];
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
// turn goes fastest a run of destination rows at a time (each run of 16 written whole while it
// is in the first-level cache), the right turn a run of source rows at a time; both orders give
// the same bytes.
template <size_t kBytes, bool kLeft>
void TurnTiles(const RowView& source, const RowView& destination, const TurnBlock& block) {
    if (kLeft) {
        for (int j0 = 0; j0 < block.columns; j0 += kTurnTile) {
            const int tj = std::min(kTurnTile, block.columns - j0);
            for (int i0 = 0; i0 < block.rows; i0 += kTurnTile)
                TurnTile<kBytes, kLeft>(source, destination, block, i0,
                                        std::min(kTurnTile, block.rows - i0), j0, tj);
        }
        return;
    }
    for (int i0 = 0; i0 < block.rows; i0 += kTurnTile) {
        const int ti = std::min(kTurnTile, block.rows - i0);
        for (int j0 = 0; j0 < block.columns; j0 += kTurnTile)
            TurnTile<kBytes, kLeft>(source, destination, block, i0, ti, j0,
                                    std::min(kTurnTile, block.columns - j0));
    }
}

template <size_t kBytes>
void TurnPlain(bool turnLeft, const RowView& source, const RowView& destination,
               const TurnBlock& block) {
    if (turnLeft) {
        TurnTiles<kBytes, true>(source, destination, block);
    } else {
        TurnTiles<kBytes, false>(source, destination, block);
    }
}

}  // namespace

void TurnGrayTile(bool turnLeft, const RowView& source, const RowView& destination,
                  const TurnBlock& block, int i0, int ti, int j0, int tj) {
    if (turnLeft) {
        TurnTile<1, true>(source, destination, block, i0, ti, j0, tj);
    } else {
        TurnTile<1, false>(source, destination, block, i0, ti, j0, tj);
    }
}

OrthogonalKernels OrthogonalKernelsFor(CpuPath path) {
    // clang-format off
    OrthogonalKernels kernels{
        {nullptr, ReversePlain<1>, ReversePlain<2>, Reverse24Plain, ReversePlain<4>, nullptr,
         ReversePlain<6>},
        SwapPlain,
        {nullptr, TurnPlain<1>, TurnPlain<2>, TurnPlain<3>, TurnPlain<4>, nullptr, TurnPlain<6>},
    };
    // clang-format on
#if VIVI_X86
    if (path == CpuPath::kSse2 || path == CpuPath::kAvx2) UseSse2Kernels(kernels);
    if (path == CpuPath::kAvx2) UseAvx2Kernels(kernels);
#else
    (void)path;
#endif
    return kernels;
}

}  // namespace vivi
