// Direct access to an image's pixel memory, for operations that address pixels themselves
// instead of going through the store's row calls.
//
// The store reveals its block through GetZelInfo (an address, or a movable global handle for
// memory type 1) and the offset of the first stored row through GetZelOffset. Rows are stored
// bottom row first, GetLineBytes() bytes each, so picture row y (0 at the top) starts
// (height - 1 - y) line lengths after the first stored row.
#ifndef VIVI_CORE_PIXEL_MEMORY_H
#define VIVI_CORE_PIXEL_MEMORY_H

#include <cstddef>
#include <cstdint>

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

    uint8_t* Row(int y) const {
        return firstRow_ + static_cast<ptrdiff_t>(height_ - 1 - y) * lineBytes_;
    }
    ptrdiff_t lineBytes() const { return lineBytes_; }

  private:
    HGLOBAL locked_ = nullptr;
    uint8_t* firstRow_ = nullptr;
    ptrdiff_t lineBytes_ = 0;
    int height_ = 0;
};

}  // namespace vivi

#endif  // VIVI_CORE_PIXEL_MEMORY_H
