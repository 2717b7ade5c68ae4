// Where the supersampled turns' finished rows go: a small adapter over the kept-destination
// helper (core/destination.h). Each row is handed over whole, its padding cleared, and copied
// into the destination's memory, padding included; the store's row call, which writes the
// pixels alone, is used only when that memory cannot be addressed (then the destination is a new
// image, whose padding is zero already). For a kept block the rows written are marked, so that
// those a cancelled or failed run did not reach can be cleared.
#ifndef VIVI_SUPERSAMPLE_ROW_WRITER_H
#define VIVI_SUPERSAMPLE_ROW_WRITER_H

#include <cstdint>

#include "core/destination.h"
#include "ruda/ruda.h"

namespace vivi {
namespace supersample {

class RowWriter {
  public:
    explicit RowWriter(PRuda& destination) : destination_(destination) {}

    // The destination made ready for shape, its block kept where KeepOrRecreate keeps it.
    // False when no destination could be made.
    bool Make(const DestinationShape& shape) { return out_.Make(destination_, shape); }

    // Before a run on this many lanes over rows destination rows; lanes drops to 1 when the
    // record of rows written cannot be had for more.
    void Prepare(int& lanes, int32_t rows) { out_.Prepare(lanes, rows); }

    // Row y of the destination from bytes, which hold its stored length (padding zeroed).
    void Put(int32_t y, const uint8_t* bytes);

    // After a run that did not finish: the rows of a kept destination that no lane wrote are
    // zeroed, stored bytes and padding alike.
    void ClearUnwritten();

  private:
    PRuda& destination_;
    KeptDestination out_;
};

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_ROW_WRITER_H
