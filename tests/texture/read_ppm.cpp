// PPM reader tests: ImageMagick's P6 and P3 files against their source, sample scaling for maximum values 15,
// 255 and 1023, and the failures of the format (a 16-bit P6, bad tokens, data that ends early).
#include <gtest/gtest.h>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

HRESULT read(DecodedImage& image, const std::string& text)
{
    return read_ppm(&image, (const BYTE*)text.data(), (UINT)text.size());
}

TEST(PpmReader, ImageMagickFilesDecodeToTheSource)
{
    for (const char* name : {"im_rgb_p6.ppm", "im_rgb_p3.ppm"}) {
        const Bytes data = read_fixture(name);
        DecodedImage image;
        ASSERT_EQ(read_ppm(&image, data.data(), (UINT)data.size()), S_OK) << name;
        EXPECT_EQ(image.format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(image.pitch, 20);
        ASSERT_EQ(image.right, 5);
        ASSERT_EQ(image.bottom, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel_at(image, x, y), source_rgb(x, y)) << name << x << y;
        }
        EXPECT_EQ(image.pixels[3], 0xFF);  // the X byte
    }
}

struct ScaleCase {
    const char* name;
    std::string file;
    Rgba first;  // the picture's first pixel after scaling
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class PpmScaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PpmScaling, SamplesScaleToTheByteRange)
{
    DecodedImage image;
    ASSERT_EQ(read(image, GetParam().file), S_OK);
    EXPECT_EQ(pixel_at(image, 0, 0), GetParam().first);
}

// v x 255 / max in integers: 15 -> 255, 7 -> 119 (max 15); 1023 -> 255, 512 -> 127, 1 -> 0 (max 1023).
INSTANTIATE_TEST_SUITE_P(
    MaxValues, PpmScaling,
    ::testing::Values(ScaleCase{"binary_max_15", std::string("P6\n1 1\n15\n") + std::string("\x0f\x07\x00", 3),
                                {255, 119, 0, 255}},
                      ScaleCase{"text_max_1023", "P3\n1 1\n1023\n1023 512 1\n", {255, 127, 0, 255}},
                      ScaleCase{"text_with_comments", "P3 # comment\n# another\n1 # width\n1\n255 1 2\n3", {1, 2, 3, 255}},
                      ScaleCase{"binary_crlf_after_max", std::string("P6\n1 1\n255\r\n") + "\x0a\x0b\x0c",
                                {10, 11, 12, 255}}),
    qv::test::NamedBy<&ScaleCase::name>());

TEST(PpmReader, MalformedFilesFail)
{
    const std::string cases[] = {
        std::string("P6\n1 1\n300\n") + std::string("\x01\x00\x02\x00\x03\x00", 6),  // 16-bit samples are not read
        "P3\n2 1\n255\n1 2 3 4 5",                                  // ends before the last pixel
        "P3\n1 1\n255\n1 2 3",                                       // ...complete, for contrast below
        "P3\n1 1 # the comment runs to the end",                     // ends inside a comment
        "P3\n1x 1\n255\n1 2 3\n",                                    // a token with a letter
        "P3\n0 1\n255\n",                                            // zero width
        "P3\n1 1\n0\n0 0 0\n",                                       // zero maximum
        std::string("P6\n2 1\n255\n") + "\x01\x02\x03\x04\x05",      // one byte short
        "P3\n99999999999 1\n255\n",                                  // does not fit 32 bits
        "P6\n16000 16000\n255\n",                                    // far more pixels than data
    };
    for (const std::string& text : cases) {
        DecodedImage image;
        const HRESULT expected = &text == &cases[2] ? S_OK : E_FAIL;
        EXPECT_EQ(read(image, text), expected) << text;
    }
}

}  // namespace
