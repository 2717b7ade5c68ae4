#include "supersample/row_writer.h"

#include <cstring>

#include "core/destination.h"

namespace vivi {
namespace supersample {

RowWriter::RowWriter(PRuda& destination, bool kept) : destination_(destination), kept_(kept) {
    if (memory_.Open(destination)) rows_ = memory_.Rows();
}

void RowWriter::Put(int32_t y, const uint8_t* bytes) {
    if (rows_) {
        std::memcpy(rows_.Row(y), bytes, static_cast<size_t>(rows_.lineBytes));
    } else {
        destination_.PutHorLine(y, bytes);
    }
    if (kept_) written_.Mark(y);
}

void RowWriter::ClearUnwritten() {
    if (!kept_) return;
    const int32_t height = rows_.height;
    for (int32_t y = 0; y < height;) {
        int32_t last = y;  // rows y .. last - 1 not written
        while (last < height && !written_.Done(last))
            ++last;
        ClearStoredRows(destination_, y, last - 1, 0);
        y = last + 1;
    }
}

}  // namespace supersample
}  // namespace vivi
