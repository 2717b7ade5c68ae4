// How operations that produce a second image set it up: the destination is emptied and created
// afresh (or, for operations that rewrite every pixel, its block is kept when it already has the
// wanted type, size and memory type), and a palette passes from source to destination as a
// palette handle that is deleted once it has been handed over.
#ifndef VIVI_CORE_DESTINATION_H
#define VIVI_CORE_DESTINATION_H

#include <cstddef>
#include <cstdint>

#include "common/row_view.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "ruda/ruda.h"

namespace vivi {

// The geometry and header values a destination is created with.
struct DestinationShape {
    int type;
    int width;
    int height;
    int paletteColours;
    int dpmX;
    int dpmY;
    int memType;
};

// DeleteImage(1), then CreateImage with the shape, no palette and 0, 0. Nonzero when created.
int RecreateImage(PRuda& destination, const DestinationShape& shape);

// How KeepOrRecreate made the destination ready.
enum class Prepared { kFailed, kCreated, kKept };

// For operations that write every stored byte of their destination: a destination that already
// has the shape's type, width, height and memory type (a plain block, not 1 or 8) keeps its
// block instead of being emptied and created again, which spares the fresh pages of a new block
// being faulted in on every call. Its resolution and palette become those CreateImage would give
// (the palette a gray ramp of shape.paletteColours entries, for the caller to replace), and its
// stored bytes are left as they were: the caller must rewrite every one of them, padding as
// zeros, or clear what it does not reach (ClearStoredRows) before it returns, so that the result
// is byte for byte that of a new image. Any other destination goes through RecreateImage.
// Other header fields that a host wrote through GetBIH are not restored.
Prepared KeepOrRecreate(PRuda& destination, const DestinationShape& shape);

// Zeroes the stored bytes from fromByte to the end of the stored row, padding included, of
// picture rows first .. last (none when last < first), through the image's pixel memory.
void ClearStoredRows(const PRuda& image, int first, int last, size_t fromByte);

// Stored bytes of a destination: fromByte .. toByte - 1 of each of picture rows first .. last
// (none when last < first). A toByte at or past the stored row's length (kRowEnd) reaches its
// end, padding included.
struct StoredArea {
    static constexpr size_t kRowEnd = SIZE_MAX;
    int32_t first;
    int32_t last;
    size_t fromByte = 0;
    size_t toByte = kRowEnd;
};

// The destination of an operation that writes into a block it may have kept, and what a kept
// block needs so that the call ends with the bytes of a new image:
//
//   KeptDestination out;
//   if (!out.Make(*destination, shape)) return 0;       // KeepOrRecreate, memory opened
//   out.Prepare(lanes, units);                          // before the run over the lanes
//   ... in the work of unit k: write its bytes, then out.Mark(k) ...
//   if (!done) { out.ClearUnreached(units, areaOf); return 0; }
//
// A new image needs nothing of this (its bytes are zeros already), so Prepare, Mark and the
// clears do nothing for it and allocate nothing. A writer that stores only the pixels (the
// store's row and column calls) calls StartFromZeros first instead of marking units.
class KeptDestination {
  public:
    KeptDestination() = default;
    KeptDestination(const KeptDestination&) = delete;
    KeptDestination& operator=(const KeptDestination&) = delete;

    // KeepOrRecreate(destination, shape), then the destination's pixel memory opened. A kept
    // block whose memory cannot be addressed is given up for a new image (RecreateImage), so
    // that a kept block always has Rows(). False when no destination could be made.
    bool Make(PRuda& destination, const DestinationShape& shape);

    // Whether the block was kept (false for a new image, and before Make).
    bool kept() const { return kept_; }
    // The destination's picture rows in its memory; empty when that memory cannot be addressed
    // (a new image of memory type 8, say), never for a kept block.
    const vivi_common::RowView& Rows() const { return memory_.Rows(); }

    // Zeroes every stored byte of a kept block, padding included, for writers that store the
    // pixels alone.
    void StartFromZeros();

    // Before a run of units over lanes: the record of the units written, kept per unit when
    // there are several lanes. lanes drops to 1 when that record cannot be had.
    void Prepare(int& lanes, int32_t units) {
        if (kept_ && !written_.Prepare(lanes, units)) lanes = 1;
    }
    // Unit k has been written whole. Called by the lane that wrote it.
    void Mark(int32_t unit) {
        if (kept_) written_.Mark(unit);
    }

    // After a run that did not finish (cancelled or failed): for a kept block, areaOf(k) (a
    // StoredArea) of every unit k in 0 .. units - 1 that was not marked is zeroed, as a new
    // image has it. Areas of consecutive units that continue one another (the same bytes of
    // the next row up or down) are cleared as one.
    template <typename AreaOf>
    void ClearUnreached(int32_t units, AreaOf areaOf) {
        if (!kept_) return;
        bool pending = false;
        StoredArea run{0, -1};
        for (int32_t k = 0; k < units; ++k) {
            if (written_.Done(k)) continue;
            const StoredArea area = areaOf(k);
            if (pending && Continues(run, area)) {
                run.first = area.first < run.first ? area.first : run.first;
                run.last = area.last > run.last ? area.last : run.last;
                continue;
            }
            if (pending) Clear(run);
            run = area;
            pending = true;
        }
        if (pending) Clear(run);
    }

    // Zeroes one area of the destination's memory (nothing when it has none).
    void Clear(const StoredArea& area) const;

  private:
    static bool Continues(const StoredArea& run, const StoredArea& area) {
        return area.fromByte == run.fromByte && area.toByte == run.toByte &&
               (area.first == run.last + 1 || area.last + 1 == run.first);
    }

    bool kept_ = false;
    PixelMemory memory_;
    UnitsDone written_;
};

// The shape of source itself (type, size, biClrUsed, resolution) with memory type 15.
DestinationShape ShapeOf(const PRuda& source);

// GetPalette(null) of source; when its type has a palette, SetPalette(handle, 1) on destination
// and DeleteObject of the handle. False when a palette type's palette could not be handed over
// (the store could not make the handle, or set no entry); true for types without a palette.
bool CopyPalette(const PRuda& source, PRuda& destination);

// The stored row that Clear(value) leaves in every row of an image of 8 or more bits a pixel,
// for operations that write the background row by row (on any thread) instead of clearing the
// whole image first and then drawing over most of it. Clear writes the value into every pixel
// of picture row 0 and copies that row whole, padding included, to every other row: so each
// row's pixels take the value's stored bytes and each row's padding takes the bytes row 0's
// padding held before. Prepare captures both; the fills then copy them into any row, from any
// thread, without touching the store.
class BackgroundRow {
  public:
    // Captures the stored bytes of value (written by SetPixel into pixel (0, 0), whose bytes
    // are put back afterwards) and the padding of picture row 0, through rows, the image's open
    // pixel memory. False, leaving the image as it was, when the image has no byte-addressable
    // pixels or the store refuses the write (where Clear would have failed too).
    bool Prepare(PRuda& image, const vivi_common::RowView& rows, uint64_t value);

    // Pixels first .. end - 1 of a stored row as Clear leaves them.
    void FillPixels(uint8_t* row, int32_t first, int32_t end) const;
    // Pixels first .. width - 1 and the padding after them.
    void FillFrom(uint8_t* row, int32_t first) const;

  private:
    // The pixel's bytes repeated: a multiple of every pixel size (1, 2, 3, 4 and 6 bytes), so
    // that every whole block of it starts on a pixel.
    static constexpr size_t kPatternBytes = 1536;
    uint8_t pattern_[kPatternBytes] = {};
    uint8_t padding_[4] = {};  // rows are padded to a multiple of 4 bytes
    size_t paddingBytes_ = 0;
    size_t pixelBytes_ = 0;  // bytes a pixel
    int32_t width_ = 0;
};

}  // namespace vivi

#endif  // VIVI_CORE_DESTINATION_H
