#include "supersample/memory_sampler.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/scratch.h"
#include "core/parallel.h"
#include "kernels/rescale_kernels.h"

namespace vivi {
namespace supersample {

bool KernelsFit(const PRuda& source, const Turn& turn, PixelMemory& memory) {
    if (source.GetImageWidth() < 1 || source.GetImageHeight() < 1) return false;
    if (source.GetImageWidth() >= kMaxKernelExtent || source.GetImageHeight() >= kMaxKernelExtent ||
        turn.columns >= kMaxKernelExtent || turn.rows >= kMaxKernelExtent) {
        return false;
    }
    if (source.GetMemType() == ruda::kMemNoDirectAccess || source.GetZelOffset() < 3) return false;
    return memory.Open(source);
}

namespace {

// The kernels over blocks of destination rows. A turned row walks across many source rows, so
// for whole pixels a block of rows is sampled in strips of columns, group after group: the source
// pixels under one strip of the block stay in the first-level cache while the block's rows, close
// together in the source, read them again. Every chain still takes its additions in order. The
// rows of a block are written and reported one by one, in order, once the block is done.
constexpr int kGroupsPerBlock = 8;
constexpr int kMaxBlockRows = kGroupsPerBlock * 4;  // groups hold at most four rows

}  // namespace

int32_t SampleFromMemory(const SupersampleKernel& kernel, const PRuda& source,
                         const PixelMemory& memory, RowWriter& destination, const Turn& turn,
                         const Sampling& sampling, Progress& progress) {
    const int n = turn.n;
    const bool whole = WholePixels(n, kernel.chains);
    const int groupRows = GroupRows(n, kernel.chains);
    const int blockRows = whole ? kGroupsPerBlock * groupRows : 1;
    const int32_t strip = whole ? 128 : turn.columns;
    // Row buffers: the finished bytes (and the row's padding, cleared) with 4 bytes to spare.
    // Blocks go out over the lanes whole, each lane with buffers of its own. They are not
    // cleared up front (that would be one pass over every lane's buffers on the calling thread):
    // every byte of a row is written, by the kernel or as padding, before the row is stored.
    const size_t rowBytes = std::max<size_t>(turn.count, static_cast<size_t>(turn.lineBytes)) + 4;
    int lanes = LanesFor((static_cast<int64_t>(turn.rows) + blockRows - 1) / blockRows);
    destination.Prepare(lanes, turn.rows);
    LaneScratch<uint8_t> rowMemory;
    if (!rowMemory.Allocate(lanes, rowBytes * static_cast<size_t>(blockRows))) return 0;
    LaneScratch<uint32_t> sums;  // single rows of sums: one per byte, one to spare
    if (!whole && !sums.Allocate(lanes, static_cast<size_t>(turn.count) + 1)) return 0;
    const size_t chainCount = static_cast<size_t>(blockRows) * static_cast<size_t>(n);
    LaneScratch<double> chains;
    if (!chains.Allocate(lanes, 2 * chainCount)) return 0;

    const int32_t width = source.GetImageWidth();
    const int32_t height = source.GetImageHeight();
    const SourceRows rows{memory.Rows().Row(0),
                          memory.Rows().lineBytes,
                          width,
                          height,
                          static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2),
                          static_cast<int32_t>((static_cast<int64_t>(height) + 1) / 2),
                          static_cast<int64_t>(height) * memory.Rows().lineBytes <=
                              std::numeric_limits<int32_t>::max()};
    const uint32_t divisor = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);

    // A block is sampled at its first row; each of its rows is then written, and reported, in
    // turn (a grain of blockRows keeps a block on one lane).
    return RunUnits(
        progress, turn.rows, lanes,
        [&](int lane, int32_t row) {
            uint8_t* rowsOut[kMaxBlockRows];
            for (int b = 0; b < blockRows; ++b)
                rowsOut[b] = rowMemory.get(lane) + rowBytes * static_cast<size_t>(b);
            const int r = row - row % blockRows;
            const int count = std::min(blockRows, turn.rows - r);
            if (row != r) {
                destination.Put(row, rowsOut[row - r]);
                return;
            }
            double* const chainX = chains.get(lane);
            double* const chainY = chains.get(lane) + chainCount;
            uint32_t* const laneSums = whole ? nullptr : sums.get(lane);
            for (int b = 0; b < count; ++b) {
                for (int j = 0; j < n; ++j)
                    ChainStart(turn, r + b, j, &chainX[b * n + j], &chainY[b * n + j]);
            }
            if (!whole) std::memset(laneSums, 0, (static_cast<size_t>(turn.count) + 1) * 4);
            for (int32_t first = 0; first < turn.columns; first += strip) {
                const int32_t end = std::min(turn.columns, first + strip);
                for (int b = 0; b < count; b += groupRows) {
                    const Group group{n,
                                      std::min(groupRows, count - b),
                                      first,
                                      end,
                                      turn.dx,
                                      turn.dy,
                                      chainX + b * n,
                                      chainY + b * n};
                    kernel.sample(rows, group, sampling.channels, sampling.outside,
                                  sampling.background, GroupOutput{rowsOut + b, laneSums});
                }
            }
            if (!whole) vivi_kernels::DivideRowToBytes(rowsOut[0], laneSums, turn.count, divisor);
            for (int b = 0; b < count; ++b) {
                // The kernel's spare byte, and the row's padding, are cleared.
                std::memset(rowsOut[b] + turn.count, 0, rowBytes - turn.count);
            }
            destination.Put(r, rowsOut[0]);
        },
        blockRows);
}

}  // namespace supersample
}  // namespace vivi
