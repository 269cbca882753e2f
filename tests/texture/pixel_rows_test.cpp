// The readers' byte repacks (R, G, B into B, G, R, X; words copied with their top bytes cleared) on every vector
// path, for every length around the vector steps, against the rule written out here, guard bytes untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "case_name.h"
#include "texture/codecs/simd_path.h"
#include "texture/pixel_rows.h"

namespace {

using qv::texture::SimdPath;

constexpr size_t LONGEST = 70;  // several 8-pixel vector steps and every tail length
constexpr size_t GUARD = 16;
constexpr uint8_t SENTINEL = 0xA5;

// Bytes that differ from pixel to pixel and channel to channel.
uint8_t sample(size_t i) { return static_cast<uint8_t>(i * 37 + (i >> 3) * 11 + 5); }

class PixelRows : public ::testing::TestWithParam<SimdPath> {
protected:
    void SetUp() override
    {
        qv::texture::set_simd_path(GetParam());
        if (qv::texture::simd_path() != GetParam())
            GTEST_SKIP() << "this processor has no " << qv::texture::simd_path_name(GetParam());
    }
    void TearDown() override { qv::texture::reset_simd_path(); }
};

TEST_P(PixelRows, RgbBecomesBgrxWithTheGivenXByte)
{
    for (uint8_t x : {uint8_t{0}, uint8_t{0xFF}}) {
        for (size_t count = 0; count <= LONGEST; ++count) {
            // Exactly 3 x count bytes, so that a read past them is caught by the sanitizer build.
            std::vector<uint8_t> rgb(3 * count);
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = sample(i);
            std::vector<uint8_t> out(4 * count + GUARD, SENTINEL);
            qv::texture::rgb_to_bgrx(rgb.data(), out.data(), count, x);
            for (size_t p = 0; p < count; ++p) {
                ASSERT_EQ(out[4 * p + 0], rgb[3 * p + 2]) << count << " " << p;
                ASSERT_EQ(out[4 * p + 1], rgb[3 * p + 1]) << count << " " << p;
                ASSERT_EQ(out[4 * p + 2], rgb[3 * p + 0]) << count << " " << p;
                ASSERT_EQ(out[4 * p + 3], x) << count << " " << p;
            }
            for (size_t g = 4 * count; g < out.size(); ++g) ASSERT_EQ(out[g], SENTINEL) << count;
        }
    }
}

TEST_P(PixelRows, WordsCopyWithTheirTopBytesCleared)
{
    for (size_t count = 0; count <= LONGEST; ++count) {
        std::vector<uint8_t> words(4 * count);
        for (size_t i = 0; i < words.size(); ++i) words[i] = sample(i) | 0x80;  // no top byte is 0 before
        std::vector<uint8_t> out(4 * count + GUARD, SENTINEL);
        qv::texture::copy_clearing_top_bytes(words.data(), out.data(), count);
        for (size_t i = 0; i < 4 * count; ++i) ASSERT_EQ(out[i], i % 4 == 3 ? 0 : words[i]) << count << " " << i;
        for (size_t g = 4 * count; g < out.size(); ++g) ASSERT_EQ(out[g], SENTINEL) << count;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PixelRows,
                         ::testing::Values(qv::texture::SIMD_OFF, qv::texture::SIMD_SSE2, qv::texture::SIMD_AVX2),
                         [](const ::testing::TestParamInfo<SimdPath>& info) {
                             return qv::test::case_name(qv::texture::simd_path_name(info.param));
                         });

}  // namespace
