// DDS reader tests: byte-built headers for each layout, level and face chains that point into the file, the
// data-size checks (one byte short), partial cube bits, and ImageMagick's uncompressed and DXT1 files.
#include <gtest/gtest.h>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

// The fields a test varies in a DDS header; make_dds writes the rest as constants. The defaults
// describe a 4 x 4 picture of 32 bits with an alpha mask and mip_count 0. data_bytes is set by
// hand and not derived from the other fields, so a test can make the data longer or shorter than
// the header calls for.
struct DdsSpec {
    uint32_t width = 4, height = 4, mip_count = 0, flags = 0x41, fourcc = 0, bits = 32;
    uint32_t green_mask = 0xFF00, alpha_mask = 0xFF000000, caps2 = 0, depth = 0;
    size_t data_bytes = 0;
};

// Writes the 128 bytes in front of the pixels (4 of magic, 124 of header), then data_bytes of
// filler. The order of the writes alone places each field, so one added or dropped shifts all that
// follow, and the offset of 128 used by the tests would no longer hold.
Bytes make_dds(const DdsSpec& s)
{
    ByteWriter w;
    // A depth other than 0 also sets the 0x800000 bit of the header flags. The mip count has no
    // such bit here: the flags stay the same whatever mip_count is.
    w.text("DDS ").u32(124).u32(s.depth ? 0x801007 : 0x1007).u32(s.height).u32(s.width).u32(0).u32(s.depth);
    w.u32(s.mip_count);
    w.fill(44, 0);                                            // reserved, to offset 76
    w.u32(32).u32(s.flags).u32(s.fourcc).u32(s.bits);         // pixel format at 76
    w.u32(0xFF0000).u32(s.green_mask).u32(0xFF).u32(s.alpha_mask);
    w.u32(0x1000).u32(s.caps2).u32(0).u32(0).u32(0);          // caps at 108, caps2 at 112
    for (size_t i = 0; i < s.data_bytes; ++i) w.u8((uint8_t)i);
    return w.bytes;
}

// The levels of a successful read point into data and own nothing, so data must outlive each use
// of image.pixels. Passing a temporary is fine only where the read fails or the pixels are not
// touched afterwards.
HRESULT read(DecodedImage& image, const Bytes& data) { return read_dds(&image, data.data(), (UINT)data.size()); }

TEST(DdsReader, LevelsPointIntoTheFileWithTheirOwnSizes)
{
    DdsSpec s;
    s.width = 4;
    s.height = 2;
    s.mip_count = 3;
    // 44 bytes in all: the levels begin at file offsets 128, 160 and 168, and the last one ends at
    // 172.
    s.data_bytes = 4 * (8 + 2 + 1);  // 4 x 2, 2 x 1, 1 x 1
    const Bytes data = make_dds(s);
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(image.level_count(), 3u);
    EXPECT_EQ(image.face_count(), 1u);
    const DecodedImage* level = &image;
    const int sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
    size_t offset = 128;
    for (int l = 0; l < 3; ++l, level = level->next_level) {
        ASSERT_NE(level, nullptr);
        EXPECT_FALSE(level->owns_pixels);
        EXPECT_EQ(level->pixels, data.data() + offset);
        EXPECT_EQ(level->right, sizes[l][0]);
        EXPECT_EQ(level->bottom, sizes[l][1]);
        EXPECT_EQ(level->pitch, 4 * sizes[l][0]);
        offset += 4u * sizes[l][0] * sizes[l][1];
    }
    // One byte short of the last level fails.
    const Bytes cut(data.begin(), data.end() - 1);
    DecodedImage short_image;
    // The missing byte belongs to the 1 x 1 level, so the size check has to cover the whole chain
    // and not just the first level.
    EXPECT_EQ(read(short_image, cut), E_FAIL);
}

TEST(DdsReader, CubeMapsNeedAllSixFaceBits)
{
    DdsSpec s;
    s.width = s.height = 2;
    s.mip_count = 2;
    // 0x200 marks a cube map, and 0xFC00 is the six face bits from 0x0400 to 0x8000.
    s.caps2 = 0x200 | 0xFC00;
    s.data_bytes = 6 * 4 * (4 + 1);
    const Bytes data = make_dds(s);
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.face_count(), 6u);
    size_t offset = 128;
    for (const DecodedImage* face = &image; face; face = face->next_face) {
        EXPECT_EQ(face->level_count(), 2u);
        EXPECT_EQ(face->pixels, data.data() + offset);
        EXPECT_EQ(face->right, 2);  // each face starts again at the full size
        // One face is 16 bytes for 2 x 2 and 4 bytes for 1 x 1. A face's whole mip chain is stored
        // before the next face begins.
        offset += 20;
    }
    // One face alone, all but the last, and all but the first. The data still holds six full
    // faces, so the face bits are the only thing that can cause the failure.
    for (uint32_t partial : {0x0400u, 0x7C00u, 0xF800u}) {
        s.caps2 = 0x200 | partial;
        DecodedImage failed;
        EXPECT_EQ(read(failed, make_dds(s)), E_FAIL) << std::hex << partial;
    }
}

// A volume texture (caps2 volume bit, depth 4, 4 levels) is read as its first depth slice of each level: the
// slices of a level are stored one after the other, and the depth halves with each level.
TEST(DdsReader, VolumeTexturesGiveTheFirstSliceOfEachLevel)
{
    DdsSpec s;
    s.width = s.height = 8;
    s.mip_count = 4;
    s.flags = 0x4;
    s.fourcc = D3DFMT_DXT1;
    s.bits = 0;
    s.caps2 = 0x200000;
    s.depth = 4;
    // DXT1 levels of 8 x 8, 4 x 4, 2 x 2 and 1 x 1 take 32, 8, 8 and 8 bytes a slice, in 4, 2, 1 and 1 slices.
    const size_t slice_bytes[] = {32, 8, 8, 8};
    const size_t slices[] = {4, 2, 1, 1};
    // 160 bytes. The levels begin at 128, 256, 272 and 280; a reader that forgot the further
    // slices would look for the second level at 160. The 2 x 2 and 1 x 1 levels still take a whole
    // 8-byte block.
    s.data_bytes = 4 * 32 + 2 * 8 + 8 + 8;
    const Bytes data = make_dds(s);
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.level_count(), 4u);
    EXPECT_EQ(image.face_count(), 1u);
    size_t offset = 128;
    int side = 8;
    const DecodedImage* level = &image;
    for (int l = 0; l < 4; ++l, level = level->next_level, side /= 2) {
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->format, D3DFMT_DXT1);
        EXPECT_EQ(level->pixels, data.data() + offset) << "level " << l;
        EXPECT_EQ(level->right, side);
        EXPECT_EQ(level->bottom, side);
        offset += slice_bytes[l] * slices[l];
    }
    // The last level's slices must all be there, and the other slices are not taken for levels.
    DecodedImage cut;
    EXPECT_EQ(read(cut, Bytes(data.begin(), data.end() - 1)), E_FAIL);
    // Volume and cube bits together, with all six faces present, are refused.
    s.caps2 = 0x200000 | 0xFE00;
    DecodedImage volume_cube;
    EXPECT_EQ(read(volume_cube, make_dds(s)), E_FAIL);
}

// One header layout and what the reader makes of it. A format of D3DFMT_UNKNOWN means that the
// read must fail, and pitch_of_5 is then not looked at.
struct LayoutCase {
    const char* name;
    uint32_t flags, fourcc, bits, green, alpha;
    D3DFORMAT format;
    int pitch_of_5;  // pitch of a 5-pixel-wide level
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class DdsLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DdsLayout, FormatAndPitch)
{
    const LayoutCase& c = GetParam();
    DdsSpec s;
    s.width = 5;
    s.height = 5;
    s.flags = c.flags;
    s.fourcc = c.fourcc;
    s.bits = c.bits;
    s.green_mask = c.green;
    s.alpha_mask = c.alpha;
    // More than any layout here needs: 5 x 5 at 32 bits is 100 bytes, so no case fails for lack of
    // data.
    s.data_bytes = 400;
    DecodedImage image;
    // The file is a temporary that is gone after this statement, so only the format and pitch may
    // be checked below, not the pixels.
    const HRESULT result = read(image, make_dds(s));
    if (c.format == D3DFMT_UNKNOWN) {
        EXPECT_EQ(result, E_FAIL);
        return;
    }
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.pitch, c.pitch_of_5);
}

// Block formats count the pitch in blocks of 4 pixels: 5 pixels need 2 blocks, which gives 16
// bytes for DXT1 and 32 for DXT3 and DXT5. At 16 bits the green mask tells the formats apart; at
// 32 bits the alpha mask does, and an odd green mask is accepted.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DdsLayout,
    ::testing::Values(LayoutCase{"dxt1", 0x4, MAKEFOURCC('D', 'X', 'T', '1'), 0, 0, 0, D3DFMT_DXT1, 16},
                      LayoutCase{"dxt3", 0x4, MAKEFOURCC('D', 'X', 'T', '3'), 0, 0, 0, D3DFMT_DXT3, 32},
                      LayoutCase{"dxt5", 0x4, MAKEFOURCC('D', 'X', 'T', '5'), 0, 0, 0, D3DFMT_DXT5, 32},
                      LayoutCase{"a8r8g8b8_by_its_alpha_mask", 0x41, 0, 32, 0xFF00, 0xFF000000, D3DFMT_A8R8G8B8, 20},
                      LayoutCase{"x8r8g8b8_whatever_the_green_mask", 0x40, 0, 32, 0x1234, 0, D3DFMT_X8R8G8B8, 20},
                      LayoutCase{"r5g6b5", 0x40, 0, 16, 0x7E0, 0, D3DFMT_R5G6B5, 10},
                      LayoutCase{"x1r5g5b5", 0x40, 0, 16, 0x3E0, 0, D3DFMT_X1R5G5B5, 10},
                      LayoutCase{"a1r5g5b5", 0x41, 0, 16, 0x3E0, 0x8000, D3DFMT_A1R5G5B5, 10},
                      LayoutCase{"a4r4g4b4", 0x41, 0, 16, 0xF0, 0xF000, D3DFMT_A4R4G4B4, 10},
                      LayoutCase{"ati2_fourcc_is_rejected", 0x4, MAKEFOURCC('A', 'T', 'I', '2'), 0, 0, 0, D3DFMT_UNKNOWN, 0},
                      LayoutCase{"luminance_flag_is_rejected", 0x40 | 0x20000, 0, 32, 0xFF00, 0, D3DFMT_UNKNOWN, 0},
                      LayoutCase{"24_bit_rgb_is_rejected", 0x41, 0, 24, 0xFF00, 0, D3DFMT_UNKNOWN, 0}),
    qv::test::NamedBy<&LayoutCase::name>());

TEST(DdsReader, ImageMagickFiles)
{
    const Bytes rgba = read_fixture("im_rgba.dds");
    DecodedImage image;
    ASSERT_EQ(read(image, rgba), S_OK);
    ASSERT_EQ(image.format, D3DFMT_A8R8G8B8);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel_at(image, x, y), source_rgba(x, y));
    }
    const Bytes dxt1 = read_fixture("im_dxt1.dds");
    DecodedImage compressed;
    ASSERT_EQ(read(compressed, dxt1), S_OK);
    EXPECT_EQ(compressed.format, D3DFMT_DXT1);
    EXPECT_EQ(compressed.pitch, 16);
    // The blocks are handed over still compressed, straight from the file after its header.
    EXPECT_EQ(compressed.pixels, dxt1.data() + 128);
}

TEST(DdsReader, HostileCountsAndSizes)
{
    DdsSpec s;
    s.mip_count = 0xFFFFFFFF;  // more levels than any picture has
    s.data_bytes = 1000;
    DecodedImage image;
    EXPECT_EQ(read(image, make_dds(s)), E_FAIL);
    s.mip_count = 1;
    s.width = 0xFFFFFFFF;
    EXPECT_EQ(read(image, make_dds(s)), E_FAIL);
    s.width = 0;
    EXPECT_EQ(read(image, make_dds(s)), E_FAIL);
    // The default spec has no pixel data, so this is exactly the 128-byte header, and the cut
    // below leaves it one byte short.
    const Bytes header = make_dds(DdsSpec{});
    const Bytes short_header(header.begin(), header.begin() + 127);
    EXPECT_EQ(read(image, short_header), E_FAIL);
}

}  // namespace
