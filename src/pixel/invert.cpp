// Invert: the negative of an image, in place.
//
// Images of at most 8 bits a pixel are inverted through their palette when the caller allows it
// and the store has a palette to invert; the pixel data is then left alone and no progress is
// reported. Otherwise every stored row is XORed with a mask chosen by the bit count: all bits
// for 1, 4, 8, 16, 24 and 48 bits, the low 15 bits of 15-bit pixels (bit 15 is unused and
// kept), and the three low bytes of 32-bit pixels (the high byte, unused or alpha, is kept).
// Other bit counts are read and written back unchanged. The kernels run over the whole stored
// row, padding included.
#include "common/scratch.h"
#include "core/progress.h"
#include "pixel/logic_kernels.h"
#include "vivi.h"

namespace vivi {
namespace {

void InvertRow(uint8_t* row, int bitCount, uint32_t lineBytes) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 48:
            XorRowBytes(row, 0xFF, lineBytes);
            break;
        case 15:
            XorRowWords(row, 0x7FFF, lineBytes / 2);
            break;
        case 32:
            XorRowDwords(row, 0xFFFFFF, lineBytes / 4);
            break;
        default:
            break;  // no rule for this bit count: the row goes back as it came
    }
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

    const int lineBytes = image->GetLineBytes();
    ByteScratch row;
    if (!row.AllocateSigned(lineBytes)) return 0;

    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    progress.Begin(static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y) {
        image->GetHorLine(y, row.get());
        InvertRow(row.get(), bitCount, static_cast<uint32_t>(lineBytes));
        image->PutHorLine(y, row.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}
