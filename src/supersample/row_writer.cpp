/*
 * Copies each finished row into the destination and marks it, so that clearing after a shortened
 * run can pass over it.
 */
#include "supersample/row_writer.h"

#include <cstring>

namespace vivi {
namespace supersample {

void RowWriter::Put(int32_t y, const uint8_t* bytes) {
    const vivi_common::RowView& rows = out_.Rows();
    if (rows) {
        std::memcpy(rows.Row(y), bytes, static_cast<size_t>(rows.lineBytes));
    } else {
        destination_.PutHorLine(y, bytes);
    }
    // Marked only after the copy, so a marked row already holds its bytes.
    out_.Mark(y);
}

void RowWriter::ClearUnwritten() {
    out_.ClearUnreached(out_.Rows().height, [](int32_t y) { return StoredArea{y, y}; });
}

}  // namespace supersample
}  // namespace vivi
