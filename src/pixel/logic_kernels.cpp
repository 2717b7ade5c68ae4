/*
 * Changes rows in place a word at a time and finishes the remainder in smaller units, so no byte
 * past the count is touched. The inverting functions first repeat their mask across a word; the
 * combining ones pass their operator to one shared loop.
 */
#include "pixel/logic_kernels.h"

#include <cstring>

namespace vivi {
namespace {

// The operator must not carry between bytes, or a word step would differ from four byte steps.
template <typename Op>
void CombineInto(uint8_t* destination, const uint8_t* source, uint32_t count, Op op) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        StoreWord(destination + i, op(LoadWord(destination + i), LoadWord(source + i)));
    }
    // With count 7, the word loop covers bytes 0 to 3 and this one bytes 4 to 6.
    for (; i < count; ++i)
        destination[i] = static_cast<uint8_t>(op(destination[i], source[i]));
}

}  // namespace

void XorRowBytes(uint8_t* row, uint32_t mask, uint32_t count) {
    const uint32_t byte = mask & 0xFFu;
    // Copies the byte into all four positions: 0x0F gives 0x0F0F0F0F.
    const uint32_t word = byte * 0x01010101u;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        StoreWord(row + i, LoadWord(row + i) ^ word);
    for (; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] ^ byte);
}

void XorRowWords(uint8_t* row, uint32_t mask, uint32_t count) {
    const uint32_t half = mask & 0xFFFFu;
    const uint32_t word = half | (half << 16);
    uint32_t i = 0;
    // Here i counts 16-bit words, so byte offsets are doubled.
    for (; i + 2 <= count; i += 2)
        StoreWord(row + 2 * i, LoadWord(row + 2 * i) ^ word);
    if (i < count) {
        // the one remaining little-endian 16-bit word
        row[2 * i] = static_cast<uint8_t>(row[2 * i] ^ (half & 0xFF));
        row[2 * i + 1] = static_cast<uint8_t>(row[2 * i + 1] ^ (half >> 8));
    }
}

void XorRowDwords(uint8_t* row, uint32_t mask, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        StoreWord(row + 4 * i, LoadWord(row + 4 * i) ^ mask);
}

void AndRowInto(uint8_t* destination, const uint8_t* source, uint32_t count) {
    CombineInto(destination, source, count, [](uint32_t a, uint32_t b) { return a & b; });
}

void OrRowInto(uint8_t* destination, const uint8_t* source, uint32_t count) {
    CombineInto(destination, source, count, [](uint32_t a, uint32_t b) { return a | b; });
}

void XorRowInto(uint8_t* destination, const uint8_t* source, uint32_t count) {
    CombineInto(destination, source, count, [](uint32_t a, uint32_t b) { return a ^ b; });
}

}  // namespace vivi
