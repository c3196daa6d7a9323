#include "foundation/V210VectorPacking.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANE_V210_AVX2 1
#endif

namespace KTMFPixelPacking {

#ifdef ORVANE_V210_AVX2
namespace {

// A 'v210' group holds six pixels in four words of three 10-bit fields (bits 0, 10 and 20):
//   word 0: Cb0 Y0 Cr0   word 1: Y1 Cb1 Y2   word 2: Cr1 Y3 Cb2   word 3: Y4 Cr2 Y5
// Each 128-bit lane packs one group. Shuffles place the first two fields of each word as a pair of
// 16-bit values, which one multiply-add joins (first + second x 1024); the third field goes to the
// word's upper half and is shifted up by 4 more bits. Z marks a zeroed byte.
constexpr char Z = char(0x80);

__attribute__((target("avx2"))) int packGroupsAvx2(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr,
                                                   int width, uint8_t* out)
{
    const int chromaWidth = (width + 1) / 2;
    // Luma lane: Y0..Y7 of the group. Chroma lane: Cb0..Cb3 then Cr0..Cr3 of the group.
    const __m256i firstTwoFromLuma = _mm256_setr_epi8(Z, Z, 0, 1, 2, 3, Z, Z, Z, Z, 6, 7, 8, 9, Z, Z, //
                                                      Z, Z, 0, 1, 2, 3, Z, Z, Z, Z, 6, 7, 8, 9, Z, Z);
    const __m256i firstTwoFromChroma = _mm256_setr_epi8(0, 1, Z, Z, Z, Z, 2, 3, 10, 11, Z, Z, Z, Z, 12, 13, //
                                                        0, 1, Z, Z, Z, Z, 2, 3, 10, 11, Z, Z, Z, Z, 12, 13);
    const __m256i thirdFromLuma = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z, 10, 11, //
                                                   Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, Z, Z, 10, 11);
    const __m256i thirdFromChroma = _mm256_setr_epi8(Z, Z, 8, 9, Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z, //
                                                     Z, Z, 8, 9, Z, Z, Z, Z, Z, Z, 4, 5, Z, Z, Z, Z);
    const __m256i joinFirstTwo = _mm256_set1_epi32(1 | 1024 << 16);
    const __m256i maximum = _mm256_set1_epi16(1023);

    int group = 0;
    // Two groups a step: luma reads 14 samples from x, chroma 4 from c + 3.
    for (int x = 0, c = 0; x + 14 <= width && c + 7 <= chromaWidth; x += 12, c += 6, group += 2, out += 32) {
        const __m256i y = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x + 6)), 1);
        const __m128i chroma0 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + c)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + c)));
        const __m128i chroma1 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + c + 3)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + c + 3)));
        const __m256i clippedLuma = _mm256_min_epu16(y, maximum);
        const __m256i clippedChroma =
            _mm256_min_epu16(_mm256_inserti128_si256(_mm256_castsi128_si256(chroma0), chroma1, 1), maximum);
        const __m256i firstTwo = _mm256_or_si256(_mm256_shuffle_epi8(clippedLuma, firstTwoFromLuma),
                                                 _mm256_shuffle_epi8(clippedChroma, firstTwoFromChroma));
        const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(clippedLuma, thirdFromLuma),
                                              _mm256_shuffle_epi8(clippedChroma, thirdFromChroma));
        const __m256i words =
            _mm256_or_si256(_mm256_madd_epi16(firstTwo, joinFirstTwo), _mm256_slli_epi32(third, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
    }
    return group;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace
#endif

int packV210GroupsVector(const uint16_t* luma, const uint16_t* cb, const uint16_t* cr, int width, uint8_t* out)
{
#ifdef ORVANE_V210_AVX2
    if (haveAvx2())
        return packGroupsAvx2(luma, cb, cr, width, out);
#else
    (void)luma, (void)cb, (void)cr, (void)width, (void)out;
#endif
    return 0;
}

} // namespace KTMFPixelPacking
