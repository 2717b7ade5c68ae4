// Which CPU-specific kernels the operations may use, and the macros every per-ISA kernel file
// is written with.
//
// Every fast kernel sits beside a plain one that is the reference for its bytes; the path is
// chosen at run time from what the processor supports, lowered by the process's limit: the
// store's ruda::CpuPathLimit (ruda/ruda.h), which ViviSetCpuPath sets and VIVI_CPU starts
// ("plain" the portable kernels only, "sse2" up to SSE2, "avx2" up to AVX2). A limit above what
// the processor has falls back to the best path it does have.
//
// Header-only, so the store and the operations share it without one including the other. The
// limit itself is one atomic in libruda, never a static here: each shared library would have a
// copy of its own.
#ifndef VIVI_COMMON_SIMD_H
#define VIVI_COMMON_SIMD_H

#include "ruda/ruda.h"

// VIVI_X86: the x86 kernels (SSE2, AVX2) are compiled. Every per-ISA file is guarded by it and
// compiles to nothing elsewhere; the plain kernels build everywhere.
#if defined(__x86_64__) || defined(__i386__)
#define VIVI_X86 1
#include <immintrin.h>
#else
#define VIVI_X86 0
#endif

// Function-level target attributes: a kernel file is compiled without -msse4/-mavx2, and only
// the functions marked with these use the instructions, so the library runs on any processor
// and picks the path at run time. The _INLINE forms are for helpers inside such a kernel.
#if VIVI_X86
#define VIVI_TARGET_SSE2 __attribute__((target("sse2")))
#define VIVI_TARGET_AVX2 __attribute__((target("avx2")))
#define VIVI_TARGET_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define VIVI_TARGET_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif

namespace vivi_common {

enum class CpuPath { kPlain = 0, kSse2 = 1, kAvx2 = 2 };

// The best path this processor supports, worked out once.
inline CpuPath SupportedCpuPath() {
#if defined(__x86_64__) || defined(__i386__)
    static const CpuPath best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) return CpuPath::kAvx2;
        if (__builtin_cpu_supports("sse2")) return CpuPath::kSse2;
        return CpuPath::kPlain;
    }();
    return best;
#else
    return CpuPath::kPlain;
#endif
}

// The path to use for this call: the supported one, lowered by the process's limit.
inline CpuPath ActiveCpuPath() {
    const int supported = static_cast<int>(SupportedCpuPath());
    const int limit = ruda::CpuPathLimit();
    return static_cast<CpuPath>(limit < supported ? limit : supported);
}

// The names VIVI_CPU takes, for messages and tests that run every path the machine has.
inline const char* CpuPathName(CpuPath path) {
    switch (path) {
        case CpuPath::kAvx2:
            return "avx2";
        case CpuPath::kSse2:
            return "sse2";
        default:
            return "plain";
    }
}

}  // namespace vivi_common

#endif  // VIVI_COMMON_SIMD_H
