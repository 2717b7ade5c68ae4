// Byte shuffles of pixel rows between numpy's layouts and the store's, one table of row kernels
// per CPU path (the plain loops are the reference; the AVX2 ones must give the same bytes).
//
// Every shuffle is its own inverse, so the same kernel copies a row into the store and out of it:
//   kSwap3     3-byte pixels, bytes 0 and 2 exchanged (R, G, B <-> B, G, R)
//   kSwap4     4-byte pixels, bytes 0 and 2 exchanged, byte 3 (alpha) kept
//   kReverse6  6-byte pixels reversed byte for byte: native little-endian 16-bit R, G, B <->
//              the store's B, G, R samples high byte first
//   kPairs     2-byte units with their bytes exchanged: a native 16-bit sample <-> high byte
//              first (also 16-bit B, G, R in the store's channel order)
// Rows never overlap; width counts pixels (units for kPairs).
#ifndef RIDUVIZ_SHUFFLE_ROWS_H
#define RIDUVIZ_SHUFFLE_ROWS_H

#include <cstddef>
#include <cstdint>

namespace riduviz {

enum class Shuffle { kSwap3, kSwap4, kReverse6, kPairs };

using ShuffleRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);

struct ShuffleKernels {
    ShuffleRowFn swap3;
    ShuffleRowFn swap4;
    ShuffleRowFn reverse6;
    ShuffleRowFn pairs;

    ShuffleRowFn Get(Shuffle shuffle) const {
        switch (shuffle) {
            case Shuffle::kSwap3:
                return swap3;
            case Shuffle::kSwap4:
                return swap4;
            case Shuffle::kReverse6:
                return reverse6;
            default:
                return pairs;
        }
    }
};

// The plain loops, everywhere.
const ShuffleKernels& PlainShuffles();
// The AVX2 kernels (128-bit byte shuffles under the AVX2 target), or null where they are not
// built (not x86).
const ShuffleKernels* Avx2Shuffles();
// The table for this call: the best the CPU path in effect allows.
const ShuffleKernels& ActiveShuffles();

}  // namespace riduviz

#endif  // RIDUVIZ_SHUFFLE_ROWS_H
