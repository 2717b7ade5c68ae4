// Bitwise row kernels of the pixel-value operations (Invert, Composite). They take raw rows and
// counts only.
//
// Two kinds: the store path's kernels (XorRowBytes .. XorRowInto) over a row the store has
// copied out, a 32-bit word at a time with the tail done separately; and the in-place kernels
// of the table LogicKernels, over the pixel bytes of rows in the image's own memory, in a plain
// form (64-bit words) and an AVX2 form (logic_avx2.cpp). Every form gives the bytes of the plain
// one: bitwise operations on bytes do not depend on how many bytes a load takes. These loops are
// bound by memory, not by the instructions: an SSE2 form measured no faster than the plain one and
// was dropped, and the SSE2 path takes the plain kernels.
#ifndef VIVI_PIXEL_LOGIC_KERNELS_H
#define VIVI_PIXEL_LOGIC_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/simd.h"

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

// ---- The store path ---------------------------------------------------------------------------

// Invert: XOR count bytes with the low byte of mask, count little-endian 16-bit words with its
// low 16 bits, or count 32-bit words with mask.
void XorRowBytes(uint8_t* row, uint32_t mask, uint32_t count);
void XorRowWords(uint8_t* row, uint32_t mask, uint32_t count);
void XorRowDwords(uint8_t* row, uint32_t mask, uint32_t count);

// Composite: destination[i] op= source[i] over count bytes.
void AndRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);
void OrRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);
void XorRowInto(uint8_t* destination, const uint8_t* source, uint32_t count);

// ---- In place, in pixel memory ------------------------------------------------------------------

// The bytes of a stored row that hold its width pixels of storedBits bits each: `whole` bytes of
// pixels only, then, for a packed row that ends inside a byte, that byte, whose pixel bits are the
// set bits of `partialMask` (0 when there is no such byte). The rest of the row is padding.
struct RowPixelBytes {
    size_t whole;
    uint8_t partialMask;
};
RowPixelBytes PixelBytesOf(int width, int storedBits);

// The rows that the caller will visit next, for the kernels to fetch ahead while they work on
// this one; null when there are none. Only a hint: nothing is read through them that changes a
// result. The operations visit picture rows from the top, and rows are stored bottom row first,
// so each row lies one line below the previous one in memory: the hardware prefetchers do not
// follow that jump back, and a large image would go at half speed without the hint.
struct RowHints {
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
};

// The 64 bytes at offset i of the next rows fetched ahead, when there are next rows: one call a
// 64-byte step of every form of the kernels (a portable compiler hint, not an instruction set).
// The kernels take a copy of the hints first, which no store of theirs can change, so that the
// compiler need not load them again at every step.
inline void PrefetchAhead(RowHints next, size_t i) {
#if defined(__GNUC__)
    if (next.first) __builtin_prefetch(next.first + i);
    if (next.second) __builtin_prefetch(next.second + i);
#else
    (void)next;
    (void)i;
#endif
}

// Row kernels: XORs count bytes of row with pattern repeated every four bytes (byte i with
// byte i mod 4 of the little-endian pattern: 0xFFFFFFFF complements bytes, 0x7FFF7FFF the low
// 15 bits of 16-bit words, 0x00FFFFFF the three low bytes of 32-bit words); and
// destination[i] = destination[i] AND, OR or XOR source[i] over count bytes (destination may be
// source itself).
using XorPatternFn = void (*)(uint8_t* row, uint32_t pattern, size_t count, const RowHints& next);
using CombineFn = void (*)(uint8_t* destination, const uint8_t* source, size_t count,
                           const RowHints& next);

// The in-place kernels of one CPU path.
struct LogicKernels {
    XorPatternFn xorPattern;
    CombineFn combine[3];  // by Composite's mode: 0 AND, 1 OR, 2 XOR
};

// The kernels for the path (vivi_common::ActiveCpuPath(), read once per call).
LogicKernels LogicKernelsFor(vivi_common::CpuPath path);

// The plain forms from byte `from` (a multiple of 4) to count: 32-bit words, then single bytes.
// The whole row with from 0; the wide forms finish their rows with them.
void XorPatternFrom(uint8_t* row, uint32_t pattern, size_t from, size_t count);
void CombineFrom(int mode, uint8_t* destination, const uint8_t* source, size_t from, size_t count);

#if VIVI_X86
LogicKernels LogicKernelsAvx2();  // logic_avx2.cpp
#endif

}  // namespace vivi

#endif  // VIVI_PIXEL_LOGIC_KERNELS_H
