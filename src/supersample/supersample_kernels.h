// Row kernels of the supersampled rotations. They read the source's pixel memory directly (row
// pointers and counts only: no store, no progress, no checks) and give the bytes of the store
// sampler (store_sampler.cpp), which reads every sample through the store and stays the
// reference.
//
// A sub-row of samples is one chain of additions (the running position is never recomputed),
// and the chain's result depends on every one of its roundings. A single chain is bound by the
// latency of those additions; the vector kernels run several independent chains side by side,
// one per vector element, each with exactly its own additions: the n sub-rows of a destination
// row, and for n = 1 and 2 the sub-rows of several destination rows at once (a group).
#ifndef VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H
#define VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "common/simd.h"

namespace vivi {
namespace supersample {

// The source pixels as the kernels read them. top is picture row 0; picture row y starts
// y line lengths before it (rows are stored bottom row first). The kernels read a pixel as the
// 32-bit word that ends with its last byte, so the block must hold at least 3 bytes before the
// first stored row (the store's header always does; the front end checks it).
struct SourceRows {
    const uint8_t* top;
    ptrdiff_t lineBytes;
    int32_t width;
    int32_t height;
    int32_t cx;  // the centred frame's origin
    int32_t cy;
    bool narrow;  // every pixel's offset from top, height x lineBytes at most, fits 32 bits
};

// One group of destination rows: rows (at most GroupRows) rows, of which the kernel samples
// columns first..end - 1. Sub-row j of group row b is chain b n + j; its running position is
// (chainX, chainY)[b n + j], which the kernel advances by (dx, dy) per sample and leaves at the
// position of the first sample past column end - 1, so that the next columns carry on from it.
struct Group {
    int n;
    int rows;
    int32_t first;
    int32_t end;
    double dx;
    double dy;
    double* chainX;
    double* chainY;
};

// What a sample outside the source gives.
enum class Outside {
    kBackground,   // background: 0x00RRGGBB-ordered as B | G << 8 | R << 16, or a gray level
    kNearestEdge,  // the source pixel at the position limited to the source
};

// Finished bytes or sums. When a group's chains fit the kernel's (WholePixels) the kernel writes
// each group row's finished bytes to rowBytes[b] (3 or 1 a pixel; each buffer has 4 bytes to
// spare past the pixels; a colour pixel's store may also write the next pixel's first byte,
// which is written again after). Otherwise the group is a single row and the kernel adds each
// byte's sum of samples to sums (one element per destination byte, one to spare), which the
// caller divides by n x n.
struct GroupOutput {
    uint8_t* const* rowBytes;
    uint32_t* sums;
};

// The largest source or destination extent the kernels take: positions, indices and byte
// offsets within a row then stay well inside 32 bits.
constexpr int64_t kMaxKernelExtent = int64_t{1} << 28;

// A kernel; channels is 3 (24-bit colour) or 1 (8-bit gray).
using SampleGroup = void (*)(const SourceRows& source, const Group& group, int channels,
                             Outside outside, uint32_t background, const GroupOutput& output);

// A kernel and the number of chains it runs side by side: the plain kernel (supersample.cpp) one
// at a time, the vector ones (supersample_sse2.cpp, supersample_avx2.cpp) two and four, one in
// each element of a vector.
struct SupersampleKernel {
    SampleGroup sample;
    int chains;
};

// The kernel table of one CPU path, by pixel layout. The SSE2 path samples colour with the plain
// kernel: its two chains, each pixel's bytes gathered and summed in scalar code, were no faster
// than one chain at a time (bench/supersample_bench.cpp, 24-bit, n = 1 and 2).
struct SupersampleKernels {
    SupersampleKernel gray;    // 8-bit gray
    SupersampleKernel colour;  // 24-bit colour

    const SupersampleKernel& For(int channels) const { return channels == 3 ? colour : gray; }
};

extern const SupersampleKernels kSupersamplePlain;
void SampleGroupPlain(const SourceRows& source, const Group& group, int channels, Outside outside,
                      uint32_t background, const GroupOutput& output);
#if VIVI_X86
// Only where the processor has their instructions.
extern const SupersampleKernels kSupersampleSse2;
extern const SupersampleKernels kSupersampleAvx2;
// Gray only (channels 1).
void SampleGroupSse2(const SourceRows& source, const Group& group, int channels, Outside outside,
                     uint32_t background, const GroupOutput& output);
void SampleGroupAvx2(const SourceRows& source, const Group& group, int channels, Outside outside,
                     uint32_t background, const GroupOutput& output);
#endif

// The table of a CPU path (common/simd.h), resolved once per call.
inline const SupersampleKernels& SupersampleKernelsFor(vivi_common::CpuPath path) {
#if VIVI_X86
    if (path == vivi_common::CpuPath::kAvx2) return kSupersampleAvx2;
    if (path == vivi_common::CpuPath::kSse2) return kSupersampleSse2;
#else
    (void)path;
#endif
    return kSupersamplePlain;
}

// Whether a pixel's n sub-rows all fit the kernel's chains, so that the kernel finishes its bytes.
inline bool WholePixels(int n, int chains) {
    return n <= chains;
}

// Destination rows a group holds: as many as fill the chains when n divides them, else one.
inline int GroupRows(int n, int chains) {
    return n <= chains && chains % n == 0 ? chains / n : 1;
}

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H
