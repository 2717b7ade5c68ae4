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
// Where the CPU has wide kernels and the pixels are whole bytes in memory that may be addressed,
// the rows are reversed and exchanged in place in the pixel memory (through one scratch row for
// the reversals), over the pixel bytes that the store's whole-row writes would store, in the
// same order of units. The store path stays as the reference and takes the packed formats and
// memory type 8.
#include <cstring>

#include "common/cpu.h"
#include "common/scratch.h"
#include "core/pixel_memory.h"
#include "core/progress.h"
#include "orthogonal/orthogonal_fast.h"
#include "vivi.h"

namespace vivi {
namespace {

// Whole stored rows. Zeroed, so that the bytes past a run, which the reversed read does not
// write but the whole-row write stores, are defined.
bool AllocateRows(const PRuda& image, ByteScratch* rows[], int count) {
    const int lineBytes = image.GetLineBytes();
    for (int i = 0; i < count; ++i) {
        if (!rows[i]->AllocateSigned(lineBytes, true)) return false;
    }
    return true;
}

bool Usable(const PRuda* image) {
    return image && !image->IsEmpty();
}

// The image's rows in its pixel memory, for the fast kernels; open() is false when the plain
// path must be taken.
class MemoryRows {
  public:
    explicit MemoryRows(const PRuda& image) {
        path_ = vivi_common::ActiveCpuPath();
        const ruda::FormatInfo* format = ruda::QueryFormat(image.GetImageType());
        if (path_ == vivi_common::CpuPath::kPlain || !format || !format->bytesPerPixel ||
            image.GetMemType() == ruda::kMemNoDirectAccess || !memory_.Open(image)) {
            return;
        }
        bytesPerPixel_ = format->bytesPerPixel;
        width_ = static_cast<size_t>(image.GetImageWidth());
        open_ = true;
    }
    bool open() const { return open_; }
    uint8_t* Row(int y) const { return memory_.Rows().Row(y); }
    size_t pixelBytes() const { return width_ * static_cast<size_t>(bytesPerPixel_); }
    // Row y reversed into output.
    void Reverse(int y, uint8_t* output) const {
        ReverseRowFast(path_, Row(y), output, width_, bytesPerPixel_);
    }
    void Swap(int a, int b) const { SwapRowsFast(path_, Row(a), Row(b), pixelBytes()); }

  private:
    PixelMemory memory_;
    vivi_common::CpuPath path_ = vivi_common::CpuPath::kPlain;
    int bytesPerPixel_ = 0;
    size_t width_ = 0;
    bool open_ = false;
};

}  // namespace
}  // namespace vivi

extern "C" VIVI_API int32_t VIVI_CALL MirrorHorizontal(PRuda* image, ProgressCallback callback,
                                                       int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    const MemoryRows memory(*image);
    if (memory.open()) {
        ByteScratch reversed;
        if (!reversed.Allocate(memory.pixelBytes())) return 0;
        progress.Begin(static_cast<uint32_t>(height));
        for (int y = height - 1; y >= 0; --y) {
            memory.Reverse(y, reversed.get());
            std::memcpy(memory.Row(y), reversed.get(), memory.pixelBytes());
            if (progress.Advance()) return 0;
        }
        progress.Finish();
        return 1;
    }

    ByteScratch output, work;
    ByteScratch* rows[] = {&output, &work};
    if (!AllocateRows(*image, rows, 2)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    progress.Begin(static_cast<uint32_t>(height));
    for (int y = height - 1; y >= 0; --y) {  // bottom row first: a cancel leaves the bottom done
        image->GetRevHorLine(0, lastX, y, output.get(), work.get());
        image->PutHorLine(y, output.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorVertical(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    const MemoryRows memory(*image);
    if (memory.open()) {
        progress.Begin(static_cast<uint32_t>((height - 1) / 2));
        for (int bottom = height - 1, top = 0; bottom >= (height + 1) / 2; --bottom, ++top) {
            memory.Swap(bottom, top);
            if (progress.Advance()) return 0;
        }
        progress.Finish();
        return 1;
    }

    ByteScratch a, b;
    ByteScratch* rows[] = {&a, &b};
    if (!AllocateRows(*image, rows, 2)) return 0;

    progress.Begin(static_cast<uint32_t>((height - 1) / 2));
    // For an odd height the middle row is never visited.
    for (int bottom = height - 1, top = 0; bottom >= (height + 1) / 2; --bottom, ++top) {
        image->GetHorLine(bottom, a.get());
        image->GetHorLine(top, b.get());
        image->PutHorLine(bottom, b.get());
        image->PutHorLine(top, a.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}

extern "C" VIVI_API int32_t VIVI_CALL MirrorDiagonal(PRuda* image, ProgressCallback callback,
                                                     int32_t start, int32_t end) {
    using namespace vivi;
    if (!Usable(image)) return 0;
    const int height = image->GetImageHeight();
    Progress progress(callback, start, end);
    const MemoryRows memory(*image);
    if (memory.open()) {
        ByteScratch saved;
        if (!saved.Allocate(memory.pixelBytes())) return 0;
        progress.Begin(static_cast<uint32_t>(height / 2));
        for (int bottom = height - 1, top = 0; bottom >= height / 2; --bottom, ++top) {
            // top reversed aside, bottom reversed into top, then the saved row into bottom; the
            // middle row of an odd height (top == bottom) is reversed once
            memory.Reverse(top, saved.get());
            if (top != bottom) memory.Reverse(bottom, memory.Row(top));
            std::memcpy(memory.Row(bottom), saved.get(), memory.pixelBytes());
            if (progress.Advance()) return 0;
        }
        progress.Finish();
        return 1;
    }

    ByteScratch a, b, work;
    ByteScratch* rows[] = {&a, &b, &work};
    if (!AllocateRows(*image, rows, 3)) return 0;

    const int lastX = image->GetImageWidth() - 1;
    progress.Begin(static_cast<uint32_t>(height / 2));
    // For an odd height the last unit has top == bottom: both reads take the unchanged middle row
    // and both writes store it reversed.
    for (int bottom = height - 1, top = 0; bottom >= height / 2; --bottom, ++top) {
        image->GetRevHorLine(0, lastX, bottom, a.get(), work.get());
        image->GetRevHorLine(0, lastX, top, b.get(), work.get());
        image->PutHorLine(bottom, b.get());
        image->PutHorLine(top, a.get());
        if (progress.Advance()) return 0;
    }
    progress.Finish();
    return 1;
}
