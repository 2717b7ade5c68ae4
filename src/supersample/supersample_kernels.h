// CPU-specific row kernels of the supersampled rotations. They read the source's pixel memory
// directly (row pointers and counts only: no store, no progress, no checks) and give the bytes
// of the plain sampler, which reads through the store and stays the reference.
//
// A sub-row of samples is one chain of additions (the running position is never recomputed),
// and the chain's result depends on every one of its roundings. A single chain is bound by the
// latency of those additions; the kernels run several independent chains side by side, one per
// vector lane, each with exactly its own additions: the n sub-rows of a destination row, and for
// n = 1 and 2 the sub-rows of several destination rows at once (a band).
#ifndef VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H
#define VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H

#include <cstddef>
#include <cstdint>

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

// One band of destination rows: rows (at most BandRows) rows, of which the kernel samples
// columns first..end - 1. Sub-row j of band row b is chain b n + j; its running position is
// (chainX, chainY)[b n + j], which the kernel advances by (dx, dy) per sample and leaves at the
// position of the first sample past column end - 1, so that the next columns carry on from it.
struct Band {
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

// Finished bytes or sums. When a band's chains fit the kernel's lanes (WholePixels) the kernel
// writes each band row's finished bytes to rowBytes[b] (3 or 1 a pixel; each buffer has 4 bytes
// to spare past the pixels; a colour pixel's store may also write the next pixel's first byte,
// which is written again after). Otherwise the band is a single row and the kernel adds each
// byte's sum of samples to sums (one element per destination byte, one to spare), which the
// caller divides by n x n.
struct BandOutput {
    uint8_t* const* rowBytes;
    uint32_t* sums;
};

// The largest source or destination extent the kernels take: positions, indices and byte
// offsets within a row then stay well inside 32 bits.
constexpr int64_t kMaxKernelExtent = int64_t{1} << 28;

// A kernel; channels is 3 (24-bit colour) or 1 (8-bit gray).
using SampleBand = void (*)(const SourceRows& source, const Band& band, int channels,
                            Outside outside, uint32_t background, const BandOutput& output);

void SampleBandAvx2(const SourceRows& source, const Band& band, int channels, Outside outside,
                    uint32_t background, const BandOutput& output);
void SampleBandSse2(const SourceRows& source, const Band& band, int channels, Outside outside,
                    uint32_t background, const BandOutput& output);

// A kernel and the number of chains it runs side by side.
struct BandKernel {
    SampleBand sample;
    int lanes;
};

// The kernel of the CPU path chosen for this call (common/simd.h); sample is null on the plain
// path.
BandKernel BandKernelFor();

// Whether a pixel's n sub-rows all fit the lanes, so that the kernel finishes its bytes.
inline bool WholePixels(int n, int lanes) {
    return n <= lanes;
}

// Destination rows a band holds: as many as fill the lanes when n divides them, else one.
inline int BandRows(int n, int lanes) {
    return n <= lanes && lanes % n == 0 ? lanes / n : 1;
}

}  // namespace supersample
}  // namespace vivi

#endif  // VIVI_SUPERSAMPLE_SUPERSAMPLE_KERNELS_H
