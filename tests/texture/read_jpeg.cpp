// JPEG reader tests: ImageMagick's grey, colour and CMYK files, flat and textured pictures written by libjpeg's
// encoder (decoded exactly), and bytes that are not JPEG; data that ends early, progressive files and scan bombs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

#include "texture/decode_fixtures.h"
#include "texture/jpeg_writer.h"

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
    return compress_jpeg(width, height, components, 100, false,
                    [&](unsigned, std::vector<JSAMPLE>& row) { std::fill(row.begin(), row.end(), (JSAMPLE)value); });
}

Bytes compress_progressive(int width, int height)
{
    return compress_jpeg(width, height, 3, 0, true, [](unsigned y, std::vector<JSAMPLE>& row) {
        for (size_t x = 0; x < row.size(); ++x) row[x] = (JSAMPLE)((x * 7 + y * 3) & 255);
    });
}

// A file missing only its 2-byte end marker has all its data and decodes to the same picture; one cut inside
// its scan decodes what is there; one cut inside its header fails (a made-up end marker ends every loop).
TEST(JpegReader, DataThatEndsEarlyDecodesWhatIsThere)
{
    for (const Bytes& whole : {compress_flat(64, 48, 3, 77), compress_progressive(64, 48)}) {
        DecodedImage full;
        ASSERT_EQ(read(full, whole), S_OK);
        const size_t bytes = (size_t)full.pitch * (size_t)full.bottom;
        DecodedImage no_end;
        ASSERT_EQ(read(no_end, Bytes(whole.begin(), whole.end() - 2)), S_OK);
        EXPECT_EQ(no_end.right, full.right);
        EXPECT_EQ(std::memcmp(no_end.pixels, full.pixels, bytes), 0);
        // A few bytes into the first scan's data.
        size_t scan = 2;
        while (scan + 3 < whole.size() && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA)) ++scan;
        const size_t inside_scan = scan + 2 + ((size_t)whole[scan + 2] << 8 | whole[scan + 3]) + 4;
        ASSERT_LT(inside_scan, whole.size() - 2);
        DecodedImage half;
        EXPECT_EQ(read(half, Bytes(whole.begin(), whole.begin() + (ptrdiff_t)inside_scan)), S_OK);
        for (size_t header : {(size_t)2, (size_t)20, (size_t)100, (size_t)300}) {
            DecodedImage cut;
            EXPECT_EQ(read(cut, Bytes(whole.begin(), whole.begin() + (ptrdiff_t)header)), E_FAIL) << header;
        }
    }
}

TEST(JpegReader, ProgressiveFilesDecodeAndScanBombsAreRefused)
{
    DecodedImage progressive;
    EXPECT_EQ(read(progressive, compress_progressive(64, 48)), S_OK);
    EXPECT_EQ(progressive.format, D3DFMT_X8R8G8B8);
    // Kept reproducers: thousands of near-empty scans over a small picture, and a few dozen over a large one.
    const std::string kept = std::string(QV_SOURCE_DIR) + "/tests/fuzz/regressions/";
    for (const char* name : {"read_jpeg/scan-bomb-64x64-2000-scans.jpg", "budget/scan-bomb-8192x8192-2000-scans.jpg",
                             "budget/scan-bomb-11000x11000-300-scans.jpg"}) {
        std::ifstream in(kept + name, std::ios::binary);
        const Bytes bomb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bomb.empty()) << name;
        DecodedImage image;
        EXPECT_EQ(read(image, bomb), E_FAIL) << name;
    }
}

// libjpeg's own decode with its default output (R, G, B or grey rows), one row per call, as an outside
// reference for what the reader must hand back.
Bytes library_decode(const Bytes& file, int& width, int& height, int& components)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    width = (int)cinfo.output_width;
    height = (int)cinfo.output_height;
    components = cinfo.output_components;
    Bytes out((size_t)width * height * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out[(size_t)cinfo.output_scanline * width * components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Textured pictures of odd sizes with the encoder's default 2 x 2 chroma sampling, baseline and progressive,
// colour and grey: every sample is the library's own and the X byte 0.
TEST(JpegReader, TexturedPicturesGiveTheLibrarysOwnSamples)
{
    const auto texture = [](int components) {
        return [components](unsigned y, std::vector<JSAMPLE>& row) {
            for (size_t i = 0; i < row.size(); ++i) {
                const size_t x = i / components, c = i % components;
                row[i] = (JSAMPLE)((x * x * 3 + y * 17 + c * 80 + (x ^ y) * 5) & 255);
            }
        };
    };
    for (int components : {3, 1}) {
        for (bool progressive : {false, true}) {
            const Bytes file = compress_jpeg(53, 29, components, 0, progressive, texture(components));
            int width = 0, height = 0, library_components = 0;
            const Bytes expected = library_decode(file, width, height, library_components);
            ASSERT_EQ(library_components, components);
            DecodedImage image;
            ASSERT_EQ(read(image, file), S_OK);
            ASSERT_EQ(image.right, width);
            ASSERT_EQ(image.bottom, height);
            const int bytes = components == 3 ? 4 : 1;
            ASSERT_EQ(image.pitch, width * bytes);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t* got = image.pixels + (size_t)y * image.pitch + (size_t)x * bytes;
                    const uint8_t* want = &expected[((size_t)y * width + x) * components];
                    if (components == 1) {
                        ASSERT_EQ(got[0], want[0]) << x << " " << y;
                    } else {
                        ASSERT_EQ(got[0], want[2]) << progressive << " " << x << " " << y;
                        ASSERT_EQ(got[1], want[1]) << progressive << " " << x << " " << y;
                        ASSERT_EQ(got[2], want[0]) << progressive << " " << x << " " << y;
                        ASSERT_EQ(got[3], 0) << progressive << " " << x << " " << y;
                    }
                }
            }
        }
    }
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
