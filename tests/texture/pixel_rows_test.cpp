// The readers' byte repacks: R, G, B samples into B, G, R, X words and top bytes cleared, for every length
// around the vector steps, each against the rule written out here, with guard bytes past the end untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "texture/pixel_rows.h"

namespace {

using qv::texture::clear_top_bytes;
using qv::texture::clear_top_bytes_plain;
using qv::texture::rgb_to_bgrx;
using qv::texture::rgb_to_bgrx_plain;

constexpr size_t LONGEST = 70;  // several 8-pixel vector steps and every tail length
constexpr size_t GUARD = 16;
constexpr uint8_t SENTINEL = 0xA5;

// Bytes that differ from pixel to pixel and channel to channel.
uint8_t sample(size_t i) { return static_cast<uint8_t>(i * 37 + (i >> 3) * 11 + 5); }

using RgbRepack = void (*)(const uint8_t*, uint8_t*, size_t, uint8_t);
using TopClear = void (*)(uint8_t*, size_t);

TEST(PixelRows, RgbBecomesBgrxWithTheGivenXByte)
{
    for (RgbRepack repack : {rgb_to_bgrx, rgb_to_bgrx_plain}) {
        for (uint8_t x : {uint8_t{0}, uint8_t{0xFF}}) {
            for (size_t count = 0; count <= LONGEST; ++count) {
                // Exactly 3 x count bytes, so that a read past them is caught by the sanitizer build.
                std::vector<uint8_t> rgb(3 * count);
                for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = sample(i);
                std::vector<uint8_t> out(4 * count + GUARD, SENTINEL);
                repack(rgb.data(), out.data(), count, x);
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
}

TEST(PixelRows, TopBytesClearAndTheRestStays)
{
    for (TopClear clear : {clear_top_bytes, clear_top_bytes_plain}) {
        for (size_t count = 0; count <= LONGEST; ++count) {
            std::vector<uint8_t> words(4 * count + GUARD, SENTINEL);
            for (size_t i = 0; i < 4 * count; ++i) words[i] = sample(i) | 0x80;  // no top byte is 0 before
            const std::vector<uint8_t> before = words;
            clear(words.data(), count);
            for (size_t i = 0; i < 4 * count; ++i) ASSERT_EQ(words[i], i % 4 == 3 ? 0 : before[i]) << count << " " << i;
            for (size_t g = 4 * count; g < words.size(); ++g) ASSERT_EQ(words[g], SENTINEL) << count;
        }
    }
}

}  // namespace
