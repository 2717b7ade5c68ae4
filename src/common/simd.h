// Which CPU-specific kernels the operations may use, and the macros every per-ISA kernel file
// is written with.
//
// Every fast kernel sits beside a plain one that is the reference for its bytes; the path is
// chosen at run time from what the processor supports. VIVI_CPU (read at each call, so a test
// can switch it between calls) limits the choice: "plain" uses only the portable kernels,
// "sse2" allows SSE2 kernels (no later SSE), "avx2" allows AVX2 ones. A request the
// processor cannot honour falls back to the best path it can; an unknown value is ignored.
//
// Header-only, so the store and the operations share it without one including the other.
#ifndef VIVI_COMMON_SIMD_H
#define VIVI_COMMON_SIMD_H

#include <cstdlib>
#include <cstring>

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

// The path to use for this call: the supported one, lowered by VIVI_CPU.
inline CpuPath ActiveCpuPath() {
    CpuPath path = SupportedCpuPath();
    if (const char* wanted = std::getenv("VIVI_CPU")) {
        CpuPath limit = path;
        if (std::strcmp(wanted, "plain") == 0) limit = CpuPath::kPlain;
        if (std::strcmp(wanted, "sse2") == 0) limit = CpuPath::kSse2;
        if (std::strcmp(wanted, "avx2") == 0) limit = CpuPath::kAvx2;
        if (static_cast<int>(limit) < static_cast<int>(path)) path = limit;
    }
    return path;
}

// The names VIVI_CPU takes, for tests that run every path the machine has.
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
