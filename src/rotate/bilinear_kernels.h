// The kernel table of bilinear rotation. The plain kernel (bilinear.cpp) draws every pixel of a
// row and is the reference for the bytes; a CPU path may add interior kernels
// (bilinear_sse2.cpp, bilinear_avx2.cpp) that draw the run of a row where all four neighbours of
// every pixel lie inside the source, a group of pixels at a time, with the plain kernel's bytes.
// The front end resolves the table once per call from the CPU path (common/simd.h).
#ifndef VIVI_ROTATE_BILINEAR_KERNELS_H
#define VIVI_ROTATE_BILINEAR_KERNELS_H

#include "common/simd.h"
#include "rotate/rotate_kernels.h"

namespace vivi {

// The products of a row's offset dy = y - ncy, formed once per row: s dy and c dy.
struct BilinearRowTerms {
    double sdy;
    double cdy;
};

// A BilinearInterior (rotate_kernels.h) draws whole groups of pixels (four for AVX2, two for
// SSE2) from span.first on and returns the first column it has not drawn; every pixel of span
// must be an interior one.
struct BilinearKernels {
    BilinearInterior gray;    // 8-bit gray rows, or null
    BilinearInterior colour;  // 24-bit colour rows, or null

    // The interior kernel for a pixel layout, null where there is none (only 1 and 3 bytes a
    // pixel have them).
    BilinearInterior InteriorFor(int bytesPerPixel) const {
        return bytesPerPixel == 1 ? gray : bytesPerPixel == 3 ? colour : nullptr;
    }
};

// One table per path; the x86 ones exist only where they are compiled, and may be used only
// where the processor has their instructions.
extern const BilinearKernels kBilinearPlain;
#if VIVI_X86
extern const BilinearKernels kBilinearSse2;
extern const BilinearKernels kBilinearAvx2;
#endif

inline const BilinearKernels& BilinearKernelsFor(vivi_common::CpuPath path) {
#if VIVI_X86
    if (path == vivi_common::CpuPath::kAvx2) return kBilinearAvx2;
    if (path == vivi_common::CpuPath::kSse2) return kBilinearSse2;
#else
    (void)path;
#endif
    return kBilinearPlain;
}

}  // namespace vivi

#endif  // VIVI_ROTATE_BILINEAR_KERNELS_H
