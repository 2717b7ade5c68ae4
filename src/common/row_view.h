// The picture rows of an image in memory. Rows are stored bottom row first, lineBytes bytes
// each, so picture row y (0 at the top) starts (height - 1 - y) line lengths after the first
// stored row. The store reaches its own blocks this way and the operations that address pixel
// memory directly do too: this is the one place that works out a row's address.
#ifndef VIVI_COMMON_ROW_VIEW_H
#define VIVI_COMMON_ROW_VIEW_H

#include <cstddef>
#include <cstdint>

namespace vivi_common {

struct RowView {
    uint8_t* firstRow;  // the first stored row: the picture's bottom row
    ptrdiff_t lineBytes;
    int32_t width;
    int32_t height;

    uint8_t* Row(int32_t y) const {
        return firstRow + static_cast<ptrdiff_t>(height - 1 - y) * lineBytes;
    }
    explicit operator bool() const { return firstRow != nullptr; }
};

}  // namespace vivi_common

#endif  // VIVI_COMMON_ROW_VIEW_H
