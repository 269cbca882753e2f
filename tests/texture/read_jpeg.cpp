// JPEG reader tests: ImageMagick's grey, colour and CMYK files, a flat picture written by libjpeg's encoder
// (decoded exactly), and bytes that are not JPEG.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

HRESULT read(DecodedImage& image, const Bytes& data) { return read_jpeg(&image, data.data(), (UINT)data.size()); }

// Lossy at quality 98 without chroma subsampling: every sample within this of the source.
constexpr int JPEG_TOLERANCE = 12;

TEST(JpegReader, GreyAndColourFilesFromImageMagick)
{
    const Bytes colour = read_fixture("im_rgb.jpg");
    DecodedImage image;
    ASSERT_EQ(read(image, colour), S_OK);
    EXPECT_EQ(image.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(image.pitch, 20);
    ASSERT_EQ(image.right, 5);
    ASSERT_EQ(image.bottom, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Rgba c = pixel_at(image, x, y);
            const Rgba s = source_rgb(x, y);
            EXPECT_NEAR(c.r, s.r, JPEG_TOLERANCE);
            EXPECT_NEAR(c.g, s.g, JPEG_TOLERANCE);
            EXPECT_NEAR(c.b, s.b, JPEG_TOLERANCE);
            EXPECT_EQ(image.pixels[y * image.pitch + 4 * x + 3], 0);  // the X byte is 0
        }
    }
    const Bytes grey = read_fixture("im_grey.jpg");
    DecodedImage grey_image;
    ASSERT_EQ(read(grey_image, grey), S_OK);
    EXPECT_EQ(grey_image.format, D3DFMT_L8);
    EXPECT_EQ(grey_image.pitch, 5);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_NEAR(grey_image.pixels[y * 5 + x], source_grey(x, y), JPEG_TOLERANCE);
    }
}

TEST(JpegReader, CmykIsRejectedAndNotJpegFails)
{
    const Bytes cmyk = read_fixture("im_cmyk.jpg");
    DecodedImage image;
    EXPECT_EQ(read(image, cmyk), E_FAIL);
    EXPECT_EQ(decode_image(&image, cmyk.data(), (UINT)cmyk.size(), nullptr), TEXERR_UNRECOGNISED_IMAGE);
    const Bytes png = read_fixture("im_rgb.png");
    EXPECT_EQ(read(image, png), E_FAIL);
    const Bytes cut(cmyk.begin(), cmyk.begin() + 100);
    EXPECT_EQ(read(image, cut), E_FAIL);
}

Bytes compress_flat(int width, int height, int components, int value)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row((size_t)width * components, (JSAMPLE)value);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(JpegReader, FlatPicturesDecodeExactly)
{
    const Bytes grey = compress_flat(33, 17, 1, 77);
    DecodedImage image;
    ASSERT_EQ(read(image, grey), S_OK);
    EXPECT_EQ(image.format, D3DFMT_L8);
    ASSERT_EQ(image.right, 33);
    ASSERT_EQ(image.bottom, 17);
    for (int i = 0; i < 33 * 17; ++i) ASSERT_EQ(image.pixels[i], 77) << i;
    const Bytes colour = compress_flat(9, 9, 3, 128);
    DecodedImage colour_image;
    ASSERT_EQ(read(colour_image, colour), S_OK);
    EXPECT_EQ(pixel_at(colour_image, 8, 8), (Rgba{128, 128, 128, 255}));
}

}  // namespace
