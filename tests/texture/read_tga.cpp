// TGA reader tests: ImageMagick's raw, run-length, colour-mapped and grey files against their source, and
// byte-built files for in-place reference, zero alpha, colour-map bounds, packets across rows and truncation.
#include <gtest/gtest.h>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

struct TgaSpec {
    uint8_t id_length = 0, map_type = 0, image_type = 2;
    uint16_t map_first = 0, map_length = 0;
    uint8_t map_bits = 0;
    uint16_t width = 1, height = 1;
    uint8_t depth = 32, descriptor = 0x20;
    Bytes map, body;
    bool write_id = true;  // false: the ID field is promised but missing
};

Bytes make_tga(const TgaSpec& s)
{
    ByteWriter w;
    w.u8(s.id_length).u8(s.map_type).u8(s.image_type).u16(s.map_first).u16(s.map_length).u8(s.map_bits);
    w.u16(0).u16(0).u16(s.width).u16(s.height).u8(s.depth).u8(s.descriptor);
    w.fill(s.write_id ? s.id_length : 0, 'i').append(s.map).append(s.body);
    return w.bytes;
}

HRESULT read(DecodedImage& image, const Bytes& data) { return read_tga(&image, data.data(), (UINT)data.size()); }

class ImageMagickTga : public ::testing::TestWithParam<FileCase> {};

TEST_P(ImageMagickTga, DecodesToTheSourcePicture)
{
    const FileCase& c = GetParam();
    const Bytes data = read_fixture(c.file);
    ASSERT_FALSE(data.empty());
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.format, c.format);
    ASSERT_EQ(image.right, 5);
    ASSERT_EQ(image.bottom, 3);
    expect_source_picture(image, 5, 3, c.source, c.file);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageMagickTga,
                         ::testing::Values(FileCase{"im_rgb.tga", D3DFMT_R8G8B8, Source::RGB},
                                           FileCase{"im_rgb_rle.tga", D3DFMT_R8G8B8, Source::RGB},
                                           FileCase{"im_rgba.tga", D3DFMT_A8R8G8B8, Source::RGBA},
                                           FileCase{"im_rgba_rle.tga", D3DFMT_A8R8G8B8, Source::RGBA},
                                           FileCase{"im_pal.tga", D3DFMT_P8, Source::RGB},
                                           FileCase{"im_grey.tga", D3DFMT_L8, Source::GREY}),
                         qv::test::NamedBy<&FileCase::file>());

TEST(TgaReader, TopFirstRawDataIsReferencedAndZeroAlphaStaysTransparent)
{
    TgaSpec s;
    s.width = 2;
    s.height = 2;
    s.body = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    const Bytes data = make_tga(s);
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.format, D3DFMT_A8R8G8B8);
    EXPECT_FALSE(image.owns_pixels);
    EXPECT_EQ(image.pixels, data.data() + 18);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(pixel_at(image, x, y).a, 0);
    }
    const Bytes cut(data.begin(), data.end() - 1);
    DecodedImage failed;
    EXPECT_EQ(read(failed, cut), E_FAIL);
}

TEST(TgaReader, StorageOrderIsUndone)
{
    // 3 x 2 grey, bottom row first and right to left.
    TgaSpec s;
    s.image_type = 3;
    s.depth = 8;
    s.width = 3;
    s.height = 2;
    s.descriptor = 0x10;
    s.body = {6, 5, 4, 3, 2, 1};
    DecodedImage image;
    ASSERT_EQ(read(image, make_tga(s)), S_OK);
    EXPECT_TRUE(image.owns_pixels);
    EXPECT_EQ(std::memcmp(image.pixels, "\x01\x02\x03\x04\x05\x06", 6), 0);
}

TEST(TgaReader, RunLengthPacketsContinueAcrossRows)
{
    // 3 x 2 grey, top first: a repeat packet of 4 that crosses the end of row 0, then a raw packet of 2.
    // Below: the same stored right to left and bottom first, and a last packet cut at the picture's end.
    TgaSpec s;
    s.image_type = 11;
    s.depth = 8;
    s.width = 3;
    s.height = 2;
    s.body = {0x83, 9, 0x01, 7, 8};
    DecodedImage image;
    ASSERT_EQ(read(image, make_tga(s)), S_OK);
    EXPECT_EQ(std::memcmp(image.pixels, "\x09\x09\x09\x09\x07\x08", 6), 0);
    // The same stream stored bottom row first and right to left.
    s.descriptor = 0x10;
    DecodedImage mirrored;
    ASSERT_EQ(read(mirrored, make_tga(s)), S_OK);
    EXPECT_EQ(std::memcmp(mirrored.pixels, "\x08\x07\x09\x09\x09\x09", 6), 0);
    s.descriptor = 0x20;
    s.body = {0x80, 1, 0x86, 2};  // 1 + 7 pixels for a picture of 6
    DecodedImage clipped;
    ASSERT_EQ(read(clipped, make_tga(s)), S_OK);
    EXPECT_EQ(std::memcmp(clipped.pixels, "\x01\x02\x02\x02\x02\x02", 6), 0);
    // Out of bytes inside a raw packet.
    s.body = {0x05, 1, 2, 3};
    DecodedImage cut;
    EXPECT_EQ(read(cut, make_tga(s)), E_FAIL);
}

TEST(TgaReader, ColourMaps)
{
    // 16-bit entries at indices 254 and 255: 5-bit channels widen as c x 8 + c / 4, alpha from the top bit.
    TgaSpec s;
    s.map_type = 1;
    s.image_type = 1;
    s.map_first = 254;
    s.map_length = 2;
    s.map_bits = 16;
    s.depth = 8;
    s.width = 3;
    s.map = {0x1F, 0x80, 0x00, 0x7C};  // 0x801F: blue 31, alpha 1; 0x7C00: red 31, alpha 0
    s.body = {254, 255, 3};
    const Bytes data = make_tga(s);  // top-first raw indices: referenced, so the bytes must stay
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK);
    EXPECT_EQ(image.format, D3DFMT_P8);
    EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{255, 0, 0, 0}));
    EXPECT_EQ(pixel_at(image, 2, 0), (Rgba{255, 255, 255, 255}));  // outside the map: 0xFF in all four

    s.map_first = 255;  // 255 + 2 entries pass the end of the palette
    DecodedImage overflow;
    EXPECT_EQ(read(overflow, make_tga(s)), E_FAIL);

    s.map_first = 0;
    s.map_length = 200;  // the map does not fit in the file
    DecodedImage missing;
    EXPECT_EQ(read(missing, make_tga(s)), E_FAIL);
}

TEST(TgaReader, ImplausibleHeadersFail)
{
    TgaSpec base;
    base.body.assign(4, 0);
    auto with = [&](auto change) {
        TgaSpec s = base;
        change(s);
        DecodedImage image;
        return read(image, make_tga(s));
    };
    EXPECT_EQ(with([](TgaSpec&) {}), S_OK);
    EXPECT_EQ(with([](TgaSpec& s) { s.map_type = 2; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.image_type = 0; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.image_type = 8; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.image_type = 32 | 2; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.width = 0; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.depth = 12; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) { s.image_type = 1; s.depth = 8; }), E_FAIL);  // colour-mapped, no map
    EXPECT_EQ(with([](TgaSpec& s) { s.image_type = 3; s.depth = 16; }), E_FAIL);
    EXPECT_EQ(with([](TgaSpec& s) {
        s.id_length = 200;
        s.write_id = false;
    }), E_FAIL);
}

}  // namespace
