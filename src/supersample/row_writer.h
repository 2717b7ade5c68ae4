// Where the supersampled turns' finished rows go. Each row is handed over whole, its padding
// cleared, and copied into the destination's memory, padding included; the store's row call,
// which writes the pixels alone, is used only when that memory cannot be addressed (then the
// destination is a new image, whose padding is zero already). For a kept destination
// (core/destination.h) the rows written are remembered, so that those a cancelled or failed run
// did not reach can be cleared.
#ifndef VIVI_SUPERSAMPLE_ROW_WRITER_H
#define VIVI_SUPERSAMPLE_ROW_WRITER_H

#include <cstdint>

#include "common/row_view.h"
#include "core/parallel.h"
#include "core/pixel_memory.h"
#include "ruda/ruda.h"

namespace vivi {
namespace supersample {

class RowWriter {
  public:
    RowWriter(PRuda& destination, bool kept);

    // Whether the rows can be written: a kept destination's memory must be addressable.
    bool Ready() const { return !kept_ || rows_; }

    // Before a run on this many lanes over rows destination rows; lanes drops to 1 when the
    // record of rows written cannot be had for more.
    void Prepare(int& lanes, int32_t rows) {
        if (kept_ && !written_.Prepare(lanes, rows)) lanes = 1;
    }

    // Row y of the destination from bytes, which hold its stored length (padding zeroed).
    void Put(int32_t y, const uint8_t* bytes);

    // After a run that did not finish: the rows of a kept destination that no lane wrote are
    // zeroed, stored bytes and padding alike.
    void ClearUnwritten();

  private:
    PRuda& destination_;
    bool kept_;
    PixelMemory memory_;
    vivi_common::RowView rows_{};
    UnitsDone written_;
};

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_ROW_WRITER_H
