// Invert: the negative of an image, in place.
//
// Images of at most 8 bits a pixel are inverted through their palette when the caller allows it
// and the store has a palette to invert; the pixel data is then left alone and no progress is
// reported. Otherwise every stored row is XORed with a mask chosen by the bit count: all bits
// for 1, 4, 8, 16, 24 and 48 bits, the low 15 bits of 15-bit pixels (bit 15 is unused and
// kept), and the three low bytes of 32-bit pixels (the high byte, unused or alpha, is kept).
// Other bit counts are read and written back unchanged. The kernels run over the whole stored
// row, padding included; the store writes back only the row's pixels.
//
// Where the memory may be addressed (not memory type 8), the rows are inverted in place in the
// pixel memory instead, over the pixel bytes only, with the kernels of the CPU path
// (LogicKernels); that leaves the same bytes as the row-by-row path through the store, which
// stays as the reference (and is taken whenever a test asks for the store's rows).
#include "common/scratch.h"
#include "common/simd.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "pixel/logic_kernels.h"
#include "vivi.h"

namespace vivi {
namespace {

// The inversion table: the mask of each four bytes of a row, or false for a bit count without a
// rule (its rows go back as they came).
bool InvertPattern(int bitCount, uint32_t* pattern) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 48:
            *pattern = 0xFFFFFFFFu;  // every bit
            return true;
        case 15:
            *pattern = 0x7FFF7FFFu;  // the low 15 bits of each 16-bit word
            return true;
        case 32:
            *pattern = 0x00FFFFFFu;  // the three low bytes of each 32-bit word
            return true;
        default:
            return false;
    }
}

// The store path's kernel for the table row: bytes, 16-bit words or 32-bit words.
void InvertRow(uint8_t* row, int bitCount, uint32_t lineBytes) {
    uint32_t pattern;
    if (!InvertPattern(bitCount, &pattern)) return;
    if (pattern == 0xFFFFFFFFu) {
        XorRowBytes(row, 0xFF, lineBytes);
    } else if (pattern == 0x7FFF7FFFu) {
        XorRowWords(row, 0x7FFF, lineBytes / 2);
    } else {
        XorRowDwords(row, pattern, lineBytes / 4);
    }
}

// Inverts the rows in place in memory, top row first with one progress unit a row like the
// store path; without a callback nothing can see the order, and the rows go in memory order
// (bottom row first), which streams best, as one run when the rows have no padding. Returns 0
// when cancelled, 1 when done, -1 when the memory cannot be addressed (nothing done; the caller
// takes the store path).
int InvertInMemory(PRuda& image, int bitCount, const LogicKernels& kernels, bool memoryOrder,
                   Progress& progress) {
    uint32_t pattern;
    if (!InvertPattern(bitCount, &pattern) || image.GetMemType() == ruda::kMemNoDirectAccess)
        return -1;
    PixelMemory memory;
    if (!memory.Open(image)) return -1;
    const vivi_common::RowView& rows = memory.Rows();
    const int height = image.GetImageHeight();
    const RowPixelBytes bytes =
        PixelBytesOf(image.GetImageWidth(), ruda::QueryFormat(image.GetImageType())->storedBits);
    const size_t lineBytes = static_cast<size_t>(rows.lineBytes);
    const int lanes =
        LanesFor(height, lineBytes * static_cast<uint64_t>(height), kInPlaceSerialBelow);
    if (lanes == 1 && memoryOrder && !bytes.partialMask && bytes.whole == lineBytes) {
        // The pattern keeps its phase across rows: a line is a whole number of words. The image
        // is one piece of work that reports no unit of its own: Begin, the run, Finish.
        static const uint32_t kNoReport[1] = {0};
        return RunUnits(progress, Units{static_cast<uint32_t>(height), kNoReport}, 1, 1,
                        [&](int, int32_t) {
                            kernels.xorPattern(rows.firstRow, pattern, lineBytes * height, {});
                        });
    }
    // On several threads each band goes in its own order; the bytes are the same.
    return RunUnits(progress, height, lanes, [&](int, int32_t k) {
        const int y = memoryOrder ? height - 1 - k : k;
        uint8_t* row = rows.Row(y);
        RowHints next;
        if (!memoryOrder && y + 1 < height) next.first = rows.Row(y + 1);
        kernels.xorPattern(row, pattern, bytes.whole, next);
        // pixels of a packed row ending inside a byte; its other bits are not the row's pixels
        if (bytes.partialMask) row[bytes.whole] ^= bytes.partialMask;
    });
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL Invert(PRuda* image, int32_t invertPixels,
                                             ProgressCallback callback, int32_t start,
                                             int32_t end) {
    using namespace vivi;
    if (!image || image->IsEmpty()) return 0;
    const int bitCount = image->GetBitCount();
    if (invertPixels == 0 && bitCount <= 8 && image->InversePalette()) return 1;

    Progress progress(callback, start, end);
    if (!vivi::testing::StoreRowsForced()) {
        const LogicKernels kernels = LogicKernelsFor(vivi_common::ActiveCpuPath());
        const int done = InvertInMemory(*image, bitCount, kernels, callback == nullptr, progress);
        if (done >= 0) return done;
    }

    const int lineBytes = image->GetLineBytes();
    const int height = image->GetImageHeight();
    const int lanes =
        LanesFor(height, static_cast<uint64_t>(lineBytes) * static_cast<uint64_t>(height),
                 kInPlaceSerialBelow);
    LaneScratch<uint8_t> rows;
    if (!rows.AllocateSigned(lanes, lineBytes)) return 0;

    return RunUnits(progress, height, lanes, [&](int lane, int32_t y) {
        uint8_t* row = rows.get(lane);
        image->GetHorLine(y, row);
        InvertRow(row, bitCount, static_cast<uint32_t>(lineBytes));
        image->PutHorLine(y, row);
    });
}
