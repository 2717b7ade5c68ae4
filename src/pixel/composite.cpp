// Composite: target = target AND, OR or XOR operand, in place, on the raw stored bytes.
//
// Both images must have the same bit count; any type is accepted (palette images combine their
// indices, packed 1- and 4-bit images their packed bits, colour images each channel byte). The
// images are matched row by row from the top and byte by byte from the left edge of each
// stored row, over the shorter of the two stored rows and the lower of the two heights. Widths
// play no part. Target bytes past the shorter row, and target rows at or below the operand's
// height, are left as they were; the operand is only read. A mode other than 0, 1 or 2 writes
// every combined row back unchanged.
#include <algorithm>

#include "common/scratch.h"
#include "core/progress.h"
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

    // One block for both rows: the operand's row first, the target's right after it.
    ByteScratch block;
    if (!block.AllocateSigned(static_cast<int64_t>(targetBytes) + operandBytes)) return 0;
    uint8_t* const operandRow = block.get();
    uint8_t* const targetRow = block.get() + operandBytes;

    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(rows));
    for (int y = 0; y < rows; ++y) {
        operand->GetHorLine(y, operandRow);
        target->GetHorLine(y, targetRow);
        CombineRow(mode, targetRow, operandRow, count);
        target->PutHorLine(y, targetRow);
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}
