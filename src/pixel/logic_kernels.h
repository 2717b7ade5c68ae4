// Bitwise row kernels of the pixel-value operations. They take raw rows and counts only, and
// work a 32-bit word at a time with the tail done separately.
#ifndef VIVI_PIXEL_LOGIC_KERNELS_H
#define VIVI_PIXEL_LOGIC_KERNELS_H

#include <cstdint>
#include <cstring>

namespace vivi {

// A 32-bit word of a row, moved through memcpy: rows need not be aligned, and the compiler turns
// these into plain loads and stores. The masks assume little-endian words, as the pixel formats
// do.
inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Invert: XOR count bytes with the low byte of mask, count little-endian 16-bit words with its
// low 16 bits, or count 32-bit words with mask.
void XorRowBytes(uint8_t* row, uint32_t mask, uint32_t count);
void XorRowWords(uint8_t* row, uint32_t mask, uint32_t count);
void XorRowDwords(uint8_t* row, uint32_t mask, uint32_t count);

// Composite: destination[i] op= source[i] over count bytes.
void AndRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);
void OrRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);
void XorRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);

}  // namespace vivi

#endif  // VIVI_PIXEL_LOGIC_KERNELS_H
