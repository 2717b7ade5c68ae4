// Mirrors in place, for every store type: MirrorHorizontal reverses every row (pixel x goes to
// W - 1 - x), MirrorVertical exchanges the rows top to bottom, and MirrorDiagonal does both at
// once, a point mirror through the centre. Size, type, palette and pixel values stay as they are.
// Whole rows move through the store's row calls; the reversal within a row, with whatever
// packing the format has, is the store's GetRevHorLine. A row pair is exchanged by reading both
// rows before writing either, so no third row is needed.
//
// Progress: MirrorHorizontal counts rows; the other two count row pairs, but their divisors are
// (H - 1) div 2 and H div 2, one less than the units done for an even (vertical) or odd
// (diagonal) height. A divisor of 0 (a two-row vertical or a one-row diagonal mirror) gives a
// step that is infinite or not a number; the report after the unit is then clamped to end or
// skipped, and Finish delivers end.
//
// Where the pixels are whole bytes in memory that may be addressed, the rows are reversed and
// exchanged in place in the pixel memory (through one scratch row for the reversals) with the
// kernels of the CPU path (OrthogonalKernels), over the pixel bytes that the store's whole-row
// writes would store, in the same order of units. The store path stays as the reference and
// takes the packed formats and memory type 8.
#include <cstring>

#include "common/scratch.h"
#include "common/simd.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "core/test_switches.h"
#include "orthogonal/orthogonal_kernels.h"
#include "vivi.h"

namespace vivi {
namespace {

// Whole stored rows, one set per lane. Zeroed, so that the bytes past a run, which the reversed
// read does not write but the whole-row write stores, are defined.
bool AllocateRows(const PRuda& image, int lanes, LaneScratch<uint8_t>* rows[], int count) {
    const int lineBytes = image.GetLineBytes();
    for (int i = 0; i < count; ++i) {
        if (!rows[i]->AllocateSigned(lanes, lineBytes, true)) return false;
    }
    return true;
}

bool Usable(const PRuda* image) {
    return image && !image->IsEmpty();
}

// The image's rows in its pixel memory, with the kernels of the CPU path; open() is false when
// the store path must be taken (packed pixels, memory type 8, or a test asking for the store's
// rows).
class MemoryRows {
  public:
    explicit MemoryRows(const PRuda& image) {
        const ruda::FormatInfo* format = ruda::QueryFormat(image.GetImageType());
        if (testing::StoreRowsForced() || !format || !format->bytesPerPixel ||
            image.GetMemType() == ruda::kMemNoDirectAccess || !memory_.Open(image)) {
            return;
        }
        const OrthogonalKernels kernels = OrthogonalKernelsFor(vivi_common::ActiveCpuPath());
        reverse_ = kernels.reverse[format->bytesPerPixel];
        swap_ = kernels.swap;
        width_ = static_cast<size_t>(image.GetImageWidth());
        pixelBytes_ = width_ * static_cast<size_t>(format->bytesPerPixel);
        open_ = true;
    }
    bool open() const { return open_; }
    uint8_t* Row(int y) const { return memory_.Rows().Row(y); }
    size_t pixelBytes() const { return pixelBytes_; }
    // Row y reversed into output.
    void Reverse(int y, uint8_t* output) const { reverse_(Row(y), output, width_); }
    void Swap(int a, int b) const { swap_(Row(a), Row(b), pixelBytes_); }

  private:
    PixelMemory memory_;
    ReverseRowFn reverse_ = nullptr;
    SwapRowsFn swap_ = nullptr;
    size_t width_ = 0;
    size_t pixelBytes_ = 0;
    bool open_ = false;
};

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL MirrorHorizontal(PRuda* image, ProgressCallback callback,
                                                       int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int lanes = LanesFor(height, StoredBytes(*image), kMovingSerialBelow);
    Progress progress(callback, start, end);
    // Unit k is row height - 1 - k: the bottom row first, so a cancel leaves the bottom done.
    const MemoryRows memory(*image);
    if (memory.open()) {
        LaneScratch<uint8_t> reversed;
        if (!reversed.Allocate(lanes, memory.pixelBytes())) return 0;
        return RunUnits(progress, height, lanes, [&](int lane, int32_t k) {
            const int y = height - 1 - k;
            memory.Reverse(y, reversed.get(lane));
            std::memcpy(memory.Row(y), reversed.get(lane), memory.pixelBytes());
        });
    }

    LaneScratch<uint8_t> output, work;
    LaneScratch<uint8_t>* rows[] = {&output, &work};
    if (!AllocateRows(*image, lanes, rows, 2)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    return RunUnits(progress, height, lanes, [&](int lane, int32_t k) {
        const int y = height - 1 - k;
        image->GetRevHorLine(0, lastX, y, output.get(lane), work.get(lane));
        image->PutHorLine(y, output.get(lane));
    });
}

// The row pairs of the two in-place exchanges below: pair k is rows height - 1 - k and k, so no
// row is in two pairs and the pairs may go out over the lanes.

extern "C" VIVI_API int32_t VIVI_CALL MirrorVertical(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int pairs = height / 2;  // for an odd height the middle row is never visited
    const int lanes = LanesFor(pairs, StoredBytes(*image), kInPlaceSerialBelow);
    Progress progress(callback, start, end);
    const Units units{static_cast<uint32_t>((height - 1) / 2)};
    const MemoryRows memory(*image);
    if (memory.open()) {
        return RunUnits(progress, units, pairs, lanes,
                        [&](int, int32_t top) { memory.Swap(height - 1 - top, top); });
    }

    LaneScratch<uint8_t> a, b;
    LaneScratch<uint8_t>* rows[] = {&a, &b};
    if (!AllocateRows(*image, lanes, rows, 2)) return 0;

    return RunUnits(progress, units, pairs, lanes, [&](int lane, int32_t top) {
        const int bottom = height - 1 - top;
        image->GetHorLine(bottom, a.get(lane));
        image->GetHorLine(top, b.get(lane));
        image->PutHorLine(bottom, b.get(lane));
        image->PutHorLine(top, a.get(lane));
    });
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorDiagonal(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    const int pairs = (height + 1) / 2;  // an odd height's middle row is a pair of its own
    const int lanes = LanesFor(pairs, StoredBytes(*image), kMovingSerialBelow);
    Progress progress(callback, start, end);
    const Units units{static_cast<uint32_t>(height / 2)};
    const MemoryRows memory(*image);
    if (memory.open()) {
        LaneScratch<uint8_t> saved;
        if (!saved.Allocate(lanes, memory.pixelBytes())) return 0;
        return RunUnits(progress, units, pairs, lanes, [&](int lane, int32_t top) {
            // top reversed aside, bottom reversed into top, then the saved row into bottom; the
            // middle row of an odd height (top == bottom) is reversed once
            const int bottom = height - 1 - top;
            memory.Reverse(top, saved.get(lane));
            if (top != bottom) memory.Reverse(bottom, memory.Row(top));
            std::memcpy(memory.Row(bottom), saved.get(lane), memory.pixelBytes());
        });
    }

    LaneScratch<uint8_t> a, b, work;
    LaneScratch<uint8_t>* rows[] = {&a, &b, &work};
    if (!AllocateRows(*image, lanes, rows, 3)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    // For an odd height the last pair has top == bottom: both reads take the unchanged middle row
    // and both writes store it reversed.
    return RunUnits(progress, units, pairs, lanes, [&](int lane, int32_t top) {
        const int bottom = height - 1 - top;
        image->GetRevHorLine(0, lastX, bottom, a.get(lane), work.get(lane));
        image->GetRevHorLine(0, lastX, top, b.get(lane), work.get(lane));
        image->PutHorLine(bottom, b.get(lane));
        image->PutHorLine(top, a.get(lane));
    });
}
