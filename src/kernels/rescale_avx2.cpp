// The AVX2 forms of the resampling kernels: eight 32-bit elements a vector (sixteen 16-bit ones in
// the split blend and the planned enlargement), giving the plain kernels' bytes (the division
// argument is at the top of rescale_internal.h, the split form's at kSplitLargestDivisor). Rows
// outside what a form takes go to the plain kernel.
#include "common/simd.h"

#if VIVI_X86

#include "kernels/rescale_internal.h"
#include "kernels/rescale_kernels.h"

namespace vivi_kernels {
namespace {

struct Avx2Divisor {
    __m256 reciprocal, divisor;
    __m256i bound;  // 255 x d
};

VIVI_TARGET_AVX2_INLINE Avx2Divisor MakeAvx2Divisor(uint32_t d) {
    return {_mm256_set1_ps(detail::RoundedUpReciprocal(d)), _mm256_set1_ps(static_cast<float>(d)),
            _mm256_set1_epi32(static_cast<int>(255u * d))};
}

// floor(s / d) for eight sums. Checked: *over gathers the elements whose sum is above 255 x d;
// unchecked, the caller knows that none is.
template <bool Checked = true>
VIVI_TARGET_AVX2_INLINE __m256i Avx2Quotients(__m256i s, const Avx2Divisor& d, __m256i* over) {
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
VIVI_TARGET_AVX2_INLINE void Avx2StoreInterleaved(uint8_t* out, __m256i q0, __m256i q1) {
    const __m256i words = _mm256_packs_epi32(q0, q1);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Sixteen values of 0..255 in order as bytes: q0 holds elements 0-7, q1 8-15. Packing works
// within 128-bit halves; the 64-bit reorder puts 0-15 back in order.
VIVI_TARGET_AVX2_INLINE __m128i Avx2InOrderBytes(__m256i q0, __m256i q1) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

VIVI_TARGET_AVX2 void DivideSumsAvx2(uint8_t* out, const uint32_t* sums, size_t n,
                                     uint32_t divisor) {
    const Avx2Divisor d = MakeAvx2Divisor(divisor);
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m256i over = _mm256_setzero_si256();
        const __m256i q0 =
            Avx2Quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), d, &over);
        const __m256i q1 = Avx2Quotients(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 8)), d, &over);
        if (!_mm256_testz_si256(over, over)) {
            detail::DivideDirect(out + i, sums + i, 16, divisor);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Avx2InOrderBytes(q0, q1));
    }
    detail::DivideDirect(out + i, sums + i, n - i, divisor);
}

// Checked: weights of any sum; unchecked: wa + wb <= divisor, so no sum exceeds 255 x divisor.
template <bool Checked>
VIVI_TARGET_AVX2 void BlendAvx2Rows(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                                    uint32_t divisor, uint32_t wa, uint32_t wb) {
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
            detail::BlendDirect(out + i, a + i, b + i, 16, divisor, wa, wb);
            continue;
        }
        Avx2StoreInterleaved(out + i, q0, q1);
    }
    detail::BlendDirect(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

VIVI_TARGET_AVX2 void BlendAvx2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                                uint32_t divisor, uint32_t wa, uint32_t wb) {
    if (static_cast<uint64_t>(wa) + wb <= divisor) {
        BlendAvx2Rows<false>(out, a, b, n, divisor, wa, wb);
    } else {
        BlendAvx2Rows<true>(out, a, b, n, divisor, wa, wb);
    }
}

// floor(x w / d) for sixteen elements x in -255..255 (see kSplitLargestDivisor).
VIVI_TARGET_AVX2_INLINE __m256i Avx2SplitQuotients(__m256i x, __m256i w, __m256i m, __m256i d,
                                                   __m256i dLess1) {
    __m256i q = _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), m);
    const __m256i r = _mm256_sub_epi16(_mm256_mullo_epi16(x, w), _mm256_mullo_epi16(q, d));
    q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(r, dLess1));
    return _mm256_add_epi16(q, _mm256_cmpgt_epi16(_mm256_setzero_si256(), r));
}

// Sixteen 16-bit values of 0..255 as bytes in order.
VIVI_TARGET_AVX2_INLINE __m128i Avx2WordsToBytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Blend with wa + wb = divisor <= kSplitLargestDivisor, sixteen bytes at a time.
VIVI_TARGET_AVX2 void BlendSplitAvx2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n,
                                     uint32_t divisor, uint32_t wa, uint32_t wb) {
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
    detail::BlendDirect(out + i, a + i, b + i, n - i, divisor, wa, wb);
}

VIVI_TARGET_AVX2 void AccumulateAvx2(uint32_t* acc, const uint8_t* src, size_t n, uint32_t weight) {
    const __m256i w = _mm256_set1_epi32(static_cast<int>(weight));
    size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i v =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        __m256i* p = reinterpret_cast<__m256i*>(acc + i);
        // The low 32 bits of each product: the same wrap as the plain form.
        _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_mullo_epi32(v, w)));
    }
    detail::AccumulateDirect(acc + i, src + i, n - i, weight);
}

// One gray row enlarged by the enlarging tables (the reading rule: the pair (A, B) starts at
// pixels 0 and 1, each output is (first x A + second x B) / wd, a nonzero step moves the pair
// on, B stopping at the last pixel). After m moves A is pixel min(m, last) and B pixel
// min(m + 1, last). Sixteen outputs at a time whose pairs lie inside the row without reaching
// the last pixel's cap: their A and B bytes are picked from two 16-byte windows by shuffles, and
// the 32-bit sums come from one 16-bit multiply-add per element, so weights must be below 2^15
// (checked per group). Everything else goes one output at a time by the plain rule. wd must be
// below 65536.
VIVI_TARGET_AVX2 void EnlargeGrayRowAvx2(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd,
                                         const int32_t* step, const int32_t* first,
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
        // Each element's moves before it: an exclusive prefix sum of (step != 0) over 16 bytes.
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
        // Elements of (A, B) and (first, second) as 16-bit pairs.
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
VIVI_TARGET_AVX2 void EnlargePlannedAvx2(uint8_t* out, const uint8_t* in, const EnlargePlan& plan) {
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
VIVI_TARGET_AVX2_INLINE __m256i SpreadPixelWords(const uint8_t* p) {
    const __m128i spread =
        _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i low =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
    const __m128i high =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), spread);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The same for rows of blue, green, red pixels, eight output pixels (24 bytes) at a time whose
// pairs lie inside the row short of the last pixel's cap. Each element's moves come from a prefix
// sum of (step != 0); the nine pixels the group can reach are spread to one 32-bit word each,
// and every output byte takes its pixel's word by a permutation of 32-bit elements and its channel
// by a shift, to be mixed with the pixel's weights as in the gray form.
VIVI_TARGET_AVX2 void EnlargeBgrRowAvx2(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd,
                                        const int32_t* step, const int32_t* first,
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
    // the pixel of each element and the shift that brings its channel to the low byte.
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
            // Each output byte's source pixel within the window, then its A and B words.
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

// The shuffles of ShrinkWholeFactorAvx2, made at compile time: picks[i][v] has output byte e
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
// F 16-byte loads by shuffles and added in 16-bit elements, and the sum s <= 255 F is divided by a
// 16-bit multiply: with M = ceil(2^16 / F), floor(s M / 2^16) = floor(s / F) whenever
// s (M F - 2^16) < 2^16, which holds as M F - 2^16 < F and s < 2^16 / F. A group runs only while
// 16 bytes remain to be read and written (the colour group's 16th byte is a spare). Two groups
// go together in the two halves of 256-bit registers while a second group fits after the first.
template <int C, int F>
VIVI_TARGET_AVX2 void ShrinkWholeFactorAvx2(uint8_t* out, const uint8_t* in, uint32_t wd) {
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
// ---- the table's entries: the arguments each form takes, the plain kernel otherwise ----------

void Divide(uint8_t* out, const uint32_t* sums, size_t n, uint32_t divisor) {
    if (divisor < 65536) return DivideSumsAvx2(out, sums, n, divisor);
    DivideRowToBytes(out, sums, n, divisor);
}

void Blend(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, uint32_t divisor,
           uint32_t wa, uint32_t wb) {
    if (SplitMixFits(divisor, wa, wb)) return BlendSplitAvx2(out, a, b, n, divisor, wa, wb);
    // Weights below 2^15 keep the 16-bit multiply-add signed-safe and every sum below 2^24.
    if (divisor < 65536 && wa < 32768 && wb < 32768)
        return BlendAvx2(out, a, b, n, divisor, wa, wb);
    BlendRows(out, a, b, n, divisor, wa, wb);
}

void EnlargeGray(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                 const int32_t* first, const int32_t* second) {
    if (wd < 65536) return EnlargeGrayRowAvx2(out, in, ws, wd, step, first, second);
    EnlargeGrayRow(out, in, ws, wd, step, first, second);
}

void EnlargeBgr(uint8_t* out, const uint8_t* in, uint32_t ws, uint32_t wd, const int32_t* step,
                const int32_t* first, const int32_t* second) {
    if (wd < 65536) return EnlargeBgrRowAvx2(out, in, ws, wd, step, first, second);
    EnlargeBgrRow(out, in, ws, wd, step, first, second);
}

template <int C>
void ShrinkWholeOf(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f) {
    switch (f) {
        case 2:
            return ShrinkWholeFactorAvx2<C, 2>(out, in, wd);
        case 3:
            return ShrinkWholeFactorAvx2<C, 3>(out, in, wd);
        case 4:
            return ShrinkWholeFactorAvx2<C, 4>(out, in, wd);
        default:
            return detail::ShrinkBySumsOf<Divide, C>(out, in, wd, f);
    }
}

void ShrinkWhole(uint8_t* out, const uint8_t* in, uint32_t wd, uint32_t f, uint32_t channels) {
    if (channels == 1) return ShrinkWholeOf<1>(out, in, wd, f);
    if (channels == 3) return ShrinkWholeOf<3>(out, in, wd, f);
    detail::ShrinkBySumsAny<Divide>(out, in, wd, f, channels);
}

// clang-format off
constexpr RescaleKernels kAvx2 = {
    AccumulateAvx2,
    Divide,
    Blend,
    EnlargeGray,
    EnlargeBgr,
    ShrinkWhole,
    EnlargePlannedAvx2,
    true,
};
// clang-format on

}  // namespace

const RescaleKernels* Avx2RescaleKernels() {
    return &kAvx2;
}

}  // namespace vivi_kernels

#else

#include "kernels/rescale_kernels.h"

const vivi_kernels::RescaleKernels* vivi_kernels::Avx2RescaleKernels() {
    return nullptr;
}

#endif  // VIVI_X86
