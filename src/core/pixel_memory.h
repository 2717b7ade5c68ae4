// Direct access to an image's pixel memory, for operations that address pixels themselves
// instead of going through the store's row calls.
//
// The store reveals its block through GetZelInfo (an address, or a movable global handle for
// memory type 1) and the offset of the first stored row through GetZelOffset; Rows() gives the
// picture rows from there (common/row_view.h).
#ifndef VIVI_CORE_PIXEL_MEMORY_H
#define VIVI_CORE_PIXEL_MEMORY_H

#include <cstddef>
#include <cstdint>

#include "common/row_view.h"
#include "ruda/ruda.h"

namespace vivi {

class PixelMemory {
  public:
    PixelMemory() = default;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory() { Release(); }

    // Locates the pixels of image, locking memory of type 1. Returns false, holding no lock,
    // when the store reveals no memory or the lock yields no address. The caller has already
    // refused memory type 8.
    bool Open(const PRuda& image);

    // Unlocks a handle locked by Open; harmless when nothing is held.
    void Release();

    // The picture rows; empty (null rows) unless Open succeeded.
    const vivi_common::RowView& Rows() const { return rows_; }

  private:
    HGLOBAL locked_ = nullptr;
    vivi_common::RowView rows_{};
};

}  // namespace vivi

#endif  // VIVI_CORE_PIXEL_MEMORY_H
