// The row kernels of resampling: weighted sums of bytes divided by a divisor fixed for the row,
// truncating, as bytes. The image store's row resampling (PRuda::GetRescaleLine), the rescaler
// and the supersampled turns use them; this folder is compiled once into a small static library
// linked into both shared libraries, its symbols hidden in each.
//
// The plain kernels below are the reference: out = (uint8_t)(sum / divisor) with the sums in
// unsigned 32-bit arithmetic, wrapping. The SSE2 and AVX2 forms (rescale_sse2.cpp,
// rescale_avx2.cpp) give the same bytes for every input: where an argument lies outside what a
// vector form takes (a divisor of 65536 or more, weights of 2^15 or more, a row wider than its
// 16-bit arithmetic holds), that form hands the row to the plain kernel itself, so a caller never
// checks what a path can do. A caller takes the table of its CPU path once per call
// (RescaleKernelsFor).
//
// Every kernel takes the output row first, then the input rows, then the count of elements, then
// the row's constants (divisor, weights). The rows are flat arrays of channel values (a 24-bit
// pixel is three elements); the kernels keep no state and check nothing else.
#ifndef VIVI_KERNELS_RESCALE_KERNELS_H
#define VIVI_KERNELS_RESCALE_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "common/scratch.h"
#include "common/simd.h"

namespace vivi_kernels {

// ---- the plain reference --------------------------------------------------------------------

// accumulator[i] += source[i] x weight, wrapping modulo 2^32.
void AccumulateWeightedRow(uint32_t* accumulator, const uint8_t* source, size_t count,
                           uint32_t weight);

// destination[i] = accumulator[i] / divisor, truncated to its low 8 bits. destination may be the
// accumulator row's own memory (as may the vector forms'): element i is read before byte i is
// written, and indices ascend.
void DivideRowToBytes(uint8_t* destination, const uint32_t* accumulator, size_t count,
                      uint32_t divisor);

// destination[i] = (first[i] x firstWeight + second[i] x secondWeight) / divisor, in 32 bits,
// truncated to its low 8 bits.
void BlendRows(uint8_t* destination, const uint8_t* first, const uint8_t* second, size_t count,
               uint32_t divisor, uint32_t firstWeight, uint32_t secondWeight);

// A row of ws pixels of one (gray) or three (blue, green, red) bytes enlarged to wd > ws pixels by
// the enlarging tables: the pair (A, B) starts at pixels 0 and 1 (0 and 0 for a one-pixel row),
// each output is (first x A + second x B) / wd in 32 bits, wrapping, truncated to its low 8 bits;
// a nonzero step moves the pair on, B stopping at the last pixel. (Tables of rows so long that
// 256 x wd passes 2^32 wrap their sums: the store walks those in 64 bits instead.)
void EnlargeGrayRow(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                    const int32_t* first, const int32_t* second);
void EnlargeBgrRow(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                   const int32_t* first, const int32_t* second);

// A row of wd pixels of `channels` bytes each shrunk by the whole factor f >= 1: each output byte
// is the sum of the same channel over f neighbouring source pixels, divided by f, truncated.
void ShrinkWholeFactor(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f, uint32_t channels);

// ---- an enlargement planned once for all the rows of a call -----------------------------------

// Mixes whose two weights add up to the divisor d, (a x (d - w) + b x w) / d, are a plus
// floor((b - a) x w / d): a is whole, so it comes out of the floor. With x = b - a in -255..255
// and d at most kSplitLargestDivisor, the 16-bit vector forms work that quotient out exactly: an
// estimate q' = floor(x x m / 512) with m = floor(512 w / d) lies within one of the quotient q
// (x m / 512 is off x w / d by less than 255 / 512), so the remainder x w - q' d lies in
// [-d, 2d), which a 16-bit element holds; reckoned modulo 2^16 from the low halves of the
// products it is exact, and its sign and size against d put q' right.
constexpr uint32_t kSplitLargestDivisor = 16383;

inline bool SplitMixFits(uint32_t d, uint64_t wa, uint64_t wb) {
    return d >= 1 && d <= kSplitLargestDivisor && wa + wb == d;
}

inline int16_t SplitEstimateMultiplier(uint32_t w, uint32_t d) {
    return static_cast<int16_t>(w * 512u / d);
}

// A row enlargement by the enlarging tables (the rule of EnlargeGrayRow), worked out once for
// all the rows of a call. After m moves A is pixel min(m, last) and B pixel min(m + 1, last).
// The output bytes go in groups of sixteen: for each group a 16-byte window of the source row,
// where every byte's A and B lie, with the picks of A and B in it and the weights in the split
// form; a group that has no such window, or whose weights do not add up to wd, is marked to be
// made by the plain rule, as is the tail.
class EnlargePlan {
  public:
    // Whether a row of ws pixels enlarged to wd can be planned: the split form holds wd.
    static bool Takes(uint32_t ws, uint32_t wd) {
        return ws >= 1 && wd > ws && wd <= kSplitLargestDivisor;
    }

    // False, with no plan, when the lengths cannot be planned or scratch cannot be had.
    bool Build(uint32_t channels, uint32_t ws, uint32_t wd, const int32_t* step,
               const int32_t* first, const int32_t* second);

    // Output bytes from..to - 1 by the plain rule.
    void Plain(uint8_t* out, const uint8_t* in, size_t from, size_t to) const;

    size_t bytes() const { return bytes_; }
    size_t groups() const { return groups_; }
    uint32_t wd() const { return wd_; }
    int32_t Start(size_t g) const { return start_[g]; }
    const uint8_t* Picks(size_t g) const { return picks_.get() + 32 * g; }
    const int16_t* Weights(size_t g) const { return weights_.get() + 32 * g; }

  private:
    // The source byte of output byte e's A (pair 0) or B (pair 1).
    size_t SourceByte(size_t e, uint32_t pair) const;

    uint32_t channels_ = 1, ws_ = 1, wd_ = 1;
    const int32_t* first_ = nullptr;
    const int32_t* second_ = nullptr;
    size_t bytes_ = 0, groups_ = 0;
    vivi_common::Scratch<uint32_t> moves_;   // moves before each output pixel
    vivi_common::Scratch<int32_t> start_;    // each group's window, -1: the plain rule
    vivi_common::Scratch<uint8_t> picks_;    // each group's 16 A picks, then 16 B picks
    vivi_common::Scratch<int16_t> weights_;  // each group's 16 weights w, then 16 estimates m
};

// A row enlarged by a plan, all by the plain rule.
void EnlargePlannedPlain(uint8_t* out, const uint8_t* in, const EnlargePlan& plan);

// ---- one table per CPU path ---------------------------------------------------------------------

// The kernels of one CPU path, each giving the bytes of the plain kernel of the same name above.
struct RescaleKernels {
    void (*accumulate)(uint32_t* accumulator, const uint8_t* source, size_t count, uint32_t weight);
    void (*divide)(uint8_t* destination, const uint32_t* accumulator, size_t count,
                   uint32_t divisor);
    void (*blend)(uint8_t* destination, const uint8_t* first, const uint8_t* second, size_t count,
                  uint32_t divisor, uint32_t firstWeight, uint32_t secondWeight);
    void (*enlargeGray)(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd,
                        const int32_t* step, const int32_t* first, const int32_t* second);
    void (*enlargeBgr)(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd,
                       const int32_t* step, const int32_t* first, const int32_t* second);
    void (*shrinkWholeFactor)(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f,
                              uint32_t channels);
    void (*enlargePlanned)(uint8_t* out, const uint8_t* in, const EnlargePlan& plan);
    // Whether enlargePlanned is faster than the path's enlargeGray / enlargeBgr, so that a plan
    // is worth building (only a vector form made from the plan's groups is).
    bool plans;
};

// The table of a path; a path the build has no kernels for gives the best one below it.
const RescaleKernels& RescaleKernelsFor(vivi_common::CpuPath path);

// The tables of the vector paths, null where the build has none (rescale_sse2.cpp,
// rescale_avx2.cpp); RescaleKernelsFor is the way in.
const RescaleKernels* Sse2RescaleKernels();
const RescaleKernels* Avx2RescaleKernels();

}  // namespace vivi_kernels

#endif  // VIVI_KERNELS_RESCALE_KERNELS_H
