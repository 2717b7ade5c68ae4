// Composite: target = target AND, OR or XOR operand, in place, on the raw stored bytes.
//
// Both images must have the same bit count; any type is accepted (palette images combine their
// indices, packed 1- and 4-bit images their packed bits, colour images each channel byte). The
// images are matched row by row from the top and byte by byte from the left edge of each
// stored row, over the shorter of the two stored rows and the lower of the two heights. Widths
// play no part. Target bytes past the shorter row, and target rows at or below the operand's
// height, are left as they were; the operand is only read. A mode other than 0, 1 or 2 writes
// every combined row back unchanged.
//
// Where both images' memory may be addressed (neither is memory type 8), the target's rows are
// combined in place in its pixel memory with the operand's rows read where they lie, over the
// target's pixel bytes within the combined length, with the kernels of the CPU path
// (LogicKernels); the store path writes back exactly those bytes, and stays as the reference
// (and is taken whenever a test asks for the store's rows).
#include <algorithm>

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

void CombineRow(int32_t mode, uint8_t* target, const uint8_t* operand, uint32_t count) {
    switch (mode) {
        case 0:
            AndRowInto(target, operand, count);
            break;
        case 1:
            OrRowInto(target, operand, count);
            break;
        case 2:
            XorRowInto(target, operand, count);
            break;
        default:
            break;  // unknown mode: the row goes back as it came
    }
}

// Combines rows 0 .. rows - 1 in place, top row first with one progress unit a row like the
// store path; without a callback nothing can see the order, and the rows go in memory order
// (bottom row first), which streams best, as one run when the rows combined are whole stored
// rows of both images. count is the combined length of each row in bytes.
// Returns 0 when cancelled, 1 when done, -1 when either image's memory cannot be addressed
// (nothing done).
int CombineInMemory(PRuda& target, const PRuda& operand, int32_t mode, int rows, size_t count,
                    const LogicKernels& kernels, bool memoryOrder, Progress& progress) {
    if (target.GetMemType() == ruda::kMemNoDirectAccess ||
        operand.GetMemType() == ruda::kMemNoDirectAccess)
        return -1;
    PixelMemory targetMemory, operandMemory;
    if (!targetMemory.Open(target) || !operandMemory.Open(operand)) return -1;
    const vivi_common::RowView& targetRows = targetMemory.Rows();
    const vivi_common::RowView& operandRows = operandMemory.Rows();
    const RowPixelBytes pixels =
        PixelBytesOf(target.GetImageWidth(), ruda::QueryFormat(target.GetImageType())->storedBits);
    const size_t whole = std::min(pixels.whole, count);
    // the target's last packed byte, when its pixels end inside it and it is combined
    const uint8_t partial = pixels.whole < count ? pixels.partialMask : 0;
    // an unknown mode combines nothing: the rows are only counted
    const CombineFn combine = mode >= 0 && mode <= 2 ? kernels.combine[mode] : nullptr;
    const size_t lineBytes = static_cast<size_t>(targetRows.lineBytes);
    const int lanes = LanesFor(rows, lineBytes * static_cast<uint64_t>(rows), kInPlaceSerialBelow);
    if (lanes == 1 && memoryOrder && rows > 0 && !partial && whole == lineBytes &&
        static_cast<size_t>(operandRows.lineBytes) == lineBytes) {
        // Picture rows 0 .. rows - 1 of each image are its last stored rows, one run of memory.
        // The images are one piece of work that reports no unit of its own: Begin, the run,
        // Finish.
        static const uint32_t kNoReport[1] = {0};
        return RunUnits(progress, Units{static_cast<uint32_t>(rows), kNoReport}, 1, 1,
                        [&](int, int32_t) {
                            if (combine) {
                                combine(targetRows.Row(rows - 1), operandRows.Row(rows - 1),
                                        lineBytes * rows, {});
                            }
                        });
    }
    // On several threads each band goes in its own order; the bytes are the same.
    return RunUnits(progress, rows, lanes, [&](int, int32_t k) {
        if (!combine) return;
        const int y = memoryOrder ? rows - 1 - k : k;
        uint8_t* row = targetRows.Row(y);
        const uint8_t* with = operandRows.Row(y);
        RowHints next;
        if (!memoryOrder && y + 1 < rows)
            next = RowHints{targetRows.Row(y + 1), operandRows.Row(y + 1)};
        combine(row, with, whole, next);
        if (partial) {
            uint8_t last[1] = {row[whole]};
            CombineFrom(mode, last, with + whole, 0, 1);
            row[whole] = static_cast<uint8_t>((row[whole] & ~partial) | (last[0] & partial));
        }
    });
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL Composite(PRuda* target, PRuda* operand, int32_t mode,
                                                ProgressCallback callback, int32_t start,
                                                int32_t end) {
    using namespace vivi;
    if (!target || target->IsEmpty()) return 0;
    if (!operand || operand->IsEmpty()) return 0;
    if (target->GetBitCount() != operand->GetBitCount()) return 0;

    const int rows = std::min(target->GetImageHeight(), operand->GetImageHeight());
    const int targetBytes = target->GetLineBytes();
    const int operandBytes = operand->GetLineBytes();
    if (rows < 0 || targetBytes < 0 || operandBytes < 0) return 0;
    const uint32_t count = static_cast<uint32_t>(std::min(targetBytes, operandBytes));

    Progress progress(callback, start, end);
    if (!vivi::testing::StoreRowsForced()) {
        const LogicKernels kernels = LogicKernelsFor(vivi_common::ActiveCpuPath());
        const int done = CombineInMemory(*target, *operand, mode, rows, count, kernels,
                                         callback == nullptr, progress);
        if (done >= 0) return done;
    }

    // One block a lane for both rows: the operand's row first, the target's right after it.
    // Row y of the target depends on row y of each image alone, even when both are one image.
    const int lanes = LanesFor(rows, static_cast<uint64_t>(count) * static_cast<uint64_t>(rows),
                               kInPlaceSerialBelow);
    LaneScratch<uint8_t> blocks;
    if (!blocks.AllocateSigned(lanes, static_cast<int64_t>(targetBytes) + operandBytes)) return 0;

    return RunUnits(progress, rows, lanes, [&](int lane, int32_t y) {
        uint8_t* const operandRow = blocks.get(lane);
        uint8_t* const targetRow = operandRow + operandBytes;
        operand->GetHorLine(y, operandRow);
        target->GetHorLine(y, targetRow);
        CombineRow(mode, targetRow, operandRow, count);
        target->PutHorLine(y, targetRow);
    });
}
