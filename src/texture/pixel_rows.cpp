// R, G, B to B, G, R, X and copies with the top byte cleared: a plain loop each and an AVX2 loop for the AVX2 path. The vector
// loops move the same bytes as the plain ones; a plain loop finishes what they leave.
#include "texture/pixel_rows.h"

#include <cstring>

#include "texture/codecs/cpu_features.h"
#include "texture/codecs/simd_path.h"

#if defined(QV_TEXTURE_AVX2)
#include <immintrin.h>
#endif

namespace qv::texture {
namespace {

constexpr size_t RGB_BYTES = 3;
constexpr size_t WORD_BYTES = 4;
constexpr uint32_t LOW_THREE_BYTES = 0x00FFFFFFu;
constexpr uint64_t LOW_THREE_BYTES_TWICE = 0x00FFFFFF00FFFFFFull;
constexpr int TOP_BYTE_SHIFT = 24;

#if defined(QV_TEXTURE_AVX2)
constexpr size_t AVX2_PIXELS = 8;
// Each 128-bit half reads 16 bytes for its 4 pixels' 12, so a step over pixels i .. i + 7 reads up to byte
// 3i + 28: the loop stops while 10 pixels (30 bytes) remain.
constexpr size_t AVX2_RGB_PIXELS_READ = 10;

// Eight pixels a step: two overlapping 16-byte loads, one byte shuffle per half, the X byte or-ed in.
QV_TARGET_AVX2 size_t rgb_to_bgrx_avx2(const uint8_t* rgb, uint8_t* out, size_t count, uint8_t x)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(x) << TOP_BYTE_SHIFT));
    size_t i = 0;
    for (; i + AVX2_RGB_PIXELS_READ <= count; i += AVX2_PIXELS) {
        const uint8_t* s = rgb + RGB_BYTES * i;
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 4 * RGB_BYTES),
                                              reinterpret_cast<const __m128i*>(s));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + WORD_BYTES * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, order), top));
    }
    return i;
}

QV_TARGET_AVX2 size_t copy_clearing_top_bytes_avx2(const uint8_t* words, uint8_t* out, size_t count)
{
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(LOW_THREE_BYTES));
    size_t i = 0;
    for (; i + AVX2_PIXELS <= count; i += AVX2_PIXELS) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + WORD_BYTES * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + WORD_BYTES * i), _mm256_and_si256(v, keep));
    }
    return i;
}
#endif

void rgb_to_bgrx_plain(const uint8_t* rgb, uint8_t* out, size_t count, uint8_t x)
{
    const uint32_t top = static_cast<uint32_t>(x) << TOP_BYTE_SHIFT;
    size_t i = 0;
    // A word read at a pixel holds R, G, B and the next pixel's R; byte-swapped and shifted down a byte it is
    // B, G, R, 0. The last pixel has no next one, so it is read byte by byte.
    for (; i + 1 < count; ++i) {
        uint32_t word;
        std::memcpy(&word, rgb + RGB_BYTES * i, sizeof word);
        word = (__builtin_bswap32(word) >> 8) | top;
        std::memcpy(out + WORD_BYTES * i, &word, sizeof word);
    }
    for (; i < count; ++i) {
        const uint8_t* s = rgb + RGB_BYTES * i;
        const uint32_t word = top | (static_cast<uint32_t>(s[0]) << 16) | (static_cast<uint32_t>(s[1]) << 8) | s[2];
        std::memcpy(out + WORD_BYTES * i, &word, sizeof word);
    }
}

void copy_clearing_top_bytes_plain(const uint8_t* words, uint8_t* out, size_t count)
{
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        uint64_t pair;
        std::memcpy(&pair, words + WORD_BYTES * i, sizeof pair);
        pair &= LOW_THREE_BYTES_TWICE;
        std::memcpy(out + WORD_BYTES * i, &pair, sizeof pair);
    }
    if (i < count) {
        uint32_t word;
        std::memcpy(&word, words + WORD_BYTES * i, sizeof word);
        word &= LOW_THREE_BYTES;
        std::memcpy(out + WORD_BYTES * i, &word, sizeof word);
    }
}

// The AVX2 loops run on the AVX2 path; SSE2 has no byte shuffle, so that path runs the plain loops.
bool avx2_path()
{
#if defined(QV_TEXTURE_AVX2)
    return simd_path() >= SIMD_AVX2;
#else
    return false;
#endif
}

}  // namespace

void rgb_to_bgrx(const uint8_t* rgb, uint8_t* out, size_t count, uint8_t x)
{
    size_t done = 0;
#if defined(QV_TEXTURE_AVX2)
    if (avx2_path()) done = rgb_to_bgrx_avx2(rgb, out, count, x);
#endif
    rgb_to_bgrx_plain(rgb + RGB_BYTES * done, out + WORD_BYTES * done, count - done, x);
}

void copy_clearing_top_bytes(const uint8_t* words, uint8_t* out, size_t count)
{
    size_t done = 0;
#if defined(QV_TEXTURE_AVX2)
    if (avx2_path()) done = copy_clearing_top_bytes_avx2(words, out, count);
#endif
    copy_clearing_top_bytes_plain(words + WORD_BYTES * done, out + WORD_BYTES * done, count - done);
}

}  // namespace qv::texture
