/*
 * Portable bitwise row kernels, plus the choice between them and the AVX2 set. The row-copy paths
 * of Invert and Composite call the XorRow and RowInto functions, whose counts are in different
 * units. The in-place paths take a kernel table from LogicKernelsFor once per call and limit it
 * with PixelBytesOf. The two From functions finish what a wide loop leaves, and the AVX2 kernels
 * also use them for the bytes before their first aligned step. No state is kept between calls.
 */
#include "pixel/logic_kernels.h"

#include <cstring>

namespace vivi {
namespace {

// Each word is loaded from both rows before it is stored, so destination may equal source. A count
// of 7 takes one word and three single bytes.
template <typename Op>
void CombineInto(uint8_t* destination, const uint8_t* source, uint32_t count, Op op) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        StoreWord(destination + i, op(LoadWord(destination + i), LoadWord(source + i)));
    }
    for (; i < count; ++i)
        destination[i] = static_cast<uint8_t>(op(destination[i], source[i]));
}

// memcpy keeps the load defined at any address, since a row need not start on eight bytes.
inline uint64_t LoadLong(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreLong(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// kMode is fixed at compile time, so no mode test runs per word. Any value but 0 or 1 means XOR,
// so unknown modes must be stopped before this point.
template <int kMode, typename Word>
inline Word Op(Word a, Word b) {
    if (kMode == 0) return a & b;
    if (kMode == 1) return a | b;
    return a ^ b;
}

template <int kMode>
void CombineWordsFrom(uint8_t* destination, const uint8_t* source, size_t from, size_t count) {
    size_t i = from;
    for (; i + 4 <= count; i += 4)
        StoreWord(destination + i, Op<kMode>(LoadWord(destination + i), LoadWord(source + i)));
    for (; i < count; ++i)
        destination[i] = static_cast<uint8_t>(Op<kMode>(destination[i], source[i]));
}

// The in-place kernels, 64 bytes a step (the steps the next rows are fetched ahead by) as eight
// 64-bit words, then the tail. Each word starts a multiple of four bytes from the row's start,
// so the XOR pattern, repeated in both halves of a word, keeps its phase.
void XorPatternPlain(uint8_t* row, uint32_t pattern, size_t count, const RowHints& hints) {
    // Stores through a uint8_t pointer may alias hints; the local copy spares reloading its
    // pointers after each one.
    const RowHints next = hints;
    // The cast must come before the shift, as shifting a 32-bit value by 32 is undefined.
    // 0x00FFFFFF becomes 0x00FFFFFF00FFFFFF.
    const uint64_t wide = pattern | static_cast<uint64_t>(pattern) << 32;
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        uint8_t* const step = row + i;
        for (size_t k = 0; k < 64; k += 8)
            StoreLong(step + k, LoadLong(step + k) ^ wide);
    }
    XorPatternFrom(row, pattern, i, count);
}

template <int kMode>
void CombinePlain(uint8_t* destination, const uint8_t* source, size_t count,
                  const RowHints& hints) {
    const RowHints next = hints;
    size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        PrefetchAhead(next, i);
        for (size_t k = i; k < i + 64; k += 4)
            StoreWord(destination + k, Op<kMode>(LoadWord(destination + k), LoadWord(source + k)));
    }
    CombineWordsFrom<kMode>(destination, source, i, count);
}

}  // namespace

void XorRowBytes(uint8_t* row, uint32_t mask, uint32_t count) {
    const uint32_t byte = mask & 0xFFu;
    const uint32_t word = byte * 0x01010101u;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        StoreWord(row + i, LoadWord(row + i) ^ word);
    for (; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] ^ byte);
}

// count is in 16-bit words, not bytes. With count 5, two steps cover words 0 to 3 and the branch
// below handles bytes 8 and 9.
void XorRowWords(uint8_t* row, uint32_t mask, uint32_t count) {
    const uint32_t half = mask & 0xFFFFu;
    const uint32_t word = half | (half << 16);
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2)
        StoreWord(row + 2 * i, LoadWord(row + 2 * i) ^ word);
    if (i < count) {
        // the one remaining little-endian 16-bit word
        row[2 * i] = static_cast<uint8_t>(row[2 * i] ^ (half & 0xFF));
        row[2 * i + 1] = static_cast<uint8_t>(row[2 * i + 1] ^ (half >> 8));
    }
}

// count is in 32-bit words; bytes after the last whole word are not touched.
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

// Pixels fill a byte from its high bit down. Eleven 1-bit pixels give whole 1 and spare 3, and
// 0xFF00 >> 3 is 0x1FE0, cut to the mask 0xE0. A negative width counts as 0.
RowPixelBytes PixelBytesOf(int width, int storedBits) {
    const uint64_t bits = static_cast<uint64_t>(width > 0 ? width : 0) * storedBits;
    const unsigned spare = static_cast<unsigned>(bits % 8);
    return RowPixelBytes{static_cast<size_t>(bits / 8),
                         static_cast<uint8_t>(spare ? 0xFF00u >> spare : 0)};
}

// Unless nothing is left to do, from must be a multiple of 4, or whole words would meet the
// pattern out of phase. Tail bytes pick theirs by offset: with 0x00FFFFFF, offset 2 is flipped and
// offset 3 kept.
void XorPatternFrom(uint8_t* row, uint32_t pattern, size_t from, size_t count) {
    size_t i = from;
    for (; i + 4 <= count; i += 4)
        StoreWord(row + i, LoadWord(row + i) ^ pattern);
    for (; i < count; ++i)
        row[i] = static_cast<uint8_t>(row[i] ^ (pattern >> (8 * (i & 3))));
}

// Turns a run-time mode into a compiled one. Here from may be any offset, because the operations
// have no phase.
void CombineFrom(int mode, uint8_t* destination, const uint8_t* source, size_t from, size_t count) {
    switch (mode) {
        case 0:
            return CombineWordsFrom<0>(destination, source, from, count);
        case 1:
            return CombineWordsFrom<1>(destination, source, from, count);
        case 2:
            return CombineWordsFrom<2>(destination, source, from, count);
        default:
            return;
    }
}

LogicKernels LogicKernelsFor(vivi_common::CpuPath path) {
#if VIVI_X86
    if (path == vivi_common::CpuPath::kAvx2) return LogicKernelsAvx2();
#else
    (void)path;
#endif
    // Every other path, kSse2 included, gets the plain set. Composite indexes combine by mode, so
    // the order must stay AND, OR, XOR.
    return LogicKernels{XorPatternPlain, {CombinePlain<0>, CombinePlain<1>, CombinePlain<2>}};
}

}  // namespace vivi
