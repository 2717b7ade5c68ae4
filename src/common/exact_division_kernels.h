// Row kernels of the rescaler with CPU-specific forms: weighted sums of bytes divided by a
// divisor fixed for the row, truncating, as bytes.
//
// The plain forms are the reference: out = (uint8_t)(sum / divisor) with sums computed in
// unsigned 32-bit arithmetic. The SSE2 and AVX2 forms give the same bytes. They compute the same
// 32-bit sums, and divide through single-precision floats, which is exact here: a sum s of at
// most 255 x d with d < 65536 is below 2^24, so s, d and q x d for q up to 256 are exact
// floats; with 1/d rounded up, the truncated product s x (1/d) is floor(s / d) or one more, and
// the sign of the exact remainder s - q x d tells which. Lanes whose sum exceeds 255 x d
// (never the case for tables whose weights add up to the divisor) are divided one at a time by
// the plain rule, as are divisors of 65536 or more. No fused multiply-add is used: each product
// and difference is rounded on its own, as the argument above needs.
//
// Header-only, so that the image store's row resampling and the rescaler share it.
#ifndef VIVI_COMMON_EXACT_DIVISION_KERNELS_H
#define VIVI_COMMON_EXACT_DIVISION_KERNELS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#include "common/scratch.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIVI_RESCALE_X86 1
#endif

namespace vivi_rescale {

using vivi_common::CpuPath;

// ---- plain reference ----------------------------------------------------------------------

inline void DivideSumsPlain(uint8_t* out, const uint32_t* sums, size_t n, uint32_t divisor) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(sums[i] / divisor);
}

inline void BlendPlain(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, uint32_t divisor,
                       uint32_t wa, uint32_t wb) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((a[i] * wa + b[i] * wb) / divisor);
}

inline void AccumulatePlain(uint32_t* acc, const uint8_t* src, size_t n, uint32_t weight) {
    for (size_t i = 0; i < n; ++i)
        acc[i] += src[i] * weight;
}

// 1 / d as a float no smaller than 1 / d (the product of a float and a 16-bit integer is exact
// in double). With it s x (1 / d), however rounded, is never below floor(s / d), and it stays
// below floor(s / d) + 2 for s <= 255 x d, so the estimate is floor(s / d) or one more.
inline float RoundedUpReciprocal(uint32_t d) {
    float r = 1.0f / static_cast<float>(d);
    if (static_cast<double>(r) * d < 1.0) r = std::nextafter(r, 2.0f);
    return r;
}

// Mixes whose two weights add up to the divisor d, (a x (d - w) + b x w) / d, are a plus
// floor((b - a) x w / d): a is whole, so it comes out of the floor. With x = b - a in -255..255
// and d at most kSplitLargestDivisor, the 16-bit kernels work that quotient out exactly: an
// estimate q' = floor(x x m / 512) with m = floor(512 w / d) lies within one of the quotient q
// (x m / 512 is off x w / d by less than 255 / 512), so the remainder x w - q' d lies in
// [-d, 2d), which a 16-bit lane holds; reckoned modulo 2^16 from the low halves of the
// products it is exact, and its sign and size against d put q' right.
constexpr uint32_t kSplitLargestDivisor = 16383;

inline bool SplitMixFits(uint32_t d, uint64_t wa, uint64_t wb) {
    return d >= 1 && d <= kSplitLargestDivisor && wa + wb == d;
}

inline int16_t SplitEstimateMultiplier(uint32_t w, uint32_t d) {
    return static_cast<int16_t>(w * 512u / d);
}

// A row enlargement by the enlarging tables (the reading rule: the pair (A, B) starts at pixels
// 0 and 1, each output is (first x A + second x B) / wd, a nonzero step moves the pair on, B
// stopping at the last pixel), worked out once for all the rows of a call. After m moves A is
// pixel min(m, last) and B pixel min(m + 1, last). The output bytes go in groups of sixteen:
// for each group a 16-byte window of the source row, where every byte's A and B lie, with the
// picks of A and B in it and the weights in the split form; a group that has no such window, or
// whose weights do not add up to wd, is marked to be made by the plain rule, as is the tail.
class EnlargePlan {
  public:
    // Whether a row of ws pixels enlarged to wd can be planned: the split form holds wd.
    static bool Takes(uint32_t ws, uint32_t wd) {
        return ws >= 1 && wd > ws && wd <= kSplitLargestDivisor;
    }

    // False, with no plan, when the lengths cannot be planned or scratch cannot be had.
    bool Build(uint32_t channels, uint32_t ws, uint32_t wd, const int32_t* step,
               const int32_t* first, const int32_t* second) {
        if (!Takes(ws, wd)) return false;
        channels_ = channels;
        ws_ = ws;
        wd_ = wd;
        first_ = first;
        second_ = second;
        bytes_ = static_cast<size_t>(channels) * wd;
        groups_ = bytes_ / 16;
        if (!moves_.Allocate(wd) || !start_.Allocate(groups_ + 1) ||
            !picks_.Allocate(32 * groups_ + 1) || !weights_.Allocate(32 * groups_ + 1))
            return false;
        uint32_t m = 0;
        for (uint32_t k = 0; k < wd; ++k) {
            moves_[k] = m;
            m += step[k] != 0;
        }
        const size_t rowBytes = static_cast<size_t>(channels) * ws;
        for (size_t g = 0; g < groups_; ++g) {
            size_t low = SIZE_MAX, high = 0;
            bool fits = rowBytes >= 16;
            for (size_t e = 16 * g; e < 16 * g + 16; ++e) {
                const size_t k = e / channels;
                low = std::min(low, SourceByte(e, 0));
                high = std::max(high, SourceByte(e, 1));
                const int64_t wa = first[k], wb = second[k];
                fits = fits && wa >= 0 && wb >= 0 && wa + wb == wd;
            }
            const size_t start = std::min(low, rowBytes - 16);
            start_[g] = -1;
            if (!fits || high - start >= 16) continue;
            start_[g] = static_cast<int32_t>(start);
            for (size_t i = 0; i < 16; ++i) {
                const size_t e = 16 * g + i;
                const uint32_t w = static_cast<uint32_t>(second[e / channels]);
                picks_[32 * g + i] = static_cast<uint8_t>(SourceByte(e, 0) - start);
                picks_[32 * g + 16 + i] = static_cast<uint8_t>(SourceByte(e, 1) - start);
                weights_[32 * g + i] = static_cast<int16_t>(w);
                weights_[32 * g + 16 + i] = SplitEstimateMultiplier(w, wd);
            }
        }
        return true;
    }

    // Output bytes from..to - 1 by the plain rule.
    void Plain(uint8_t* out, const uint8_t* in, size_t from, size_t to) const {
        for (size_t e = from; e < to; ++e) {
            const size_t k = e / channels_;
            out[e] =
                static_cast<uint8_t>((static_cast<uint32_t>(first_[k]) * in[SourceByte(e, 0)] +
                                      static_cast<uint32_t>(second_[k]) * in[SourceByte(e, 1)]) /
                                     wd_);
        }
    }

    size_t bytes() const { return bytes_; }
    size_t groups() const { return groups_; }
    uint32_t wd() const { return wd_; }
    int32_t Start(size_t g) const { return start_[g]; }
    const uint8_t* Picks(size_t g) const { return picks_.get() + 32 * g; }
    const int16_t* Weights(size_t g) const { return weights_.get() + 32 * g; }

  private:
    // The source byte of output byte e's A (pair 0) or B (pair 1).
    size_t SourceByte(size_t e, uint32_t pair) const {
        const size_t pixel = std::min<size_t>(moves_[e / channels_] + pair, ws_ - 1);
        return pixel * channels_ + e % channels_;
    }

    uint32_t channels_ = 1, ws_ = 1, wd_ = 1;
    const int32_t* first_ = nullptr;
    const int32_t* second_ = nullptr;
    size_t bytes_ = 0, groups_ = 0;
    vivi_common::Scratch<uint32_t> moves_;   // moves before each output pixel
    vivi_common::Scratch<int32_t> start_;    // each group's window, -1: the plain rule
    vivi_common::Scratch<uint8_t> picks_;    // each group's 16 A picks, then 16 B picks
    vivi_common::Scratch<int16_t> weights_;  // each group's 16 weights w, then 16 estimates m
};

#if VIVI_RESCALE_X86

// ---- SSE2: four lanes ---------------------------------------------------------------------

struct Sse2Divisor {
    __m128 reciprocal, divisor;
    __m128i bound;  // 255 x d with the sign bit flipped, for an unsigned compare
};

__attribute__((target("sse2"))) inline Sse2Divisor MakeSse2Divisor(uint32_t d) {
    return {_mm_set1_ps(RoundedUpReciprocal(d)), _mm_set1_ps(static_cast<float>(d)),
            _mm_set1_epi32(static_cast<int>((255u * d) ^ 0x80000000u))};
}

// floor(s / d) for four sums; *over gathers the lanes whose sum is above 255 x d.
__attribute__((target("sse2"))) inline __m128i Sse2Quotients(__m128i s, const Sse2Divisor& d,
                                                             __m128i* over) {
    const __m128i flipped = _mm_xor_si128(s, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    *over = _mm_or_si128(*over, _mm_cmpgt_epi32(flipped, d.bound));
    const __m128 sf = _mm_cvtepi32_ps(s);
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(sf, d.reciprocal));
    const __m128 r = _mm_sub_ps(sf, _mm_mul_ps(_mm_cvtepi32_ps(q), d.divisor));
    // The estimate is the quotient or one more: a negative remainder (mask -1) takes one off.
    q = _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(r, _mm_setzero_ps())));
    return q;
}

__attribute__((target("sse2"))) inline void DivideSumsSse2(uint8_t* out, const uint32_t* sums,
                                                           size_t n, uint32_t divisor) {
    const Sse2Divisor d = MakeSse2Divisor(divisor);
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        __m128i over = _mm_setzero_si128();
        const __m128i q0 =
            Sse2Quotients(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), d, &over);
        const __m128i q1 = Sse2Quotients(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4)), d, &over);
        if (_mm_movemask_epi8(over)) {
            DivideSumsPlain(out + i, sums + i, 8, divisor);
            continue;
        }
        const __m128i words = _mm_packs_epi32(q0, q1);  // 0..255: no saturation happens
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    DivideSumsPlain(out + i, sums + i, n - i, divisor);
}

__attribute__((target("sse2"))) inline void BlendSse2(uint8_t* out, const uint8_t* a,
                                                      const uint8_t* b, size_t n, uint32_t divisor,
                                                      uint32_t wa, uint32_t wb) {
    const Sse2Divisor d = MakeSse2Divisor(divisor);
    // Pairs (a, b) against (wa, wb): one multiply-add gives a x wa + b x wb per lane.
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
            BlendPlain(out + i, a + i, b + i, 8, divisor, wa, wb);
            continue;
        }
        const __m128i words = _mm_packs_epi32(q0, q1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    BlendPlain(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

// Weights below 2^15: byte x weight is one signed 16-bit multiply-add against (weight, 0).
__attribute__((target("sse2"))) inline void AccumulateSse2(uint32_t* acc, const uint8_t* src,
                                                           size_t n, uint32_t weight) {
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
    AccumulatePlain(acc + i, src + i, n - i, weight);
}

// floor(x w / d) for eight lanes of x in -255..255 (see kSplitLargestDivisor).
__attribute__((target("sse2"))) inline __m128i Sse2SplitQuotients(__m128i x, __m128i w, __m128i m,
                                                                  __m128i d, __m128i dLess1) {
    __m128i q = _mm_mulhi_epi16(_mm_slli_epi16(x, 7), m);
    const __m128i r = _mm_sub_epi16(_mm_mullo_epi16(x, w), _mm_mullo_epi16(q, d));
    q = _mm_sub_epi16(q, _mm_cmpgt_epi16(r, dLess1));                  // r >= d: one more
    return _mm_add_epi16(q, _mm_cmpgt_epi16(_mm_setzero_si128(), r));  // r < 0: one less
}

// Blend with wa + wb = divisor <= kSplitLargestDivisor, eight bytes at a time in 16-bit lanes.
__attribute__((target("sse2"))) inline void BlendSplitSse2(uint8_t* out, const uint8_t* a,
                                                           const uint8_t* b, size_t n,
                                                           uint32_t divisor, uint32_t wa,
                                                           uint32_t wb) {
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
    BlendPlain(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

// ---- AVX2: eight lanes --------------------------------------------------------------------

struct Avx2Divisor {
    __m256 reciprocal, divisor;
    __m256i bound;  // 255 x d
};

__attribute__((target("avx2"))) inline Avx2Divisor MakeAvx2Divisor(uint32_t d) {
    return {_mm256_set1_ps(RoundedUpReciprocal(d)), _mm256_set1_ps(static_cast<float>(d)),
            _mm256_set1_epi32(static_cast<int>(255u * d))};
}

// floor(s / d) for eight sums. Checked: *over gathers the lanes whose sum is above 255 x d;
// unchecked, the caller knows that none is.
template <bool Checked = true>
__attribute__((target("avx2"))) inline __m256i Avx2Quotients(__m256i s, const Avx2Divisor& d,
                                                             __m256i* over) {
    if (Checked) {
        // s > bound exactly where max(s, bound) differs from bound (unsigned).
        const __m256i fits = _mm256_cmpeq_epi32(_mm256_max_epu32(s, d.bound), d.bound);
        *over = _mm256_or_si256(*over, _mm256_xor_si256(fits, _mm256_set1_epi32(-1)));
    }
    const __m256 sf = _mm256_cvtepi32_ps(s);
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(sf, d.reciprocal));
    const __m256 r = _mm256_sub_ps(sf, _mm256_mul_ps(_mm256_cvtepi32_ps(q), d.divisor));
    q = _mm256_add_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_LT_OQ)));
    return q;
}

// Sixteen quotients (0..255) in order: q0 holds elements 0-3 and 8-11, q1 4-7 and 12-15.
__attribute__((target("avx2"))) inline void Avx2StoreInterleaved(uint8_t* out, __m256i q0,
                                                                 __m256i q1) {
    const __m256i words = _mm256_packs_epi32(q0, q1);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Sixteen values of 0..255 in order as bytes: q0 holds elements 0-7, q1 8-15. Packing works
// within 128-bit halves; the 64-bit reorder puts 0-15 back in order.
__attribute__((target("avx2"))) inline __m128i Avx2InOrderBytes(__m256i q0, __m256i q1) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

__attribute__((target("avx2"))) inline void DivideSumsAvx2(uint8_t* out, const uint32_t* sums,
                                                           size_t n, uint32_t divisor) {
    const Avx2Divisor d = MakeAvx2Divisor(divisor);
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m256i over = _mm256_setzero_si256();
        const __m256i q0 =
            Avx2Quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), d, &over);
        const __m256i q1 = Avx2Quotients(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 8)), d, &over);
        if (!_mm256_testz_si256(over, over)) {
            DivideSumsPlain(out + i, sums + i, 16, divisor);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Avx2InOrderBytes(q0, q1));
    }
    DivideSumsPlain(out + i, sums + i, n - i, divisor);
}

// Checked: weights of any sum; unchecked: wa + wb <= divisor, so no sum exceeds 255 x divisor.
template <bool Checked>
__attribute__((target("avx2"))) inline void BlendAvx2Rows(uint8_t* out, const uint8_t* a,
                                                          const uint8_t* b, size_t n,
                                                          uint32_t divisor, uint32_t wa,
                                                          uint32_t wb) {
    const Avx2Divisor d = MakeAvx2Divisor(divisor);
    const __m256i weights = _mm256_set1_epi32(static_cast<int>(wb << 16 | wa));
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m256i va =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i vb =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        __m256i over = _mm256_setzero_si256();
        // unpacklo pairs elements 0-3 and 8-11, unpackhi 4-7 and 12-15.
        const __m256i q0 = Avx2Quotients<Checked>(
            _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), weights), d, &over);
        const __m256i q1 = Avx2Quotients<Checked>(
            _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), weights), d, &over);
        if (Checked && !_mm256_testz_si256(over, over)) {
            BlendPlain(out + i, a + i, b + i, 16, divisor, wa, wb);
            continue;
        }
        Avx2StoreInterleaved(out + i, q0, q1);
    }
    BlendPlain(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

__attribute__((target("avx2"))) inline void BlendAvx2(uint8_t* out, const uint8_t* a,
                                                      const uint8_t* b, size_t n, uint32_t divisor,
                                                      uint32_t wa, uint32_t wb) {
    if (static_cast<uint64_t>(wa) + wb <= divisor) {
        BlendAvx2Rows<false>(out, a, b, n, divisor, wa, wb);
    } else {
        BlendAvx2Rows<true>(out, a, b, n, divisor, wa, wb);
    }
}

// floor(x w / d) for sixteen lanes of x in -255..255 (see kSplitLargestDivisor).
__attribute__((target("avx2"))) inline __m256i Avx2SplitQuotients(__m256i x, __m256i w, __m256i m,
                                                                  __m256i d, __m256i dLess1) {
    __m256i q = _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), m);
    const __m256i r = _mm256_sub_epi16(_mm256_mullo_epi16(x, w), _mm256_mullo_epi16(q, d));
    q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(r, dLess1));
    return _mm256_add_epi16(q, _mm256_cmpgt_epi16(_mm256_setzero_si256(), r));
}

// Sixteen 16-bit values of 0..255 as bytes in order.
__attribute__((target("avx2"))) inline __m128i Avx2WordsToBytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Blend with wa + wb = divisor <= kSplitLargestDivisor, sixteen bytes at a time.
__attribute__((target("avx2"))) inline void BlendSplitAvx2(uint8_t* out, const uint8_t* a,
                                                           const uint8_t* b, size_t n,
                                                           uint32_t divisor, uint32_t wa,
                                                           uint32_t wb) {
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(wb));
    const __m256i m = _mm256_set1_epi16(SplitEstimateMultiplier(wb, divisor));
    const __m256i d = _mm256_set1_epi16(static_cast<int16_t>(divisor));
    const __m256i dLess1 = _mm256_set1_epi16(static_cast<int16_t>(divisor - 1));
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m256i va =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i vb =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        const __m256i q = Avx2SplitQuotients(_mm256_sub_epi16(vb, va), w, m, d, dLess1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         Avx2WordsToBytes(_mm256_add_epi16(va, q)));
    }
    BlendPlain(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

__attribute__((target("avx2"))) inline void AccumulateAvx2(uint32_t* acc, const uint8_t* src,
                                                           size_t n, uint32_t weight) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i v =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        __m256i* p = reinterpret_cast<__m256i*>(acc + i);
        // The low 32 bits of each product: the same wrap as the plain form.
        _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_mullo_epi32(v, w)));
    }
    AccumulatePlain(acc + i, src + i, n - i, weight);
}

// One gray row enlarged by the enlarging tables (the reading rule: the pair (A, B) starts at
// pixels 0 and 1, each output is (first x A + second x B) / wd, a nonzero step moves the pair
// on, B stopping at the last pixel). After m moves A is pixel min(m, last) and B pixel
// min(m + 1, last). Sixteen outputs at a time whose pairs lie inside the row without reaching
// the last pixel's cap: their A and B bytes are picked from two 16-byte windows by shuffles, and
// the 32-bit sums come from one 16-bit multiply-add per lane, so weights must be below 2^15
// (checked per group). Everything else goes one output at a time by the plain rule. wd must be
// below 65536.
__attribute__((target("avx2"))) inline void EnlargeGrayRowAvx2(uint8_t* out, const uint8_t* in,
                                                               uint32_t ws, uint32_t wd,
                                                               const int32_t* step,
                                                               const int32_t* first,
                                                               const int32_t* second) {
    const Avx2Divisor d = MakeAvx2Divisor(wd);
    const uint64_t last = ws - 1;
    uint64_t moves = 0;
    auto one = [&](uint32_t k) {
        const uint8_t a = in[moves < last ? moves : last];
        const uint8_t b = in[moves + 1 < last ? moves + 1 : last];
        out[k] = static_cast<uint8_t>(
            (static_cast<uint32_t>(first[k]) * a + static_cast<uint32_t>(second[k]) * b) / wd);
        moves += step[k] != 0;
    };
    uint32_t k = 0;
    while (k < wd) {
        if (wd - k < 16 || moves + 17 > ws) {
            one(k++);
            continue;
        }
        // Each lane's moves before it: an exclusive prefix sum of (step != 0) over 16 bytes.
        const __m256i ones = _mm256_set1_epi32(1);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i moved0 = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + k)),
                               zero),
            ones);
        const __m256i moved1 = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + k + 8)),
                               zero),
            ones);
        const __m256i movedWords =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(moved0, moved1), 0xD8);
        __m128i running = _mm_packs_epi16(_mm256_castsi256_si128(movedWords),
                                          _mm256_extracti128_si256(movedWords, 1));
        running = _mm_add_epi8(running, _mm_slli_si128(running, 1));
        running = _mm_add_epi8(running, _mm_slli_si128(running, 2));
        running = _mm_add_epi8(running, _mm_slli_si128(running, 4));
        running = _mm_add_epi8(running, _mm_slli_si128(running, 8));
        const uint32_t m = static_cast<uint32_t>(_mm_extract_epi8(running, 15));
        const __m128i picks = _mm_slli_si128(running, 1);
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + moves)), picks);
        const __m128i b = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + moves + 1)), picks);
        const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k));
        const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k + 8));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + k));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + k + 8));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(f0, f1), _mm256_or_si256(s0, s1));
        __m256i over = _mm256_srli_epi32(any, 15);  // a weight of 2^15 or more, or negative
        // Lanes of (A, B) and (first, second) as 16-bit pairs.
        const __m256i ab0 = _mm256_or_si256(_mm256_cvtepu8_epi32(a),
                                            _mm256_slli_epi32(_mm256_cvtepu8_epi32(b), 16));
        const __m256i ab1 =
            _mm256_or_si256(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)),
                            _mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)), 16));
        const __m256i w0 = _mm256_or_si256(f0, _mm256_slli_epi32(s0, 16));
        const __m256i w1 = _mm256_or_si256(f1, _mm256_slli_epi32(s1, 16));
        const __m256i q0 = Avx2Quotients(_mm256_madd_epi16(ab0, w0), d, &over);
        const __m256i q1 = Avx2Quotients(_mm256_madd_epi16(ab1, w1), d, &over);
        if (!_mm256_testz_si256(over, over)) {
            for (int i = 0; i < 16; ++i)
                one(k++);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), Avx2InOrderBytes(q0, q1));
        moves += m;
        k += 16;
    }
}

// A row enlarged by a plan: per group one window load, two picks and the split quotients.
__attribute__((target("avx2"))) inline void EnlargePlannedAvx2(uint8_t* out, const uint8_t* in,
                                                               const EnlargePlan& plan) {
    const __m256i d = _mm256_set1_epi16(static_cast<int16_t>(plan.wd()));
    const __m256i dLess1 = _mm256_set1_epi16(static_cast<int16_t>(plan.wd() - 1));
    for (size_t g = 0; g < plan.groups(); ++g) {
        const int32_t start = plan.Start(g);
        if (start < 0) {
            plan.Plain(out, in, 16 * g, 16 * g + 16);
            continue;
        }
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + start));
        const uint8_t* picks = plan.Picks(g);
        const int16_t* weights = plan.Weights(g);
        const __m256i va = _mm256_cvtepu8_epi16(
            _mm_shuffle_epi8(window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(picks))));
        const __m256i vb = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(
            window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(picks + 16))));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16));
        const __m256i q = Avx2SplitQuotients(_mm256_sub_epi16(vb, va), w, m, d, dLess1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g),
                         Avx2WordsToBytes(_mm256_add_epi16(va, q)));
    }
    plan.Plain(out, in, 16 * plan.groups(), plan.bytes());
}

// Eight 3-byte pixels from p on as eight 32-bit words (the high byte zero); reads 28 bytes.
__attribute__((target("avx2"))) inline __m256i SpreadPixelWords(const uint8_t* p) {
    const __m128i spread =
        _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i low =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    const __m128i high =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), spread);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The same for rows of blue, green, red pixels, eight output pixels (24 bytes) at a time whose
// pairs lie inside the row short of the last pixel's cap. Each lane's moves come from a prefix
// sum of (step != 0); the nine pixels the group can reach are spread to one 32-bit word each,
// and every output byte takes its pixel's word by a lane permutation and its channel by a shift,
// to be mixed with the pixel's weights as in the gray form.
__attribute__((target("avx2"))) inline void EnlargeBgrRowAvx2(uint8_t* out, const uint8_t* in,
                                                              uint32_t ws, uint32_t wd,
                                                              const int32_t* step,
                                                              const int32_t* first,
                                                              const int32_t* second) {
    const Avx2Divisor d = MakeAvx2Divisor(wd);
    const uint64_t last = ws - 1;
    uint64_t moves = 0;
    auto one = [&](uint32_t k) {
        const uint8_t* a = in + 3 * (moves < last ? moves : last);
        const uint8_t* b = in + 3 * (moves + 1 < last ? moves + 1 : last);
        const uint32_t f = static_cast<uint32_t>(first[k]);
        const uint32_t s = static_cast<uint32_t>(second[k]);
        for (int c = 0; c < 3; ++c)
            out[3 * k + c] = static_cast<uint8_t>((f * a[c] + s * b[c]) / wd);
        moves += step[k] != 0;
    };
    // Output byte j of a group lies in pixel j / 3, channel j % 3: per vector of eight bytes,
    // the pixel of each lane and the shift that brings its channel to the low byte.
    const __m256i pixelOf[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                                _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                                _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
    const __m256i shiftOf[3] = {_mm256_setr_epi32(0, 8, 16, 0, 8, 16, 0, 8),
                                _mm256_setr_epi32(16, 0, 8, 16, 0, 8, 16, 0),
                                _mm256_setr_epi32(8, 16, 0, 8, 16, 0, 8, 16)};
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i zero = _mm256_setzero_si256();
    uint32_t k = 0;
    while (k < wd) {
        if (wd - k < 8 || moves + 11 > ws) {  // the window reads 31 bytes from A's pixel
            one(k++);
            continue;
        }
        const __m256i moved = _mm256_andnot_si256(
            _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(step + k)),
                               zero),
            _mm256_set1_epi32(1));
        __m256i running = _mm256_add_epi32(moved, _mm256_slli_si256(moved, 4));
        running = _mm256_add_epi32(running, _mm256_slli_si256(running, 8));
        const __m256i carry = _mm256_blend_epi32(
            zero, _mm256_permutevar8x32_epi32(running, _mm256_set1_epi32(3)), 0xF0);
        running = _mm256_add_epi32(running, carry);
        const uint32_t m = static_cast<uint32_t>(_mm256_extract_epi32(running, 7));
        const __m256i before = _mm256_sub_epi32(running, moved);
        // The nine pixels from A's first on, one 32-bit word each: pixels[i] holds pixel i and
        // following[i] pixel i + 1 (12 bytes of a 16-byte load spread to four words).
        const uint8_t* window = in + 3 * moves;
        const __m256i pixels = SpreadPixelWords(window);
        const __m256i following = SpreadPixelWords(window + 3);
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + k));
        __m256i over = _mm256_srli_epi32(_mm256_or_si256(f, s), 15);
        const __m256i weights = _mm256_or_si256(f, _mm256_slli_epi32(s, 16));
        __m256i q[3];
        for (int v = 0; v < 3; ++v) {
            // Each byte lane's source pixel within the window, then its A and B words.
            const __m256i source = _mm256_permutevar8x32_epi32(before, pixelOf[v]);
            const __m256i a = _mm256_and_si256(
                _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(pixels, source), shiftOf[v]),
                lowByte);
            const __m256i b = _mm256_and_si256(
                _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(following, source), shiftOf[v]),
                lowByte);
            const __m256i ab = _mm256_or_si256(a, _mm256_slli_epi32(b, 16));
            const __m256i w = _mm256_permutevar8x32_epi32(weights, pixelOf[v]);
            q[v] = Avx2Quotients(_mm256_madd_epi16(ab, w), d, &over);
        }
        if (!_mm256_testz_si256(over, over)) {
            for (int i = 0; i < 8; ++i)
                one(k++);
            continue;
        }
        const __m128i low = Avx2InOrderBytes(q[0], q[1]);
        const __m128i high = Avx2InOrderBytes(q[2], q[2]);  // bytes 16-23 in its low half
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * k), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * k + 16), high);
        moves += m;
        k += 8;
    }
}

// The shuffles of ShrinkWholeFactorAvx2, made at compile time: picks[i][v] has output lane e
// take channel e % C of the group's pixel e / C, i-th source pixel of its F, when that byte
// lies in load v.
template <int C, int F>
struct WholeFactorPicks {
    alignas(16) uint8_t picks[F][F][16];
    constexpr WholeFactorPicks() : picks{} {
        for (int i = 0; i < F; ++i) {
            for (int v = 0; v < F; ++v) {
                for (int e = 0; e < 16; ++e) {
                    const int p = (e / C) * F * C + i * C + e % C;
                    const bool used = e < (16 / C) * C;
                    picks[i][v][e] = static_cast<uint8_t>(used && p / 16 == v ? p % 16 : 0x80);
                }
            }
        }
    }
};
template <int C, int F>
inline constexpr WholeFactorPicks<C, F> kWholeFactorPicks{};

// A row of C-byte pixels (C = 1 or 3) shrunk by a whole factor F (2 to 4): each output byte is
// the sum of the same channel over F neighbouring pixels, divided by F. A group of whole pixels
// (16 outputs of gray, 5 pixels of colour) at a time: the F bytes of each output are picked from
// F 16-byte loads by shuffles and added in 16-bit lanes, and the sum s <= 255 F is divided by a
// 16-bit multiply: with M = ceil(2^16 / F), floor(s M / 2^16) = floor(s / F) whenever
// s (M F - 2^16) < 2^16, which holds as M F - 2^16 < F and s < 2^16 / F. A group runs only while
// 16 bytes remain to be read and written (the colour group's 16th lane is a spare). Two groups
// go together in the two halves of 256-bit registers while a second group fits after the first.
template <int C, int F>
__attribute__((target("avx2"))) inline void ShrinkWholeFactorAvx2(uint8_t* out, const uint8_t* in,
                                                                  uint32_t wd) {
    static_assert(F >= 2 && F <= 4 && (C == 1 || C == 3), "a group reads F loads of 16 bytes");
    constexpr uint32_t kGroup = 16 / C;  // pixels a group
    const auto& picks = kWholeFactorPicks<C, F>.picks;
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>((65536 + F - 1) / F));
    uint32_t j = 0;
    __m256i pairPicks[F][F];
    for (int i = 0; i < F; ++i)
        for (int v = 0; v < F; ++v)
            pairPicks[i][v] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(picks[i][v])));
    const __m256i zero = _mm256_setzero_si256();
    for (; (wd - j) * C >= 16 + kGroup * C; j += 2 * kGroup) {
        const uint8_t* from = in + static_cast<size_t>(j) * F * C;
        const uint8_t* second = from + kGroup * F * C;
        _mm_prefetch(reinterpret_cast<const char*>(from + 512), _MM_HINT_T0);
        __m256i loads[F];
        for (int v = 0; v < F; ++v) {
            loads[v] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * v))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * v)), 1);
        }
        // Bytes 0-7 and 8-15 of each half widened apart, added, divided and packed back in
        // place: the packing works within halves, so each half holds its group's outputs.
        __m256i low = zero, high = zero;
        for (int i = 0; i < F; ++i) {
            __m256i bytes = zero;
            for (int v = 0; v < F; ++v)
                bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(loads[v], pairPicks[i][v]));
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(bytes, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(bytes, zero));
        }
        const __m256i q = _mm256_packus_epi16(_mm256_mulhi_epu16(low, multiplier),
                                              _mm256_mulhi_epu16(high, multiplier));
        // The first group's spare byte (colour) is overwritten by the second group's store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(j) * C),
                         _mm256_castsi256_si128(q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(j + kGroup) * C),
                         _mm256_extracti128_si256(q, 1));
    }
    for (; (wd - j) * C >= 16; j += kGroup) {
        const uint8_t* from = in + static_cast<size_t>(j) * F * C;
        // The row is read once, front to back: asking for it ahead keeps the loads from
        // waiting on memory (a prefetch past the row's end is harmless).
        _mm_prefetch(reinterpret_cast<const char*>(from + 512), _MM_HINT_T0);
        __m128i loads[F];
        for (int v = 0; v < F; ++v)
            loads[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * v));
        __m256i sum = _mm256_setzero_si256();
        for (int i = 0; i < F; ++i) {
            __m128i bytes = _mm_setzero_si128();
            for (int v = 0; v < F; ++v) {
                const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(picks[i][v]));
                bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(loads[v], pick));
            }
            sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(bytes));
        }
        const __m256i q = _mm256_mulhi_epu16(sum, multiplier);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + static_cast<size_t>(j) * C),
            _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    }
    for (; j < wd; ++j) {
        for (int c = 0; c < C; ++c) {
            uint32_t sum = 0;
            for (int i = 0; i < F; ++i)
                sum += in[(static_cast<size_t>(j) * F + i) * C + c];
            out[static_cast<size_t>(j) * C + c] = static_cast<uint8_t>(sum / F);
        }
    }
}

#endif  // VIVI_RESCALE_X86

// ---- dispatch: the path is chosen by the caller once per row or per call -------------------

// Asks for the bytes of a row to be brought into the second-level cache, one request a cache
// line, without waiting for them; a hint only, with no effect on any result.
inline void PrefetchRow(const uint8_t* row, size_t bytes) {
    for (size_t offset = 0; offset < bytes; offset += 64) {
#if VIVI_RESCALE_X86
        _mm_prefetch(reinterpret_cast<const char*>(row + offset), _MM_HINT_T1);
#else
        __builtin_prefetch(row + offset, 0, 2);
#endif
    }
}

// out[i] = sums[i] / divisor (truncated, low 8 bits).
inline void DivideSums(CpuPath path, uint8_t* out, const uint32_t* sums, size_t n,
                       uint32_t divisor) {
#if VIVI_RESCALE_X86
    if (divisor < 65536) {
        if (path == CpuPath::kAvx2) return DivideSumsAvx2(out, sums, n, divisor);
        if (path == CpuPath::kSse2) return DivideSumsSse2(out, sums, n, divisor);
    }
#else
    (void)path;
#endif
    DivideSumsPlain(out, sums, n, divisor);
}

// out[i] = (a[i] x wa + b[i] x wb) / divisor (32-bit, truncated, low 8 bits).
inline void Blend(CpuPath path, uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                  uint32_t divisor, uint32_t wa, uint32_t wb) {
#if VIVI_RESCALE_X86
    if (SplitMixFits(divisor, wa, wb)) {
        if (path == CpuPath::kAvx2) return BlendSplitAvx2(out, a, b, n, divisor, wa, wb);
        if (path == CpuPath::kSse2) return BlendSplitSse2(out, a, b, n, divisor, wa, wb);
    }
    // Weights below 2^15 keep the 16-bit multiply-add signed-safe and every sum below 2^24.
    if (divisor < 65536 && wa < 32768 && wb < 32768) {
        if (path == CpuPath::kAvx2) return BlendAvx2(out, a, b, n, divisor, wa, wb);
        if (path == CpuPath::kSse2) return BlendSse2(out, a, b, n, divisor, wa, wb);
    }
#else
    (void)path;
#endif
    BlendPlain(out, a, b, n, divisor, wa, wb);
}

// acc[i] += src[i] x weight (32-bit, wrapping).
inline void Accumulate(CpuPath path, uint32_t* acc, const uint8_t* src, size_t n, uint32_t weight) {
#if VIVI_RESCALE_X86
    if (path == CpuPath::kAvx2) return AccumulateAvx2(acc, src, n, weight);
    if (path == CpuPath::kSse2 && weight < 32768) return AccumulateSse2(acc, src, n, weight);
#else
    (void)path;
#endif
    AccumulatePlain(acc, src, n, weight);
}

// A row of one or three channels enlarged by the tables (see EnlargeGrayRowAvx2 and
// EnlargeBgrRowAvx2). Returns false, writing nothing, where there is no vector form for the path,
// the channels or the width: the caller then walks the row itself.
inline bool EnlargeRow(CpuPath path, int channels, uint8_t* out, const uint8_t* in, uint32_t ws,
                       uint32_t wd, const int32_t* step, const int32_t* first,
                       const int32_t* second) {
#if VIVI_RESCALE_X86
    if (path == CpuPath::kAvx2 && wd < 65536) {
        if (channels == 1) {
            EnlargeGrayRowAvx2(out, in, ws, wd, step, first, second);
            return true;
        }
        if (channels == 3) {
            EnlargeBgrRowAvx2(out, in, ws, wd, step, first, second);
            return true;
        }
    }
#else
    (void)path, (void)channels, (void)out, (void)in, (void)ws, (void)wd;
    (void)step, (void)first, (void)second;
#endif
    return false;
}

// A row enlarged by a plan (see EnlargePlan). Returns false, writing nothing, where the path
// has no vector form for it: the caller then resamples the row itself.
inline bool EnlargePlanned(CpuPath path, uint8_t* out, const uint8_t* in, const EnlargePlan& plan) {
#if VIVI_RESCALE_X86
    if (path == CpuPath::kAvx2) {
        EnlargePlannedAvx2(out, in, plan);
        return true;
    }
#else
    (void)path, (void)out, (void)in, (void)plan;
#endif
    return false;
}

// A row of wd pixels of one or three bytes shrunk by the whole factor f (each output the sum
// of f bytes over f, truncated). Returns false, writing nothing, where there is no vector form
// for the path, the channels or the factor.
inline bool ShrinkWholeFactor(CpuPath path, int channels, uint8_t* out, const uint8_t* in,
                              uint32_t wd, uint32_t f) {
#if VIVI_RESCALE_X86
    if (path != CpuPath::kAvx2 || (channels != 1 && channels != 3)) return false;
    const bool gray = channels == 1;
    switch (f) {
        case 2:
            gray ? ShrinkWholeFactorAvx2<1, 2>(out, in, wd)
                 : ShrinkWholeFactorAvx2<3, 2>(out, in, wd);
            return true;
        case 3:
            gray ? ShrinkWholeFactorAvx2<1, 3>(out, in, wd)
                 : ShrinkWholeFactorAvx2<3, 3>(out, in, wd);
            return true;
        case 4:
            gray ? ShrinkWholeFactorAvx2<1, 4>(out, in, wd)
                 : ShrinkWholeFactorAvx2<3, 4>(out, in, wd);
            return true;
        default:
            return false;
    }
#else
    (void)path, (void)channels, (void)out, (void)in, (void)wd, (void)f;
    return false;
#endif
}

}  // namespace vivi_rescale

#endif  // VIVI_COMMON_EXACT_DIVISION_KERNELS_H
