// The SSE2 forms of the resampling kernels: four 32-bit elements a vector (eight 16-bit ones in the
// split blend), giving the plain kernels' bytes (the division argument is at the top of
// rescale_internal.h, the split form's at kSplitLargestDivisor). Rows outside what a form takes
// go to the plain kernel; the row enlargements have no SSE2 form and are the plain ones.
#include "common/simd.h"

#if VIVI_X86

#include "kernels/rescale_internal.h"
#include "kernels/rescale_kernels.h"

namespace vivi_kernels {
namespace {

struct Sse2Divisor {
    __m128 reciprocal, divisor;
    __m128i bound;  // 255 x d with the sign bit flipped, for an unsigned compare
};

VIVI_TARGET_SSE2_INLINE Sse2Divisor MakeSse2Divisor(uint32_t d) {
    return {_mm_set1_ps(detail::RoundedUpReciprocal(d)), _mm_set1_ps(static_cast<float>(d)),
            _mm_set1_epi32(static_cast<int>((255u * d) ^ 0x80000000u))};
}

// floor(s / d) for four sums; *over gathers the elements whose sum is above 255 x d.
VIVI_TARGET_SSE2_INLINE __m128i Sse2Quotients(__m128i s, const Sse2Divisor& d, __m128i* over) {
    const __m128i flipped = _mm_xor_si128(s, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    *over = _mm_or_si128(*over, _mm_cmpgt_epi32(flipped, d.bound));
    const __m128 sf = _mm_cvtepi32_ps(s);
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(sf, d.reciprocal));
    const __m128 r = _mm_sub_ps(sf, _mm_mul_ps(_mm_cvtepi32_ps(q), d.divisor));
    // The estimate is the quotient or one more: a negative remainder (mask -1) takes one off.
    q = _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(r, _mm_setzero_ps())));
    return q;
}

VIVI_TARGET_SSE2 void DivideSumsSse2(uint8_t* out, const uint32_t* sums, size_t n,
                                     uint32_t divisor) {
    const Sse2Divisor d = MakeSse2Divisor(divisor);
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        __m128i over = _mm_setzero_si128();
        const __m128i q0 =
            Sse2Quotients(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), d, &over);
        const __m128i q1 = Sse2Quotients(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4)), d, &over);
        if (_mm_movemask_epi8(over)) {
            detail::DivideDirect(out + i, sums + i, 8, divisor);
            continue;
        }
        const __m128i words = _mm_packs_epi32(q0, q1);  // 0..255: no saturation happens
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    detail::DivideDirect(out + i, sums + i, n - i, divisor);
}

VIVI_TARGET_SSE2 void BlendSse2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                                uint32_t divisor, uint32_t wa, uint32_t wb) {
    const Sse2Divisor d = MakeSse2Divisor(divisor);
    // Pairs (a, b) against (wa, wb): one multiply-add gives a x wa + b x wb per element.
    const __m128i weights = _mm_set1_epi32(static_cast<int>(wb << 16 | wa));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m128i va =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
        const __m128i vb =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
        __m128i over = _mm_setzero_si128();
        const __m128i q0 =
            Sse2Quotients(_mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights), d, &over);
        const __m128i q1 =
            Sse2Quotients(_mm_madd_epi16(_mm_unpackhi_epi16(va, vb), weights), d, &over);
        if (_mm_movemask_epi8(over)) {
            detail::BlendDirect(out + i, a + i, b + i, 8, divisor, wa, wb);
            continue;
        }
        const __m128i words = _mm_packs_epi32(q0, q1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    detail::BlendDirect(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

// Weights below 2^15: byte x weight is one signed 16-bit multiply-add against (weight, 0).
VIVI_TARGET_SSE2 void AccumulateSse2(uint32_t* acc, const uint8_t* src, size_t n, uint32_t weight) {
    const __m128i w = _mm_set1_epi32(static_cast<int>(weight));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m128i v =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)), zero);
        __m128i* p = reinterpret_cast<__m128i*>(acc + i);
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), w);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), w);
        _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), lo));
        _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), hi));
    }
    detail::AccumulateDirect(acc + i, src + i, n - i, weight);
}

// floor(x w / d) for eight elements x in -255..255 (see kSplitLargestDivisor).
VIVI_TARGET_SSE2_INLINE __m128i Sse2SplitQuotients(__m128i x, __m128i w, __m128i m, __m128i d,
                                                   __m128i dLess1) {
    __m128i q = _mm_mulhi_epi16(_mm_slli_epi16(x, 7), m);
    const __m128i r = _mm_sub_epi16(_mm_mullo_epi16(x, w), _mm_mullo_epi16(q, d));
    q = _mm_sub_epi16(q, _mm_cmpgt_epi16(r, dLess1));                  // r >= d: one more
    return _mm_add_epi16(q, _mm_cmpgt_epi16(_mm_setzero_si128(), r));  // r < 0: one less
}

// Blend with wa + wb = divisor <= kSplitLargestDivisor, eight bytes at a time in 16-bit elements.
VIVI_TARGET_SSE2 void BlendSplitSse2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                                     uint32_t divisor, uint32_t wa, uint32_t wb) {
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(wb));
    const __m128i m = _mm_set1_epi16(SplitEstimateMultiplier(wb, divisor));
    const __m128i d = _mm_set1_epi16(static_cast<int16_t>(divisor));
    const __m128i dLess1 = _mm_set1_epi16(static_cast<int16_t>(divisor - 1));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m128i va =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
        const __m128i vb =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
        const __m128i q = Sse2SplitQuotients(_mm_sub_epi16(vb, va), w, m, d, dLess1);
        const __m128i mixed = _mm_add_epi16(va, q);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mixed, mixed));
    }
    detail::BlendDirect(out + i, a + i, b + i, n - i, divisor, wa, wb);
}
// ---- the table's entries: the arguments each form takes, the plain kernel otherwise ----------

void Accumulate(uint32_t* acc, const uint8_t* src, size_t n, uint32_t weight) {
    if (weight < 32768) return AccumulateSse2(acc, src, n, weight);
    AccumulateWeightedRow(acc, src, n, weight);
}

void Divide(uint8_t* out, const uint32_t* sums, size_t n, uint32_t divisor) {
    if (divisor < 65536) return DivideSumsSse2(out, sums, n, divisor);
    DivideRowToBytes(out, sums, n, divisor);
}

void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, uint32_t divisor,
           uint32_t wa, uint32_t wb) {
    if (SplitMixFits(divisor, wa, wb)) return BlendSplitSse2(out, a, b, n, divisor, wa, wb);
    // Weights below 2^15 keep the 16-bit multiply-add signed-safe and every sum below 2^24.
    if (divisor < 65536 && wa < 32768 && wb < 32768)
        return BlendSse2(out, a, b, n, divisor, wa, wb);
    BlendRows(out, a, b, n, divisor, wa, wb);
}

void ShrinkWhole(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f, uint32_t channels) {
    detail::ShrinkBySumsAny<Divide>(out, in, wd, f, channels);
}

// clang-format off
constexpr RescaleKernels kSse2 = {
    Accumulate,
    Divide,
    Blend,
    EnlargeGrayRow,
    EnlargeBgrRow,
    ShrinkWhole,
    EnlargePlannedPlain,
    false,
};
// clang-format on

}  // namespace

const RescaleKernels* Sse2RescaleKernels() {
    return &kSse2;
}

}  // namespace vivi_kernels

#else

#include "kernels/rescale_kernels.h"

const vivi_kernels::RescaleKernels* vivi_kernels::Sse2RescaleKernels() {
    return nullptr;
}

#endif  // VIVI_X86
