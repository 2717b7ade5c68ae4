// RescaleImage: the source resampled into a destination that the caller has created at the
// wanted type, width and height. Only the destination's pixels are written; its type, size and
// palette stay as the caller made them, and the source is only read.
//
// Same type and size: the store's copy, with no progress reports. Type pairs: the
// destination's type equals the source's, or is 1 (24-bit colour, from any type), or is 5
// (gray, from gray or bilevel); any other pair fails. Palette types 2 and 3 take nearest rows
// and the store's nearest columns; every other type is resampled separably: the store's row
// fetch resamples along each row, and the rows are then shrunk by area averaging (each
// destination row the mean of the source rows it covers, partial rows weighted by their share)
// or enlarged by linear interpolation between neighbouring rows, in 32-bit integer arithmetic
// with truncating division. The working rows hold 1, 3 or 6 bytes a pixel by the
// destination's bit count, each byte mixed as a channel value of its own.
#include "rescale/rescale_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/progress.h"
#include "core/row_kernels.h"
#include "core/scratch.h"
#include "rescale/exact_division_kernels.h"
#include "rescale/resample_tables.h"

namespace vivi {
namespace {

constexpr unsigned kMovableZeroed = 0x42;  // GMEM_MOVEABLE | GMEM_ZEROINIT

// Stores working row y over columns 0 to width - 1 (gray bytes, or three or six bytes a pixel).
void StoreRow(PRuda& destination, int bytesPerPixel, int width, int y, const uint8_t* row) {
    if (bytesPerPixel == 1) {
        destination.PutGrayHorLine(0, width - 1, y, row);
    } else {
        destination.Put24bitHorLine(0, width - 1, y, row);
    }
}

// The vertical row kernels: the shared plain ones, or the CPU-specific forms that give the same
// bytes (rescale/exact_division_kernels.h), chosen once per call.
class VerticalKernels {
  public:
    VerticalKernels() : path_(vivi_common::ActiveCpuPath()) {}

    void Accumulate(uint32_t* accumulators, const uint8_t* row, uint32_t n, uint32_t weight) const {
        if (path_ == vivi_common::CpuPath::kPlain) {
            AccumulateWeightedRow(accumulators, row, n, weight);
        } else {
            vivi_rescale::Accumulate(path_, accumulators, row, n, weight);
        }
    }
    void Divide(uint8_t* out, const uint32_t* accumulators, uint32_t n, uint32_t divisor) const {
        if (path_ == vivi_common::CpuPath::kPlain) {
            DivideRowToBytes(out, accumulators, n, divisor);
        } else {
            vivi_rescale::DivideSums(path_, out, accumulators, n, divisor);
        }
    }
    void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t divisor, uint32_t wa,
               uint32_t wb, uint32_t n) const {
        if (path_ == vivi_common::CpuPath::kPlain) {
            BlendRows(out, a, b, divisor, wa, wb, n);
        } else {
            vivi_rescale::Blend(path_, out, a, b, n, divisor, wa, wb);
        }
    }

  private:
    vivi_common::CpuPath path_;
};

}  // namespace

int32_t RescaleSmooth(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                      int32_t end) {
    if (!source || destination->IsEmpty()) return 0;
    const int ws = source->GetImageWidth();
    const int hs = source->GetImageHeight();
    const int wd = destination->GetImageWidth();
    const int hd = destination->GetImageHeight();
    const int bitCount = destination->GetBitCount();
    const int b = WorkingBytesPerPixel(bitCount);
    const uint32_t n = static_cast<uint32_t>(b) * static_cast<uint32_t>(wd);

    // One block for the tables and the accumulator row, all 32-bit values: three horizontal
    // tables of 2 x max(Ws, Wd) entries, three vertical ones of 2 x max(Hs, Hd), then b x Wd
    // accumulators. Sizes are worked out in 64 bits so that no product can wrap.
    const size_t horizontalEntries = 2 * static_cast<size_t>(std::max(ws, wd));
    const size_t verticalEntries = 2 * static_cast<size_t>(std::max(hs, hd));
    const uint64_t tableBytes =
        4 * (static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(horizontalEntries) +
             3 * static_cast<uint64_t>(verticalEntries));
    // Two row buffers of L bytes. Besides the 3 x Wd + 7 rounded down to a multiple of 4 and
    // the destination's stored row, L covers b x Wd: a six-byte working row of a 32-bit image
    // is longer than both.
    const uint64_t workingRow = (static_cast<uint64_t>(n) + 3) & ~uint64_t{3};
    const uint64_t rowLength =
        std::max({(3 * static_cast<uint64_t>(wd) + 7) & ~uint64_t{3},
                  static_cast<uint64_t>(std::max(destination->GetLineBytes(), 0)), workingRow});
    if (tableBytes > SIZE_MAX || 2 * rowLength > SIZE_MAX) return 0;

    PMem tableBlock;
    PMem rowBlock;
    auto* tables = static_cast<int32_t*>(tableBlock.AllocMemory(tableBytes, kMovableZeroed));
    auto* rows = static_cast<uint8_t*>(rowBlock.AllocMemory(2 * rowLength, kMovableZeroed));
    if (!tables || !rows) return 0;

    int32_t* hStep = tables;
    int32_t* hFirst = hStep + horizontalEntries;
    int32_t* hSecond = hFirst + horizontalEntries;
    int32_t* vStep = hSecond + horizontalEntries;
    int32_t* vFirst = vStep + verticalEntries;
    int32_t* vSecond = vFirst + verticalEntries;
    uint32_t* accumulators = reinterpret_cast<uint32_t*>(vSecond + verticalEntries);
    uint8_t* rowA = rows;
    uint8_t* rowB = rows + rowLength;

    if (ws != wd) BuildResampleTables(ws, wd, hStep, hFirst, hSecond);
    if (hs != hd) BuildResampleTables(hs, hd, vStep, vFirst, vSecond);

    auto fetch = [&](int y, uint8_t* row) {
        return source->GetRescaleLine(wd, y, row, hStep, hFirst, hSecond, bitCount);
    };
    // Advance reports the running total truncated, not limited to end.
    Progress progress(callback, start, end, Progress::Limit::kNone);
    const VerticalKernels kernels;
    int fetched = 0;

    if (hs > hd) {
        // Shrinking: walk the vertical tables, one source row at a time through A; each
        // destination row is the accumulated sum divided by Hs (truncated).
        std::memset(accumulators, 0, static_cast<size_t>(n) * sizeof(uint32_t));
        fetched = fetch(0, rowA);
        if (!fetched) return 0;
        progress.Begin(static_cast<uint32_t>(hs));
        int sourceRow = 0;
        int destinationRow = 0;
        for (size_t k = 0; sourceRow < hs && k < verticalEntries; ++k) {
            const uint32_t weight = static_cast<uint32_t>(vFirst[k]);
            if (weight != 0) kernels.Accumulate(accumulators, rowA, n, weight);
            if (vStep[k] == 1) {
                kernels.Divide(rowB, accumulators, n, static_cast<uint32_t>(hs));
                std::memset(accumulators, 0, static_cast<size_t>(n) * sizeof(uint32_t));
                if (destinationRow < hd) StoreRow(*destination, b, wd, destinationRow++, rowB);
            } else if (vStep[k] == 0) {
                // Only a move to the next source row counts as a unit of work.
                ++sourceRow;
                if (sourceRow < hs) {
                    const int result = fetch(sourceRow, rowA);
                    if (!result) {
                        progress.Finish();
                        return 0;
                    }
                    fetched = result;
                }
                if (progress.Advance()) return 0;
            }
        }
    } else if (hs < hd) {
        // Enlarging: each destination row blends the pair of source rows (A, B); a nonzero
        // step moves the pair on, fetching the next source row into the buffer that is freed.
        // A one-row source pairs row 0 with itself (B is never weighted then) instead of
        // asking for a row past the last one.
        fetched = fetch(0, rowA);
        if (!fetched) return 0;
        if (hs > 1) {
            fetched = fetch(1, rowB);
            if (!fetched) return 0;
        } else {
            std::memcpy(rowB, rowA, n);
        }
        progress.Begin(static_cast<uint32_t>(hd));
        uint8_t* blended = reinterpret_cast<uint8_t*>(accumulators);
        int nextRow = 2;
        for (int y = 0; y < hd; ++y) {
            kernels.Blend(blended, rowA, rowB, static_cast<uint32_t>(hd),
                          static_cast<uint32_t>(vFirst[y]), static_cast<uint32_t>(vSecond[y]), n);
            StoreRow(*destination, b, wd, y, blended);
            if (vStep[y] != 0) {
                std::swap(rowA, rowB);
                if (nextRow < hs) {
                    const int result = fetch(nextRow, rowB);
                    if (!result) {
                        progress.Finish();
                        return 0;
                    }
                    fetched = result;
                }
                ++nextRow;
            }
            if (progress.Advance()) return 0;
        }
    } else {
        // Equal heights: every row converted (and resampled along the row), last row first.
        progress.Begin(static_cast<uint32_t>(hd));
        for (int y = hd - 1; y >= 0; --y) {
            fetched = fetch(y, rowA);
            if (!fetched) {
                progress.Finish();
                return 0;
            }
            StoreRow(*destination, b, wd, y, rowA);
            if (progress.Advance()) return 0;
        }
    }
    progress.Finish();
    return fetched;
}

int32_t RescaleNearest(PRuda* source, PRuda* destination, ProgressCallback callback, int32_t start,
                       int32_t end) {
    const int hs = source->GetImageHeight();
    const int wd = destination->GetImageWidth();
    const int hd = destination->GetImageHeight();
    const int bitCount = destination->GetBitCount();

    // The fetch fills the run of Wd pixels; the whole-row store reads a full stored row, so the
    // buffer covers that too, its padding zero.
    ByteScratch row;
    const int runBytes = destination->GetHorLineSize(0, wd - 1);
    if (!row.AllocateSigned(std::max(runBytes, destination->GetLineBytes()), true)) return 0;

    Progress progress(callback, start, end, Progress::Limit::kNone);
    progress.Begin(static_cast<uint32_t>(hd));
    // Destination row i takes source row ((Hd - 1) / 2 + i x (Hs - 1)) / (Hd - 1), truncated:
    // the first and last rows meet, the others take the nearest row of the even spacing. The
    // numerator is kept in 64 bits so that tall images cannot wrap it.
    int64_t lastRow = -1;
    int64_t numerator = (hd - 1) / 2;
    for (int i = 0; i < hd; ++i) {
        const int64_t e = hd == 1 ? 0 : numerator / (hd - 1);
        if (e != lastRow) {
            source->GetRescaleLine(wd, static_cast<int>(e), row.get(), nullptr, nullptr, nullptr,
                                   bitCount);  // result not looked at
            lastRow = e;
        }
        destination->PutHorLine(i, row.get());
        if (progress.Advance()) return 0;
        numerator += hs - 1;
    }
    progress.Finish();
    return 1;
}

}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL RescaleImage(PRuda* source, PRuda* destination,
                                                   ProgressCallback callback, int32_t start,
                                                   int32_t end) {
    using namespace vivi;
    if (!source) return 0;
    // No destination, or the source itself as destination: nothing to write into.
    if (!destination || destination == source) return 0;

    const int sourceType = source->GetImageType();
    const int destinationType = destination->GetImageType();
    if (sourceType == destinationType && source->GetImageWidth() == destination->GetImageWidth() &&
        source->GetImageHeight() == destination->GetImageHeight()) {
        return destination->CopyImage(source);  // no progress in this case
    }
    // An empty source has no rows to resample (and no length to build tables for).
    if (source->IsEmpty()) return 0;

    const bool allowed = destinationType == sourceType || destinationType == 1 ||
                         (destinationType == 5 && (sourceType == 5 || sourceType == 0));
    if (!allowed) return 0;
    if (destinationType < 0 || destinationType > 10) return 0;

    if (destinationType == 2 || destinationType == 3) {
        return RescaleNearest(source, destination, callback, start, end);
    }
    return RescaleSmooth(source, destination, callback, start, end);
}
