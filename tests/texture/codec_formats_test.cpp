// The per-format codecs on plain memory: stored bits for known floats (worked out by hand from the
// quantisation rule), decoded floats for known bits, dither, colour key, the YUV and DXT particulars.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/codecs/dxt_encode.h"
#include "texture/codecs/pixel_codec.h"

namespace {

// Describes caller-owned memory as a box that covers the whole surface with a single slice. Codecs
// read and write this buffer directly, so it must outlive the codec. Slice pitch, palette, dither
// and colour key are left as PixelBox sets them, and tests that need one assign it before calling
// make_pixel_codec.
PixelBox memory_box(void* pixels, D3DFORMAT format, UINT pitch, UINT width, UINT height)
{
    PixelBox box;
    box.pixels = pixels;
    box.format = format;
    box.row_pitch = pitch;
    box.width = width;
    box.height = height;
    box.box = PixelRegion{0, 0, width, height, 0, 1};
    return box;
}

// One pixel to encode and the bits expected from it. The pixel fills the low bytes of stored, so a
// 3-byte format uses only its low 24 bits.
struct EncodeCase {
    D3DFORMAT format;
    UINT bytes;
    float rgba[4];
    uint32_t stored;
};

// Each stored value is q(v, M) = trunc(v x M + 0.5) per field, held inside the field.
const EncodeCase ENCODE_CASES[] = {
    {D3DFMT_A8R8G8B8, 4, {0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699},
    {D3DFMT_X8R8G8B8, 4, {0.2f, 0.4f, 0.6f, 0.8f}, 0x00336699},
    {D3DFMT_R8G8B8, 3, {0.2f, 0.4f, 0.6f, 0.8f}, 0x336699},
    {D3DFMT_R5G6B5, 2, {1.0f, 0.5f, 0.25f, 1.0f}, 0xFC08},
    {D3DFMT_X1R5G5B5, 2, {1.0f, 0.5f, 0.25f, 1.0f}, 0x7E08},
    {D3DFMT_A1R5G5B5, 2, {1.0f, 0.5f, 0.25f, 0.5f}, 0xFE08},
    {D3DFMT_A1R5G5B5, 2, {1.0f, 0.5f, 0.25f, 0.49f}, 0x7E08},
    {D3DFMT_A4R4G4B4, 2, {1.0f, 0.5f, 0.25f, 0.75f}, 0xBF84},
    {D3DFMT_X4R4G4B4, 2, {1.0f, 0.5f, 0.25f, 0.75f}, 0x0F84},
    {D3DFMT_R3G3B2, 1, {1.0f, 0.5f, 0.5f, 1.0f}, 0xF2},
    {D3DFMT_A8R3G3B2, 2, {1.0f, 0.5f, 0.5f, 0.8f}, 0xCCF2},
    {D3DFMT_A8, 1, {0.1f, 0.2f, 0.3f, 0.8f}, 0xCC},
    {D3DFMT_L8, 1, {0.0f, 1.0f, 0.0f, 1.0f}, 182},  // 0.7154 x 255 + 0.5
    {D3DFMT_A8L8, 2, {0.0f, 1.0f, 0.0f, 0.8f}, 0xCCB6},
    {D3DFMT_A4L4, 1, {0.0f, 1.0f, 0.0f, 0.8f}, 0xCB},
    {D3DFMT_V8U8, 2, {0.5f, -0.5f, 0.0f, 1.0f}, 0xC140},
    {D3DFMT_V8U8, 2, {1.0f, -1.0f, 0.0f, 1.0f}, 0x817F},  // +128 held at 127; -127.5 truncates to -127
    {D3DFMT_L6V5U5, 2, {0.5f, -0.5f, 0.0f, 1.0f}, 0xFF28},
    {D3DFMT_X8L8V8U8, 4, {0.25f, 0.5f, 0.0f, 0.2f}, 0x00334020},
    {D3DFMT_Q8W8V8U8, 4, {0.25f, 0.5f, -0.25f, 1.0f}, 0x7FE14020},
    {D3DFMT_V16U16, 4, {0.5f, -0.25f, 0.0f, 1.0f}, 0xE0014000},
    {D3DFMT_W11V11U10, 4, {0.5f, 0.5f, -0.5f, 1.0f}, 0xC0280100},
};

TEST(CodecEncode, StoredBitsFollowTheQuantisationRule)
{
    for (const EncodeCase& c : ENCODE_CASES) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " expecting 0x" << std::hex << c.stored);
        // Eight bytes leave room after the widest pixel in the table, 4 bytes, so the guard byte
        // at memory[c.bytes] is inside the array for each case.
        uint8_t memory[8];
        std::memset(memory, 0xEE, sizeof memory);
        std::unique_ptr<PixelCodec> codec = make_pixel_codec(memory_box(memory, c.format, 8, 1, 1));
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->encode_row(0, 0, c.rgba), S_OK);
        // Starting from zero keeps the upper bytes clear when the pixel is narrower than 4 bytes.
        // The copy relies on little-endian order to match the hexadecimal constants.
        uint32_t stored = 0;
        std::memcpy(&stored, memory, c.bytes);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(memory[c.bytes], 0xEE);  // nothing written past the pixel
    }
}

// Stored bits and the floats they must decode to. Most expectations are written as level x (1 /
// max) instead of a rounded decimal, because they are compared exactly and have to go through the
// same single-precision product.
struct DecodeCase {
    D3DFORMAT format;
    uint32_t stored;
    float rgba[4];
};

const DecodeCase DECODE_CASES[] = {
    {D3DFMT_A8R8G8B8, 0x80FF4000, {255 * (1.0f / 255), 64 * (1.0f / 255), 0.0f, 128 * (1.0f / 255)}},
    {D3DFMT_X8R8G8B8, 0x12FF4000, {1.0f, 64 * (1.0f / 255), 0.0f, 1.0f}},
    {D3DFMT_R8G8B8, 0x0A141E, {10 * (1.0f / 255), 20 * (1.0f / 255), 30 * (1.0f / 255), 1.0f}},
    {D3DFMT_R5G6B5, 0xFC08, {31 * (1.0f / 31), 32 * (1.0f / 63), 8 * (1.0f / 31), 1.0f}},
    {D3DFMT_X1R5G5B5, 0xFE08, {31 * (1.0f / 31), 16 * (1.0f / 31), 8 * (1.0f / 31), 1.0f}},
    {D3DFMT_A1R5G5B5, 0x7E08, {1.0f, 16 * (1.0f / 31), 8 * (1.0f / 31), 0.0f}},
    {D3DFMT_A4R4G4B4, 0xBF84, {1.0f, 8 * (1.0f / 15), 4 * (1.0f / 15), 11 * (1.0f / 15)}},
    {D3DFMT_X4R4G4B4, 0xBF84, {1.0f, 8 * (1.0f / 15), 4 * (1.0f / 15), 1.0f}},
    {D3DFMT_R3G3B2, 0xF2, {1.0f, 4 * (1.0f / 7), 2 * (1.0f / 3), 1.0f}},
    {D3DFMT_A8R3G3B2, 0xCCF2, {1.0f, 4 * (1.0f / 7), 2 * (1.0f / 3), 204 * (1.0f / 255)}},
    {D3DFMT_A8, 0x33, {1.0f, 1.0f, 1.0f, 51 * (1.0f / 255)}},
    {D3DFMT_L8, 0xB6, {182 * (1.0f / 255), 182 * (1.0f / 255), 182 * (1.0f / 255), 1.0f}},
    {D3DFMT_A8L8, 0x33B6, {182 * (1.0f / 255), 182 * (1.0f / 255), 182 * (1.0f / 255), 51 * (1.0f / 255)}},
    {D3DFMT_A4L4, 0xCB, {11 * (1.0f / 15), 11 * (1.0f / 15), 11 * (1.0f / 15), 12 * (1.0f / 15)}},
    {D3DFMT_V8U8, 0x817F, {127 / 128.0f, -127 / 128.0f, 0.0f, 1.0f}},
    {D3DFMT_V8U8, 0x8080, {-1.0f, -1.0f, 0.0f, 1.0f}},
    {D3DFMT_L6V5U5, 0xFF28, {8 / 16.0f, -7 / 16.0f, 0.0f, 63 * (1.0f / 63)}},
    {D3DFMT_X8L8V8U8, 0xAA334020, {32 / 128.0f, 64 / 128.0f, 0.0f, 51 * (1.0f / 255)}},
    {D3DFMT_Q8W8V8U8, 0x7FE14020, {32 / 128.0f, 64 / 128.0f, -31 / 128.0f, 127 / 128.0f}},
    {D3DFMT_V16U16, 0xE0014000, {16384 / 32768.0f, -8191 / 32768.0f, 0.0f, 1.0f}},
    {D3DFMT_W11V11U10, 0xC0280100, {256 / 512.0f, 512 / 1024.0f, -511 / 1024.0f, 1.0f}},
};

// Unsigned fields are scaled by 1 / max, signed ones by a power of two: in V8U8 the byte 0x80 is
// -128 / 128 = -1, and 0x81 is -127 / 128. Channels the format lacks read as 1 in the colour
// formats, while the two-component signed formats give blue 0 and alpha 1.
TEST(CodecDecode, FloatsFollowTheFieldRule)
{
    for (const DecodeCase& c : DECODE_CASES) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format);
        // The pixel sits in the low bytes of this word, which come first in little-endian memory,
        // so narrow formats can be decoded from the same variable.
        uint32_t memory = c.stored;
        std::unique_ptr<PixelCodec> codec = make_pixel_codec(memory_box(&memory, c.format, 4, 1, 1));
        ASSERT_NE(codec, nullptr);
        float out[4];
        ASSERT_EQ(codec->decode_row(0, 0, out), S_OK);
        // Four floats come out for each format, however few channels it stores. The comparison is
        // exact, so changing the scaling from a multiplication to a division could fail here.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.rgba[i]) << "channel " << i;
    }
}

// Checks how codecs are classified and that make_pixel_codec returns null for formats it does not
// handle. The caller therefore has to test the pointer before using it.
TEST(CodecDecode, KindsAndFormatsWithoutCodec)
{
    uint32_t memory = 0;
    EXPECT_EQ(make_pixel_codec(memory_box(&memory, D3DFMT_V8U8, 4, 1, 1))->kind, CODEC_KIND_SIGNED);
    EXPECT_EQ(make_pixel_codec(memory_box(&memory, D3DFMT_L8, 4, 1, 1))->kind, CODEC_KIND_COLOUR);
    // A palettised codec is created even though no palette was assigned to the box.
    auto palette = make_pixel_codec(memory_box(&memory, D3DFMT_P8, 4, 1, 1));
    EXPECT_EQ(palette->kind, CODEC_KIND_COLOUR);
    EXPECT_TRUE(palette->palettised);
    // A DXT1 block is 8 bytes for 4 x 4 pixels, hence the different pitch and size in this call.
    EXPECT_FALSE(make_pixel_codec(memory_box(&memory, D3DFMT_DXT1, 8, 4, 4))->whole_bytes);
    for (D3DFORMAT f : {D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_INDEX16, static_cast<D3DFORMAT>(12345)})
        EXPECT_EQ(make_pixel_codec(memory_box(&memory, f, 4, 1, 1)), nullptr) << f;
}

// Long rows exercise the vector paths of the 32-bit formats: every pixel must match the scalar rule.
TEST(CodecRows, WholeRowsOfA8R8G8B8MatchThePixelRule)
{
    // 37 is not a multiple of 2, 4 or 8, so a loop that works in groups of such a size has pixels
    // left over and its tail is checked too.
    constexpr UINT WIDTH = 37;
    std::vector<uint32_t> pixels(WIDTH);
    // The product is formed before the exclusive or, and x << 29 then flips bits only in the alpha
    // byte. For x = 1 this is 0x08101820 ^ 0x20000000 = 0x28101820.
    for (UINT x = 0; x < WIDTH; ++x) pixels[x] = 0x01020304u * (x * 7 + 1) ^ (x << 29);
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        SCOPED_TRACE(format);
        // The codec works on the copy, so pixels still holds the original values when the encoded
        // row is compared with them.
        std::vector<uint32_t> copy = pixels;
        auto codec = make_pixel_codec(memory_box(copy.data(), format, WIDTH * 4, WIDTH, 1));
        std::vector<float> row(WIDTH * 4);
        ASSERT_EQ(codec->decode_row(0, 0, row.data()), S_OK);
        for (UINT x = 0; x < WIDTH; ++x) {
            const uint32_t p = pixels[x];
            EXPECT_EQ(row[4 * x + 0], ((p >> 16) & 0xFF) * (1.0f / 255));
            EXPECT_EQ(row[4 * x + 1], ((p >> 8) & 0xFF) * (1.0f / 255));
            EXPECT_EQ(row[4 * x + 2], (p & 0xFF) * (1.0f / 255));
            EXPECT_EQ(row[4 * x + 3], format == D3DFMT_A8R8G8B8 ? (p >> 24) * (1.0f / 255) : 1.0f);
        }
        // Only green changes, from 0.30 to 0.66 across the row. Red, blue and alpha keep their
        // decoded floats and so must return to exactly the bytes they came from.
        for (UINT x = 0; x < WIDTH; ++x) row[4 * x + 1] = 0.3f + 0.01f * x;  // re-encode other greens
        ASSERT_EQ(codec->encode_row(0, 0, row.data()), S_OK);
        for (UINT x = 0; x < WIDTH; ++x) {
            const uint32_t want_green = static_cast<uint32_t>((0.3f + 0.01f * x) * 255.0f + 0.5f);
            // X8R8G8B8 stores 0 in its top byte, so whatever the pixel held there before must be
            // overwritten, not preserved.
            const uint32_t want_alpha = format == D3DFMT_A8R8G8B8 ? (pixels[x] >> 24) : 0;
            EXPECT_EQ(copy[x], (want_alpha << 24) | (pixels[x] & 0xFF00FF) | (want_green << 8)) << x;
        }
    }
}


// The 4 x 4 ordered-dither ranks k: the offset of a pixel is (k + 0.5) / 16.
constexpr int DITHER_RANK[4][4] = {{15, 7, 13, 5}, {3, 11, 1, 9}, {12, 4, 14, 6}, {0, 8, 2, 10}};

// The packed layouts as the formats define them: (shift, bits) of R, G, B, A; bits 0 for a missing channel.
struct PackedReference {
    // An independent description of a format's fields, from which the test computes the expected
    // bits without using the codec's own tables.
    D3DFORMAT format;
    UINT bytes;
    UINT field[4][2];
};

const PackedReference PACKED_REFERENCES[] = {
    {D3DFMT_R8G8B8, 3, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}},   {D3DFMT_R5G6B5, 2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}},
    {D3DFMT_X1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {0, 0}}}, {D3DFMT_A1R5G5B5, 2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}},
    {D3DFMT_A4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}}, {D3DFMT_X4R4G4B4, 2, {{8, 4}, {4, 4}, {0, 4}, {0, 0}}},
    {D3DFMT_R3G3B2, 1, {{5, 3}, {2, 3}, {0, 2}, {0, 0}}},    {D3DFMT_A8R3G3B2, 2, {{5, 3}, {2, 3}, {0, 2}, {8, 8}}},
    {D3DFMT_A8, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 8}}},
};

// Long dithered rows go through the vector loops: every pixel must still follow the rule of its fields.
TEST(CodecRows, PackedFormatsFollowTheRuleOverWholeRows)
{
    constexpr UINT WIDTH = 23;
    // A row other than 0 makes the test depend on the row pitch and on the choice of dither row.
    // Row 2 uses the ranks 12, 4, 14, 6.
    constexpr UINT ROW = 2;
    for (const PackedReference& ref : PACKED_REFERENCES) {
        SCOPED_TRACE(ref.format);
        std::vector<float> in(WIDTH * 4);
        // 37 and 101 share no factor and there are only 92 inputs, so no value repeats. They cover
        // the range from 0 at i = 0 to exactly 1 at i = 30, where 1110 % 101 = 100.
        for (UINT i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 101) / 100.0f;
        std::vector<uint8_t> memory(WIDTH * ref.bytes * 4, 0);
        // The pitch has no padding, so rows of the 1- and 3-byte formats start at odd addresses or
        // lengths: 23 pixels of R8G8B8 take 69 bytes.
        PixelBox box = memory_box(memory.data(), ref.format, WIDTH * ref.bytes, WIDTH, 4);
        box.dither = true;
        auto codec = make_pixel_codec(box);
        ASSERT_EQ(codec->encode_row(ROW, 0, in.data()), S_OK);
        std::vector<float> out(WIDTH * 4);
        ASSERT_EQ(codec->decode_row(ROW, 0, out.data()), S_OK);
        for (UINT x = 0; x < WIDTH; ++x) {
            uint32_t stored = 0;
            std::memcpy(&stored, &memory[(ROW * WIDTH + x) * ref.bytes], ref.bytes);
            // The dither offset takes the place of the 0.5 used for plain rounding. At row 2,
            // column 0 it is 12.5 / 16 = 0.78125. It stays below 1, so an input of 1.0 cannot
            // exceed its field: 31 + 0.96875 still truncates to 31.
            const float offset = (DITHER_RANK[ROW % 4][x % 4] + 0.5f) / 16.0f;
            uint32_t want = 0;
            for (int c = 0; c < 4; ++c) {
                const UINT shift = ref.field[c][0], bits = ref.field[c][1];
                // A missing channel must decode to 1. It adds nothing to want, so the comparison
                // below also requires unused bits of the pixel to be stored as 0.
                if (!bits) {
                    EXPECT_EQ(out[4 * x + c], 1.0f) << x;
                    continue;
                }
                const float max = static_cast<float>((1u << bits) - 1);
                const uint32_t q = static_cast<uint32_t>(in[4 * x + c] * max + offset);
                want |= q << shift;
                // The row was decoded from what was just encoded, so the expected float comes from
                // the dithered level q and not from the input value.
                EXPECT_EQ(out[4 * x + c], static_cast<float>(q) * (1.0f / max)) << x << " channel " << c;
            }
            EXPECT_EQ(stored, want) << "pixel " << x;
        }
    }
}

// Encodes a constant colour whose 5-bit level falls halfway between two steps, which makes the
// dither pattern directly visible in the stored pixels, on two slices.
TEST(CodecDither, FlatGreyInA1R5G5B5)
{
    constexpr UINT SIZE = 8;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::vector<float> row(SIZE * 4);
    for (UINT x = 0; x < SIZE; ++x) std::memcpy(&row[4 * x], grey, sizeof grey);
    for (bool dither : {false, true})
        for (UINT slice : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "dither " << dither << " slice " << slice);
            uint16_t memory[SIZE * SIZE * 2] = {};
            PixelBox box = memory_box(memory, D3DFMT_A1R5G5B5, SIZE * 2, SIZE, SIZE);
            // The slice pitch is in bytes: 8 x 8 pixels of 2 bytes are 128. Together with back = 2
            // it places the second slice right after the first in memory.
            box.slice_pitch = SIZE * SIZE * 2;
            box.box.back = 2;
            box.dither = dither;
            auto codec = make_pixel_codec(box);
            for (UINT y = 0; y < SIZE; ++y) ASSERT_EQ(codec->encode_row(y, slice, row.data()), S_OK);
            for (UINT y = 0; y < SIZE; ++y)
                for (UINT x = 0; x < SIZE; ++x) {
                    // 0.5 x 31 = 15.5: the offset lifts it to 16 exactly when (k + 0.5) / 16 >= 0.5.
                    const int k = DITHER_RANK[y % 4][(x + slice) % 4];
                    // The column is shifted by the slice number, so neighbouring slices differ.
                    // Pixel (0, 0) has rank 15 on slice 0 and gives 16, but rank 7 on slice 1,
                    // where 15.5 + 0.46875 truncates to 15. Without dither, 15.5 + 0.5 gives 16
                    // everywhere.
                    const uint16_t level = (!dither || k >= 8) ? 16 : 15;
                    // Alpha is 1.0 in a 1-bit field, and 1 plus any offset below 1 truncates to 1,
                    // so the top bit is set with or without dither.
                    const uint16_t want = 0x8000 | (level << 10) | (level << 5) | level;
                    EXPECT_EQ(memory[slice * SIZE * SIZE + y * SIZE + x], want) << x << "," << y;
                }
        }
}

TEST(CodecColourKey, OpaqueBlackBecomesTransparentBlack)
{
    // The key is compared with the pixel as if its alpha were opaque. Both 0xFF000000 and
    // 0x00000000 therefore match the key 0xFF000000, while 0xFF000001 differs in blue and does
    // not.
    const uint32_t pixels[4] = {0xFF000000, 0x00000000, 0xFF000001, 0xFFFFFFFF};  // X8: the top byte is ignored
    const struct {
        D3DCOLOR key;
        bool keyed[4];
    } cases[] = {
        {0xFF000000, {true, true, false, false}},
        {0x00000000, {false, false, false, false}},  // a key of 0 keys nothing
        {0xFFFFFFFF, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.key);
        uint32_t memory[4];
        std::memcpy(memory, pixels, sizeof memory);
        PixelBox box = memory_box(memory, D3DFMT_X8R8G8B8, 16, 4, 1);
        box.color_key = c.key;
        float row[16];
        ASSERT_EQ(make_pixel_codec(box)->decode_row(0, 0, row), S_OK);
        for (int x = 0; x < 4; ++x) {
            // A keyed pixel loses all four channels, not just its alpha. The others keep the alpha
            // of 1 that an X8 format reports.
            if (c.keyed[x]) {
                for (int i = 0; i < 4; ++i) EXPECT_EQ(row[4 * x + i], 0.0f);
            } else {
                EXPECT_EQ(row[4 * x + 3], 1.0f) << x;
            }
        }
    }
    // Signed formats apply no key.
    uint32_t memory = 0;
    PixelBox box = memory_box(&memory, D3DFMT_Q8W8V8U8, 4, 1, 1);
    box.color_key = 0x01;  // would match nothing anyway; the codec must not even enable it
    EXPECT_FALSE(make_pixel_codec(box)->color_key_enabled);
}

TEST(CodecPalette, DecodesEntriesAndEncodesTheNearest)
{
    // Entries that are not assigned below stay zero, which is transparent black. The fourth member
    // of an entry is read as alpha.
    PALETTEENTRY palette[256] = {};
    palette[1] = {255, 0, 0, 255};
    palette[2] = {0, 255, 0, 128};
    palette[3] = {0, 255, 0, 128};  // a duplicate: the first of equal distances wins
    uint8_t p8[3] = {1, 2, 0};
    PixelBox box = memory_box(p8, D3DFMT_P8, 3, 3, 1);
    box.palette = palette;
    auto codec = make_pixel_codec(box);
    float row[12];
    ASSERT_EQ(codec->decode_row(0, 0, row), S_OK);
    EXPECT_EQ(row[0], 1.0f);
    EXPECT_EQ(row[3], 1.0f);
    EXPECT_EQ(row[5], 1.0f);
    EXPECT_EQ(row[7], 128 * (1.0f / 255));
    // The nearest entry is searched over all four channels: the first pixel lands on the red
    // entry, the second on 2 and not its duplicate 3, and the last on 0, the first of many equal
    // black entries.
    const float want[12] = {0.9f, 0.1f, 0.0f, 1.0f, 0.0f, 0.8f, 0.1f, 0.5f, 0.0f, 0.0f, 0.0f, 0.1f};
    ASSERT_EQ(codec->encode_row(0, 0, want), S_OK);
    EXPECT_EQ(p8[0], 1);
    EXPECT_EQ(p8[1], 2);
    EXPECT_EQ(p8[2], 0);

    // The low byte is the index, 2, and the high byte the alpha, 0x40. Entry 2 has alpha 128, so
    // the test can tell which of the two was used.
    uint16_t a8p8 = 0x4002;
    PixelBox with_alpha = memory_box(&a8p8, D3DFMT_A8P8, 2, 1, 1);
    with_alpha.palette = palette;
    ASSERT_EQ(make_pixel_codec(with_alpha)->decode_row(0, 0, row), S_OK);
    EXPECT_EQ(row[1], 1.0f);
    EXPECT_EQ(row[3], 0x40 * (1.0f / 255));  // alpha from the high byte, not the entry

    // Without a palette, an index decodes to opaque white instead of failing.
    uint8_t no_palette = 7;
    ASSERT_EQ(make_pixel_codec(memory_box(&no_palette, D3DFMT_P8, 1, 1, 1))->decode_row(0, 0, row), S_OK);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row[i], 1.0f);
}

TEST(CodecYuv, StudioRangePairs)
{
    // Pure red: Y = 16 + 219 x 0.299 = 81.5 -> 81, U = 128 - 224 x 0.168736 = 90.2 -> 90, V = 128 + 112 = 240.
    const float red_pair[8] = {1, 0, 0, 1, 1, 0, 0, 1};
    const struct {
        D3DFORMAT format;
        uint8_t bytes[4];
    } cases[] = {{D3DFMT_YUY2, {81, 90, 81, 240}}, {D3DFMT_UYVY, {90, 81, 240, 81}}};
    // Two pixels share one U and one V in 4 bytes. YUY2 stores Y0 U Y1 V and UYVY stores U Y0 V
    // Y1, so the same numbers appear in swapped positions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        uint8_t memory[4] = {};
        auto codec = make_pixel_codec(memory_box(memory, c.format, 4, 2, 1));
        ASSERT_EQ(codec->encode_row(0, 0, red_pair), S_OK);
        EXPECT_EQ(std::memcmp(memory, c.bytes, 4), 0)
            << int(memory[0]) << " " << int(memory[1]) << " " << int(memory[2]) << " " << int(memory[3]);
        float row[8];
        ASSERT_EQ(codec->decode_row(0, 0, row), S_OK);
        // Truncating to bytes loses a little, such as 81.5 becoming 81, so the colours return only
        // approximately and need a tolerance.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(row[i], red_pair[i], 0.01f);
    }
    // Black and white at the ends of the studio range, clamped.
    uint8_t range[8] = {16, 128, 235, 128, 0, 128, 255, 128};
    auto codec = make_pixel_codec(memory_box(range, D3DFMT_YUY2, 8, 4, 1));
    float row[16];
    ASSERT_EQ(codec->decode_row(0, 0, row), S_OK);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_NEAR(row[4], 1.0f, 1e-6f);  // (235 - 16) x (1 / 219) in single precision
    EXPECT_EQ(row[8], 0.0f);
    EXPECT_EQ(row[12], 1.0f);          // above the range: clamped
}

TEST(CodecYuv, OddBoxKeepsTheOtherPixelOfItsPair)
{
    uint8_t memory[8] = {16, 128, 235, 128, 16, 128, 235, 128};  // black, white, black, white
    PixelBox box = memory_box(memory, D3DFMT_YUY2, 8, 4, 1);
    // The box holds only pixel 1, the second half of the first pair. The row passed to encode_row
    // starts at the left edge of the box, so its first pixel must go to the Y at byte 2, leaving
    // the Y of pixel 0 and the second pair as they were.
    box.box.left = 1;
    box.box.right = 2;
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(make_pixel_codec(box)->encode_row(0, 0, black), S_OK);
    EXPECT_EQ(memory[0], 16);
    EXPECT_EQ(memory[2], 16);
    EXPECT_EQ(memory[4], 16);
    EXPECT_EQ(memory[6], 235);
}

// ---- DXT --------------------------------------------------------------------------------------------------------

std::vector<float> decode_block(const uint8_t* block, D3DFORMAT format)
{
    // The block is copied because PixelBox takes a writable pointer. One block is the whole
    // surface, so its byte size is also the row pitch.
    std::vector<uint8_t> memory(block, block + dxt_block_bytes(format));
    auto codec = make_pixel_codec(memory_box(memory.data(), format, static_cast<UINT>(memory.size()), 4, 4));
    std::vector<float> pixels(64);
    // Rows are requested as pixel rows, not block rows, with 16 floats each. EXPECT is used
    // because ASSERT needs a function that returns void.
    for (UINT y = 0; y < 4; ++y) EXPECT_EQ(codec->decode_row(y, 0, pixels.data() + 16 * y), S_OK);
    return pixels;
}

// Writes the 8 colour bytes: two R5G6B5 end colours, then sixteen 2-bit indices with pixel 0 in
// the lowest bits. DXT2 to DXT5 place this after 8 bytes of alpha, hence the block + 8 in their
// tests.
void put_colour_block(uint8_t* out, uint16_t c0, uint16_t c1, uint32_t indices)
{
    std::memcpy(out, &c0, 2);
    std::memcpy(out + 2, &c1, 2);
    std::memcpy(out + 4, &indices, 4);
}

TEST(CodecDxt, ColourBlockReadings)
{
    const float b = 1.0f / 255;
    // c0 = red, c1 = blue. Four colours: 2:1 blends rounded up; three colours: the mean and transparent black.
    const struct {
        D3DFORMAT format;
        uint16_t c0, c1;
        float third[4], fourth[4];
    } cases[] = {
        {D3DFMT_DXT1, 0xF800, 0x001F, {170 * b, 0, 85 * b, 1}, {85 * b, 0, 170 * b, 1}},
        {D3DFMT_DXT1, 0x001F, 0xF800, {127 * b, 0, 127 * b, 1}, {0, 0, 0, 0}},
    };
    // The order of the end colours selects the reading. 0xF800 > 0x001F gives four colours, with
    // red (2 x 255 + 0) / 3 = 170 at index 2. Swapped, index 2 is the mean, 127.5 cut to 127, and
    // index 3 is transparent black.
    for (const auto& c : cases) {
        uint8_t block[8];
        put_colour_block(block, c.c0, c.c1, 0xFFFFAAAA);  // rows 0-1: index 2, rows 2-3: index 3
        const std::vector<float> p = decode_block(block, c.format);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p[i], c.third[i]) << "third colour channel " << i;
            // Element 32 is the first channel of pixel 8, the start of row 2, where the indices
            // change from 2 to 3.
            EXPECT_EQ(p[32 + i], c.fourth[i]) << "fourth colour channel " << i;
        }
    }
}

TEST(CodecDxt, Dxt3FourthColourIsBlackWithItsOwnAlpha)
{
    uint8_t block[16];
    // Each byte holds two 4-bit alphas, the left pixel in the low half. Byte 3 is 0x76, alpha 6
    // for pixel 6 and 7 for pixel 7.
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>((2 * i) | ((2 * i + 1) << 4));  // pixel i: alpha i
    put_colour_block(block + 8, 0x001F, 0xF800, 0xFFFFFFFF);  // c0 <= c1, every index 3
    const std::vector<float> p = decode_block(block, D3DFMT_DXT3);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[4 * i + 0], 0.0f);
        EXPECT_EQ(p[4 * i + 1], 0.0f);
        EXPECT_EQ(p[4 * i + 2], 0.0f);
        // Multiplying by 17 widens 4 bits to 8, so 15 becomes 255. The alpha comes from the
        // explicit alpha bytes although index 3 gives black here.
        EXPECT_EQ(p[4 * i + 3], (i * 17) * (1.0f / 255)) << i;
    }
}

TEST(CodecDxt, PremultipliedFormatsDivideByAlpha)
{
    // Red 5-bit 8 widens to 66, 31 to 255; a 4-bit alpha of 8 is 136.
    const float b = 1.0f / 255;
    for (D3DFORMAT format : {D3DFMT_DXT2, D3DFMT_DXT4}) {
        SCOPED_TRACE(format);
        uint8_t block[16] = {};
        if (format == D3DFMT_DXT2) {
            block[0] = 0x88;  // pixels 0 and 1: alpha 8 -> 136; the rest 0
        } else {
            block[0] = 136;  // a0
            block[1] = 0;    // a1
            // indices: pixels 0 and 1 use a0 (index 0), the others a1 (index 1)
            uint64_t bits = 0;
            // Alpha indices are 3 bits wide, so setting bit 3i gives pixel i the index 1. Bits 0
            // to 5 stay clear, which leaves pixels 0 and 1 on index 0.
            for (int i = 2; i < 16; ++i) bits |= uint64_t{1} << (3 * i);
            for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
        // pixel 0 -> c0 (red 66), pixel 1 -> c1 (red 255), others c0.
        put_colour_block(block + 8, (8 << 11) | 0x1F, (31 << 11), 0x4u);
        const std::vector<float> p = decode_block(block, format);
        // Stored colour is already multiplied by alpha, so decoding divides it out: 66 / 136 is
        // about 0.485. Pixel 1 has 255 against 136 and is held at 1. Pixel 2 has red 66 but alpha
        // 0, which must give 0 and not a division by zero.
        EXPECT_EQ(p[0], (66 * b) / (136 * b));
        EXPECT_EQ(p[3], 136 * b);
        EXPECT_EQ(p[4], 1.0f);  // a channel not below alpha gives 1
        EXPECT_EQ(p[8], 0.0f);  // alpha 0 gives colour 0
        EXPECT_EQ(p[11], 0.0f);
    }
}

TEST(CodecDxt, Dxt5AlphaInterpolatesWithIntegerDivision)
{
    const struct {
        uint8_t a0, a1;
        // With a0 > a1 six values lie between the ends: index 2 is (6 x 200 + 10) / 7 = 172.
        // Otherwise there are four, starting at (4 x 10 + 200) / 5 = 48, and indices 6 and 7 mean
        // 0 and 255.
        int expected[8];
    } cases[] = {
        {200, 10, {200, 10, 1210 / 7, 1020 / 7, 830 / 7, 640 / 7, 450 / 7, 260 / 7}},
        {10, 200, {10, 200, 240 / 5, 430 / 5, 620 / 5, 810 / 5, 0, 255}},
    };
    for (const auto& c : cases) {
        uint8_t block[16] = {c.a0, c.a1};
        uint64_t bits = 0;
        // The sixteen pixels run through indices 0 to 7 twice, so each alpha is read at two
        // positions, including indices whose 3 bits cross a byte boundary.
        for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(i % 8) << (3 * i);
        for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
        put_colour_block(block + 8, 0xFFFF, 0x0000, 0);
        const std::vector<float> p = decode_block(block, D3DFMT_DXT5);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(p[4 * i + 3], c.expected[i % 8] * (1.0f / 255)) << i;
    }
}

}  // namespace
