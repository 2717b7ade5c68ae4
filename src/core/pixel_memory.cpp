/*
 * Turns an image's memory, plain or movable, into a RowView and remembers the handle to unlock.
 */
#include "core/pixel_memory.h"

namespace vivi {

bool PixelMemory::Open(const PRuda& image) {
    // Reopening drops the earlier lock, and a failure below leaves the rows empty.
    Release();
    tagZelInfo info{};
    if (!image.GetZelInfo(&info) || !info.memory) return false;
    uint8_t* block;
    if (image.GetMemType() == ruda::kMemMovable) {
        block = static_cast<uint8_t*>(GlobalLock(info.memory));
        if (!block) return false;
        // Set only after a successful lock, so Release never unlocks a plain block.
        locked_ = info.memory;
    } else {
        block = static_cast<uint8_t*>(info.memory);
    }
    rows_ = vivi_common::RowView{block + image.GetZelOffset(), image.GetLineBytes(),
                                 image.GetImageWidth(), image.GetImageHeight()};
    return true;
}

void PixelMemory::Release() {
    if (locked_) GlobalUnlock(locked_);
    locked_ = nullptr;
    rows_ = vivi_common::RowView{};
}

}  // namespace vivi
