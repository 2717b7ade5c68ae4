#include "core/row_kernels.h"

#include <cstring>

#include "common/row_divisor.h"

namespace vivi {

// The four-at-a-time loops test count - i, not i + 4, so that a count within 3 of 2^32 cannot
// wrap the test and run past the row.
void AccumulateWeightedRow(uint32_t* accumulator, const uint8_t* source, uint32_t count,
                           uint32_t weight) {
    uint32_t i = 0;
    for (; count - i >= 4; i += 4) {
        accumulator[i] += source[i] * weight;
        accumulator[i + 1] += source[i + 1] * weight;
        accumulator[i + 2] += source[i + 2] * weight;
        accumulator[i + 3] += source[i + 3] * weight;
    }
    for (; i < count; ++i)
        accumulator[i] += source[i] * weight;
}

// The three loops below give the same bytes; they differ only in cost. When destination and
// accumulator share memory, every write lands at or before the element being read, and the
// accumulator element is loaded before the byte is stored, so narrowing in place is safe. The
// stores go through memcpy so that the byte writes may alias the 32-bit reads.
void DivideRowToBytes(uint8_t* destination, const uint32_t* accumulator, uint32_t count,
                      uint32_t divisor) {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(accumulator);
    auto load = [source](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, source + 4 * static_cast<size_t>(i), sizeof v);
        return v;
    };
    uint32_t i = 0;
    if (divisor == 4) {
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(load(i) >> 2), static_cast<uint8_t>(load(i + 1) >> 2),
                static_cast<uint8_t>(load(i + 2) >> 2), static_cast<uint8_t>(load(i + 3) >> 2)};
            std::memcpy(destination + i, q, 4);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(load(i) >> 2);
    } else if (divisor < 65536) {
        // Every quotient is below 256, so a 16-bit divisor suffices; two bytes per store.
        const RowDivisor d(static_cast<uint16_t>(divisor));
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(d(load(i))), static_cast<uint8_t>(d(load(i + 1))),
                static_cast<uint8_t>(d(load(i + 2))), static_cast<uint8_t>(d(load(i + 3)))};
            std::memcpy(destination + i, q, 2);
            std::memcpy(destination + i + 2, q + 2, 2);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(d(load(i)));
    } else {
        const RowDivisor d(divisor);
        for (; count - i >= 4; i += 4) {
            const uint8_t q[4] = {
                static_cast<uint8_t>(d(load(i))), static_cast<uint8_t>(d(load(i + 1))),
                static_cast<uint8_t>(d(load(i + 2))), static_cast<uint8_t>(d(load(i + 3)))};
            std::memcpy(destination + i, q, 4);
        }
        for (; i < count; ++i)
            destination[i] = static_cast<uint8_t>(d(load(i)));
    }
}

void BlendRows(uint8_t* destination, const uint8_t* first, const uint8_t* second, uint32_t divisor,
               uint32_t firstWeight, uint32_t secondWeight, uint32_t count) {
    const RowDivisor d(divisor);
    for (uint32_t i = 0; i < count; ++i) {
        destination[i] = static_cast<uint8_t>(d(first[i] * firstWeight + second[i] * secondWeight));
    }
}

}  // namespace vivi
