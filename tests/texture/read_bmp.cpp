// Bitmap reader tests: files written by ImageMagick against their source pictures, and byte-built bitmaps for
// row order, row padding, bit fields, run-length escapes and the bounds of hostile headers.
#include <gtest/gtest.h>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

struct DibSpec {
    uint32_t header_size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    std::vector<uint32_t> masks;    // red, green, blue, alpha (header_size >= 108)
    std::vector<uint32_t> colours;  // 0x00RRGGBB table entries
    Bytes pixels;
};

Bytes make_dib(const DibSpec& s)
{
    ByteWriter w;
    w.u32(s.header_size).u32((uint32_t)s.width).u32((uint32_t)s.height).u16(1).u16(s.bits).u32(s.compression);
    w.u32((uint32_t)s.pixels.size()).u32(2835).u32(2835).u32(s.colours_used).u32(0);
    for (uint32_t m : s.masks) w.u32(m);
    w.fill(s.header_size - w.bytes.size(), 0);
    for (uint32_t c : s.colours) w.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8((c >> 16) & 0xFF).u8(0);
    return w.append(s.pixels).bytes;
}

Bytes make_bmp(const Bytes& dib, uint32_t size_field = 0)
{
    ByteWriter w;
    w.text("BM").u32(size_field ? size_field : (uint32_t)(14 + dib.size())).u32(0).u32(0);
    return w.append(dib).bytes;
}

HRESULT decode(DecodedImage& image, const Bytes& data)
{
    return decode_image(&image, data.data(), (UINT)data.size(), nullptr);
}

struct ImageMagickCase {
    const char* file;
    D3DFORMAT format;
    int width, height;
    bool alpha;     // compare with the RGBA source
    bool exact;     // palettes of a picture with many colours are quantised
};

void PrintTo(const ImageMagickCase& c, std::ostream* out) { *out << c.file; }

class ImageMagickBitmap : public ::testing::TestWithParam<ImageMagickCase> {};

TEST_P(ImageMagickBitmap, DecodesToTheSourcePicture)
{
    const ImageMagickCase& c = GetParam();
    const Bytes data = read_fixture(c.file);
    ASSERT_FALSE(data.empty());
    DecodedImage image;
    ASSERT_EQ(read_bmp_file(&image, data.data(), (UINT)data.size()), S_OK);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.right, c.width);
    EXPECT_EQ(image.bottom, c.height);
    if (!c.exact) return;
    expect_source_picture(image, c.width, c.height, c.alpha ? Source::RGBA : Source::RGB, c.file);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageMagickBitmap,
                         ::testing::Values(ImageMagickCase{"im_rgb24.bmp", D3DFMT_R8G8B8, 5, 3, false, true},
                                           ImageMagickCase{"im_rgb24_v5.bmp", D3DFMT_R8G8B8, 5, 3, false, true},
                                           ImageMagickCase{"im_pal4_5x3.bmp", D3DFMT_P8, 5, 3, false, true},
                                           ImageMagickCase{"im_pal8_rle.bmp", D3DFMT_P8, 5, 3, false, true},
                                           ImageMagickCase{"im_rgba32.bmp", D3DFMT_A8R8G8B8, 5, 3, true, true}),
                         qv::test::NamedBy<&ImageMagickCase::file>());

// Pictures whose sources are not the formula: two colours in a chequer of period 3, twelve colours.
TEST(BitmapReader, PackedIndexRowsFromImageMagick)
{
    const Bytes one_bit = read_fixture("im_pal1_10x3.bmp");
    DecodedImage image;
    ASSERT_EQ(read_bmp_file(&image, one_bit.data(), (UINT)one_bit.size()), S_OK);
    ASSERT_EQ(image.format, D3DFMT_P8);
    EXPECT_EQ(image.pitch, 10);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 10; ++x) {
            const Rgba expected = (x + y) % 3 == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
            EXPECT_EQ(pixel_at(image, x, y), expected) << x << "," << y;
        }
    }
    const Bytes four_bit = read_fixture("im_pal4_9x3.bmp");
    DecodedImage image4;
    ASSERT_EQ(read_bmp_file(&image4, four_bit.data(), (UINT)four_bit.size()), S_OK);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(pixel_at(image4, x, y), (Rgba{((x + y) % 4) * 80, (x % 3) * 100, 50, 255})) << x << "," << y;
        }
    }
}

TEST(BitmapReader, BottomUpRowsComeOutTopFirst)
{
    // 2 x 2, 24 bits: stored rows are 8 bytes (6 of pixels, 2 of padding), bottom row first.
    DibSpec s;
    s.width = 2;
    s.height = 2;
    s.pixels = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE};
    DecodedImage image;
    const Bytes bmp = make_bmp(make_dib(s));
    ASSERT_EQ(decode(image, bmp), S_OK);
    EXPECT_EQ(image.format, D3DFMT_R8G8B8);
    EXPECT_TRUE(image.owns_pixels);
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(std::memcmp(image.pixels, "\x0b\x0c\x0d\x0e\x0f\x10", 6), 0);  // the last stored row
    EXPECT_EQ(std::memcmp(image.pixels + 8, "\x01\x02\x03\x04\x05\x06", 6), 0);
}

TEST(BitmapReader, TopDownRowsAreReferencedInPlace)
{
    DibSpec s;
    s.width = 3;
    s.height = -2;
    s.bits = 8;
    s.colours = {0x102030, 0x405060};
    s.colours_used = 2;
    s.pixels = {0, 1, 0, 0xEE, 1, 1, 0, 0xEE};  // rows of 3 indices padded to 4
    const Bytes dib = make_dib(s);
    DecodedImage image;
    ASSERT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), S_OK);
    EXPECT_FALSE(image.owns_pixels);
    EXPECT_TRUE(points_into(image, dib));
    EXPECT_EQ(image.pitch, 4);  // the stored pitch, since the rows are not copied
    EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{0x40, 0x50, 0x60, 255}));
    EXPECT_EQ(pixel_at(image, 2, 1), (Rgba{0x10, 0x20, 0x30, 255}));
    // Entries past the colour count are opaque white with alpha 255 in all four bytes.
    EXPECT_EQ(image.palette[2].peRed, 0xFF);
    EXPECT_EQ(image.palette[2].peFlags, 0xFF);
}

TEST(BitmapReader, PackedRowsArePaddedToFourBytes)
{
    // 1 bit, width 10: rows of 2 bytes padded to 4. 4 bits, width 9: 5 bytes padded to 8.
    DibSpec one;
    one.width = 10;
    one.height = 2;
    one.bits = 1;
    one.colours = {0x000000, 0xFFFFFF};
    one.pixels = {0xA5, 0xC0, 0xEE, 0xEE, 0x0F, 0x40, 0xEE, 0xEE};
    DecodedImage image;
    const Bytes dib = make_dib(one);
    ASSERT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), S_OK);
    const uint8_t top[10] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1};     // 0x0F 0x40, the last stored row
    const uint8_t bottom[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1};  // 0xA5 0xC0
    EXPECT_EQ(std::memcmp(image.pixels, top, 10), 0);
    EXPECT_EQ(std::memcmp(image.pixels + image.pitch, bottom, 10), 0);

    DibSpec four;
    four.width = 9;
    four.height = 2;
    four.bits = 4;
    four.colours_used = 1;
    four.colours = {0};
    four.pixels = {0x01, 0x23, 0x45, 0x67, 0x8E, 0xEE, 0xEE, 0xEE, 0xFE, 0xDC, 0xBA, 0x98, 0x7E, 0xEE, 0xEE, 0xEE};
    DecodedImage image4;
    const Bytes dib4 = make_dib(four);
    ASSERT_EQ(read_dib(&image4, dib4.data(), (UINT)dib4.size()), S_OK);
    const uint8_t top4[9] = {15, 14, 13, 12, 11, 10, 9, 8, 7};
    const uint8_t bottom4[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(image4.pixels, top4, 9), 0);
    EXPECT_EQ(std::memcmp(image4.pixels + image4.pitch, bottom4, 9), 0);
    // Cut one byte from the last stored row's pixels: the rows run past the data and the read fails.
    Bytes cut(dib4.begin(), dib4.end() - 4);
    DecodedImage failed;
    EXPECT_EQ(read_dib(&failed, cut.data(), (UINT)cut.size()), E_FAIL);
}

TEST(BitmapReader, BitFieldsNeedTheLongHeaderAndAKnownMaskSet)
{
    DibSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 16;
    s.compression = 3;
    s.pixels = {0x1F, 0xF8, 0xE0, 0x07};  // 0xF81F, 0x07E0
    s.header_size = 108;
    s.masks = {0xF800, 0x7E0, 0x1F, 0};
    DecodedImage image;
    Bytes dib = make_dib(s);
    ASSERT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), S_OK);
    EXPECT_EQ(image.format, D3DFMT_R5G6B5);
    EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{255, 0, 255, 255}));
    EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{0, 255, 0, 255}));

    s.masks = {0xF800, 0x7E0, 0x1F, 0x1};  // no such format
    dib = make_dib(s);
    DecodedImage unknown;
    EXPECT_EQ(read_dib(&unknown, dib.data(), (UINT)dib.size()), E_FAIL);

    s.header_size = 40;  // masks after a 40-byte header are not read
    s.masks.clear();
    dib = make_dib(s);
    DecodedImage short_header;
    EXPECT_EQ(read_dib(&short_header, dib.data(), (UINT)dib.size()), E_FAIL);
    EXPECT_EQ(decode(short_header, make_bmp(dib)), TEXERR_UNRECOGNISED_IMAGE);

    s.compression = 4;
    dib = make_dib(s);
    EXPECT_EQ(read_dib(&short_header, dib.data(), (UINT)dib.size()), E_NOTIMPL);
}

TEST(BitmapReader, RunLengthEscapes)
{
    // 8-bit, 6 x 3, bottom line first. Line 0: a run of 3 x 7 then end of line. Line 1: delta right 2, an
    // absolute run of 3 (padded to 4 bytes), end of line. Line 2: a run of 9 (clipped to the row), end of bitmap.
    DibSpec s;
    s.width = 6;
    s.height = 3;
    s.bits = 8;
    s.compression = 1;
    s.colours_used = 1;
    s.colours = {0};
    s.pixels = {3, 7, 0, 0, 0, 2, 2, 0, 0, 3, 4, 5, 6, 0, 0, 0, 9, 1, 0, 1};
    DecodedImage image;
    Bytes dib = make_dib(s);
    ASSERT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), S_OK);
    const uint8_t expected[3][6] = {{1, 1, 1, 1, 1, 1}, {0, 0, 4, 5, 6, 0}, {7, 7, 7, 0, 0, 0}};
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(image.pixels + y * image.pitch, expected[y], 6), 0) << y;

    // 4-bit, 5 x 2: a run of 5 alternating nibbles, end of line, an absolute run of 3 nibbles (2 bytes, even).
    DibSpec f;
    f.width = 5;
    f.height = 2;
    f.bits = 4;
    f.compression = 2;
    f.colours_used = 1;
    f.colours = {0};
    f.pixels = {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1};
    DecodedImage image4;
    dib = make_dib(f);
    ASSERT_EQ(read_dib(&image4, dib.data(), (UINT)dib.size()), S_OK);
    const uint8_t expected4[2][5] = {{10, 11, 12, 0, 0}, {1, 2, 1, 2, 1}};
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(image4.pixels + y * image4.pitch, expected4[y], 5), 0) << y;

    // Data that ends before the picture does, without an end-of-bitmap escape, fails.
    f.pixels = {5, 0x12, 0, 0, 0, 3, 0xAB};
    dib = make_dib(f);
    DecodedImage cut;
    EXPECT_EQ(read_dib(&cut, dib.data(), (UINT)dib.size()), E_FAIL);
}

TEST(BitmapReader, HostileHeadersFailWithoutReadingOutside)
{
    DibSpec s;
    s.width = 4;
    s.height = 4;
    s.bits = 8;
    s.colours_used = 0x40000000;  // a colour table far past the data
    s.pixels.assign(16, 0);
    DecodedImage image;
    Bytes dib = make_dib(s);
    EXPECT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), E_FAIL);

    s.colours_used = 0;
    s.width = 0x7FFFFFFF;  // beyond any allocation cap
    dib = make_dib(s);
    EXPECT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), E_FAIL);
    s.width = 4;
    s.height = INT32_MIN;
    dib = make_dib(s);
    EXPECT_EQ(read_dib(&image, dib.data(), (UINT)dib.size()), E_FAIL);

    // More than 256 colours for 8 bits: the table is skipped past, its first 256 entries make the palette.
    s.height = 1;
    s.width = 1;
    s.colours_used = 300;
    s.colours.assign(300, 0x112233);
    s.colours[255] = 0xABCDEF;
    s.pixels = {255, 0, 0, 0};
    dib = make_dib(s);
    DecodedImage many;
    ASSERT_EQ(read_dib(&many, dib.data(), (UINT)dib.size()), S_OK);
    EXPECT_EQ(pixel_at(many, 0, 0), (Rgba{0xAB, 0xCD, 0xEF, 255}));
}

TEST(BitmapReader, SizeFieldLargerThanTheFileIsNotABitmap)
{
    DibSpec s;
    s.width = 1;
    s.height = 1;
    s.pixels = {1, 2, 3, 0};
    const Bytes good = make_bmp(make_dib(s));
    DecodedImage image;
    ASSERT_EQ(decode(image, good), S_OK);
    const Bytes bad = make_bmp(make_dib(s), (uint32_t)good.size() + 1);
    EXPECT_EQ(read_bmp_file(&image, bad.data(), (UINT)bad.size()), E_FAIL);
    EXPECT_EQ(decode(image, bad), TEXERR_UNRECOGNISED_IMAGE);
    EXPECT_EQ(image.pixels, nullptr);
}

}  // namespace
