// Rescale24bit: a 24-bit colour image (type 1) rescaled to a new width and height under a gray
// mask, so that masked pixels do not bleed into their neighbours.
//
// A mask value of 255 marks a pixel as masked; every other value, 254 included, counts as
// unmasked. Each result pixel gets the weighted mean colour of the unmasked source pixels that
// contribute to it; a result pixel to which only masked pixels contribute is black. The masked
// pixels are blackened in a working copy of the colour, colour and the two-valued mask are
// rescaled by RescaleImage with the same weights, and each colour byte is then divided by the
// unmasked share that the rescaled mask reports. The destination is created afresh as type 1;
// the source and the mask are only read. Without a mask, or at the source's own size, this is a
// plain RescaleImage.
#include <algorithm>
#include <cstddef>
#include <new>

#include "common/scratch.h"
#include "core/parallel.h"
#include "core/progress.h"
#include "vivi.h"

namespace vivi {
namespace {

constexpr uint8_t kMasked = 255;

// Blackens the masked pixels of a colour row and turns the mask row into 255 (masked) or 0.
void SeparateMaskedRow(uint8_t* colour, uint8_t* mask, int width) {
    for (int x = 0; x < width; ++x) {
        if (mask[x] == kMasked) {
            colour[3 * x] = colour[3 * x + 1] = colour[3 * x + 2] = 0;
        } else {
            mask[x] = 0;
        }
    }
}

// Divides each colour byte by the unmasked share of its pixel: c x 255 / (255 - m), truncated.
// Colour and mask were resampled with the same weights, so c <= 255 - m and the quotient is a
// byte. m = 0 (nothing masked) and m = 255 (all masked, already black) stay as they are.
void RestoreUnmaskedRow(uint8_t* colour, const uint8_t* mask, int width) {
    for (int x = 0; x < width; ++x) {
        const unsigned m = mask[x];
        if (m == 0 || m == kMasked) continue;
        const unsigned share = 255 - m;
        for (int c = 0; c < 3; ++c) {
            colour[3 * x + c] = static_cast<uint8_t>(colour[3 * x + c] * 255u / share);
        }
    }
}

int CreateWorking(PRuda& image, int type, int width, int height) {
    image.DeleteImage(1);
    return image.CreateImage(type, width, height, 0, nullptr, 0, 0, ruda::kMemDefault, 0, 0);
}

// The masked rescale proper, for a mask that is read and a change of size: the destination has
// been created at the new size.
int32_t RescaleMasked(PRuda* source, PRuda* mask, PRuda* destination, int32_t newWidth,
                      int32_t newHeight, ProgressCallback callback, int32_t start, int32_t end) {
    const int ws = source->GetImageWidth();
    const int hs = source->GetImageHeight();
    // M: the two-valued mask; C: the colour with its masked pixels black. C is a copy so that
    // the caller's source keeps its pixels.
    PRuda twoValued;
    PRuda blackened;
    if (!CreateWorking(twoValued, ruda::kGray8, ws, hs) ||
        !CreateWorking(blackened, ruda::kBgr24, ws, hs))
        return 0;

    // One buffer a lane: a colour row of 3 x (max + 4) bytes, then a mask row. Both are longer
    // than the stored rows that the whole-row reads and writes move. Zeroed, so that row padding
    // written back is defined. Both passes take every row on its own.
    const size_t widest = static_cast<size_t>(std::max(ws, newWidth)) + 4;
    const int lanes = LanesFor(std::max(hs, newHeight));
    LaneScratch<uint8_t> buffers;
    if (!buffers.Allocate(lanes, 4 * widest, true)) return 0;

    // The range is split in halves: the first pass reports up to mid, the second from mid on.
    const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(start) + end) / 2);
    Progress progress(callback, start, end);
    progress.BeginSpan(start, mid, static_cast<uint32_t>(hs));
    const bool separated = RunRows(hs, lanes, progress, [&](int lane, int32_t k) {
        const int y = hs - 1 - k;
        uint8_t* colourRow = buffers.get(lane);
        uint8_t* maskRow = colourRow + 3 * widest;
        source->GetHorLine(y, colourRow);
        mask->GetGrayHorLine(0, ws - 1, y, maskRow, nullptr);
        SeparateMaskedRow(colourRow, maskRow, ws);
        twoValued.PutHorLine(y, maskRow);
        blackened.PutHorLine(y, colourRow);
    });
    if (!separated) return 0;

    if (!RescaleImage(&blackened, destination, nullptr, 0, 0)) return 0;
    // N: 255 times the masked share of each result pixel, by the colour's weights.
    PRuda share;
    if (!CreateWorking(share, ruda::kGray8, newWidth, newHeight)) return 0;
    if (!RescaleImage(&twoValued, &share, nullptr, 0, 0)) return 0;

    progress.BeginSpan(mid, end, static_cast<uint32_t>(newHeight));
    const bool restored = RunRows(newHeight, lanes, progress, [&](int lane, int32_t k) {
        const int y = newHeight - 1 - k;
        uint8_t* colourRow = buffers.get(lane);
        uint8_t* maskRow = colourRow + 3 * widest;
        destination->GetHorLine(y, colourRow);
        share.GetHorLine(y, maskRow);
        RestoreUnmaskedRow(colourRow, maskRow, newWidth);
        destination->PutHorLine(y, colourRow);
    });
    if (!restored) return 0;
    progress.Finish();
    return 1;
}

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL Rescale24bit(PRuda* source, PRuda* mask, PRuda* destination,
                                                   int32_t newWidth, int32_t newHeight,
                                                   ProgressCallback callback, int32_t start,
                                                   int32_t end) {
    using namespace vivi;
    if (!source || newWidth <= 0 || newHeight <= 0 || source->IsEmpty() ||
        source->GetImageType() != ruda::kBgr24)
        return 0;
    // The destination is emptied below: it must be a third image, neither source nor mask.
    if (!destination || destination == source || destination == mask) return 0;
    const int ws = source->GetImageWidth();
    const int hs = source->GetImageHeight();
    const bool sameSize = newWidth == ws && newHeight == hs;
    // A mask that will be read must deliver gray rows over the whole source: it covers the
    // source, or it is repeated (its reads wrap around).
    if (mask && !sameSize &&
        (mask->IsEmpty() ||
         (!mask->IsEnableRepeat() && (mask->GetImageWidth() < ws || mask->GetImageHeight() < hs))))
        return 0;

    destination->DeleteImage(1);
    if (!destination->CreateImage(ruda::kBgr24, newWidth, newHeight, 0, nullptr, 0, 0,
                                  ruda::kMemDefault, 0, 0))
        return 0;
    if (!mask || sameSize) return RescaleImage(source, destination, callback, start, end);

    // The working images' own state comes from their constructors, which can report running
    // out of memory only by throwing: caught here, so that nothing leaves the export.
    try {
        return RescaleMasked(source, mask, destination, newWidth, newHeight, callback, start, end);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
