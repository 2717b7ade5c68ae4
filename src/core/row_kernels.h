// Per-row integer arithmetic of the smoothing operations. The rows are flat arrays of channel
// values (a 24-bit pixel is three elements); the kernels know nothing of images, keep no state
// and check nothing. Callers guarantee: divisor >= 1, every accumulator at most 255 x divisor,
// and blend products that fit 32 bits, so every quotient is a whole byte.
#ifndef VIVI_CORE_ROW_KERNELS_H
#define VIVI_CORE_ROW_KERNELS_H

#include <cstdint>

namespace vivi {

// accumulator[i] += source[i] * weight, wrapping modulo 2^32.
void AccumulateWeightedRow(uint32_t* accumulator, const uint8_t* source, uint32_t count,
                           uint32_t weight);

// destination[i] = accumulator[i] / divisor, truncated. destination may be the accumulator row's
// own memory: element i is read before byte i is written, and indices ascend.
void DivideRowToBytes(uint8_t* destination, const uint32_t* accumulator, uint32_t count,
                      uint32_t divisor);

// destination[i] = (first[i] * firstWeight + second[i] * secondWeight) / divisor, truncated.
// Note the argument order: the divisor before the weights, the count last.
void BlendRows(uint8_t* destination, const uint8_t* first, const uint8_t* second, uint32_t divisor,
               uint32_t firstWeight, uint32_t secondWeight, uint32_t count);

}  // namespace vivi

#endif  // VIVI_CORE_ROW_KERNELS_H
