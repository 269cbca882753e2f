// PNG reader tests: ImageMagick's files (RGB, RGBA, 16-bit and 2-bit grey, palette with transparency,
// interlaced), and files written here with libpng's encoder for transparency chunks, gamma and truncation.
#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <cmath>

#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

// Tests pass the temporary result of write_png here and look at the pixels afterwards, so the
// decoded image must not point into data.
HRESULT read(DecodedImage& image, const Bytes& data) { return read_png(&image, data.data(), (UINT)data.size()); }

class ImageMagickPng : public ::testing::TestWithParam<FileCase> {};

TEST_P(ImageMagickPng, DecodesToTheSourcePicture)
{
    const FileCase& c = GetParam();
    const Bytes data = read_fixture(c.file);
    DecodedImage image;
    ASSERT_EQ(read(image, data), S_OK) << c.file;
    EXPECT_EQ(image.format, c.format);
    ASSERT_EQ(image.right, 5);
    ASSERT_EQ(image.bottom, 3);
    expect_source_picture(image, 5, 3, c.source, c.file);
    if (c.format == D3DFMT_X8R8G8B8) {
        // The PNG reader fills the unused byte with 0xFF, where the JPEG reader leaves 0.
        EXPECT_EQ(image.pixels[3], 0xFF);  // the X byte
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ImageMagickPng,
                         ::testing::Values(FileCase{"im_rgb.png", D3DFMT_X8R8G8B8, Source::RGB},
                                           FileCase{"im_rgb_interlaced.png", D3DFMT_X8R8G8B8, Source::RGB},
                                           FileCase{"im_rgba.png", D3DFMT_A8R8G8B8, Source::RGBA},
                                           FileCase{"im_grey16.png", D3DFMT_L8, Source::GREY}),
                         qv::test::NamedBy<&FileCase::file>());

TEST(PngReader, TwoBitGreyWidensAndPaletteKeepsTransparency)
{
    const Bytes grey2 = read_fixture("im_grey2.png");
    DecodedImage image;
    ASSERT_EQ(read(image, grey2), S_OK);
    EXPECT_EQ(image.format, D3DFMT_L8);
    for (int y = 0; y < 2; ++y) {
        // The 2-bit values 0 to 3 are spread over the full range by a factor of 85, so 3 becomes
        // 255.
        for (int x = 0; x < 7; ++x) EXPECT_EQ(image.pixels[y * image.pitch + x], ((x + y) % 4) * 85);
    }
    const Bytes palette = read_fixture("im_pal_trns.png");
    DecodedImage indexed;
    ASSERT_EQ(read(indexed, palette), S_OK);
    EXPECT_EQ(indexed.format, D3DFMT_P8);
    ASSERT_NE(indexed.palette, nullptr);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Rgba c = pixel_at(indexed, x, y);
            // Only alpha is checked for clear pixels; their colour is left open.
            const bool clear = (x + y) % 3 == 0;
            EXPECT_EQ(c.a, clear ? 0 : 255) << x << "," << y;
            if (!clear) {
                EXPECT_EQ(c, (Rgba{(x % 2) * 200 + 20, y * 100, 50, 255})) << x << "," << y;
            }
        }
    }
}

// A small PNG written by libpng's encoder.
struct PngSpec {
    // The defaults make a picture of two RGB pixels in one row, so a test need only give six
    // samples.
    int width = 2, height = 1, colour_type = PNG_COLOR_TYPE_RGB, depth = 8;
    Bytes samples;                  // packed rows
    double gamma = 0;               // gAMA when above 0
    bool srgb = false;
    std::vector<png_color> palette;
    Bytes trans;                    // palette alpha
    bool trans_colour = false;      // tRNS colour (RGB or grey) = trans_value
    png_color_16 trans_value{};
};

// libpng hands over the file in pieces, so each call appends. The io pointer is the Bytes object
// that write_png registered with png_set_write_fn.
void write_bytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

Bytes write_png(const PngSpec& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a non-zero value. The block is then
    // skipped, the structs are still freed, and the bytes written so far are returned.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, write_bytes, nullptr);
        png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour_type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
        if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
        if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), (int)s.trans.size(), nullptr);
        if (s.trans_colour) png_set_tRNS(png, info, nullptr, 0, &s.trans_value);
        // This writes the chunks that come before the image data, so gamma, palette and
        // transparency have to be set by now.
        png_write_info(png, info);
        // The row size is derived from the samples, so they must hold height rows of equal length,
        // and height must not be 0.
        const size_t row_bytes = s.samples.size() / s.height;
        for (int y = 0; y < s.height; ++y) png_write_row(png, s.samples.data() + y * row_bytes);
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PngReader, ColourTransparencyBecomesAlpha)
{
    PngSpec s;
    s.samples = {10, 20, 30, 40, 50, 60};
    s.trans_colour = true;
    // The transparent colour equals the second pixel in all three channels, so that pixel alone
    // gets alpha 0.
    s.trans_value.red = 40;
    s.trans_value.green = 50;
    s.trans_value.blue = 60;
    DecodedImage image;
    ASSERT_EQ(read(image, write_png(s)), S_OK);
    EXPECT_EQ(image.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{40, 50, 60, 0}));

    PngSpec g;
    g.colour_type = PNG_COLOR_TYPE_GRAY;
    g.samples = {7, 9};
    g.trans_colour = true;
    g.trans_value.gray = 9;
    DecodedImage grey;
    ASSERT_EQ(read(grey, write_png(g)), S_OK);
    // Grey with a transparent value gains an alpha channel, while the plain grey files come out as
    // D3DFMT_L8.
    EXPECT_EQ(grey.format, D3DFMT_A8L8);
    EXPECT_EQ(pixel_at(grey, 0, 0), (Rgba{7, 7, 7, 255}));
    EXPECT_EQ(pixel_at(grey, 1, 0), (Rgba{9, 9, 9, 0}));
}

// The expected sample after correction for a 2.2 screen, rounded to nearest. For 64 and a file
// gamma of 1.0: 64 / 255 is 0.251, raised to 1 / 2.2 it is 0.533, which gives 136. A file gamma of
// 1 / 2.2 would leave values as they are.
int corrected(int value, double file_gamma) { return (int)(255.0 * std::pow(value / 255.0, 1.0 / (file_gamma * 2.2)) + 0.5); }

TEST(PngReader, GammaIsCorrectedForTheScreenUnlessTheFileIsSrgb)
{
    // A file gamma of 1.0 on a 2.2 screen: each sample becomes 255 (v / 255)^(1 / 2.2).
    PngSpec s;
    s.samples = {64, 128, 200, 0, 255, 32};
    s.gamma = 1.0;
    DecodedImage image;
    ASSERT_EQ(read(image, write_png(s)), S_OK);
    const Rgba a = pixel_at(image, 0, 0);
    EXPECT_NEAR(a.r, corrected(64, 1.0), 1);
    EXPECT_NEAR(a.g, corrected(128, 1.0), 1);
    EXPECT_NEAR(a.b, corrected(200, 1.0), 1);
    // 0 and 255 are fixed points of the curve, so they must come out unchanged.
    EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{0, 255, corrected(32, 1.0), 255}));

    // The same file with an sRGB chunk after the gAMA chunk (libpng's encoder refuses the pair, so the
    // chunk is inserted by hand).
    const Bytes plain = write_png(s);
    // IHDR takes 25 bytes (length 4, type 4, data 13, CRC 4) and gAMA 16 (4 + 4 + 4 + 4), so the
    // new chunk goes in at offset 49.
    Bytes with_srgb(plain.begin(), plain.begin() + 8 + 25 + 16);  // signature, IHDR, gAMA
    const Bytes srgb_chunk = {0, 0, 0, 1, 's', 'R', 'G', 'B', 0};
    with_srgb.insert(with_srgb.end(), srgb_chunk.begin(), srgb_chunk.end());
    // A chunk's CRC covers its type and data but not its length, hence the 5 bytes from offset 4
    // on. It is stored with the high byte first.
    const uLong crc = crc32(0, srgb_chunk.data() + 4, 5);
    for (int shift = 24; shift >= 0; shift -= 8) with_srgb.push_back((uint8_t)(crc >> shift));
    with_srgb.insert(with_srgb.end(), plain.begin() + 8 + 25 + 16, plain.end());
    // Confirms that the chunk before the insertion point really is gAMA; if the encoder wrote
    // another chunk there, the fixed offsets would be wrong.
    ASSERT_EQ(std::string(plain.begin() + 8 + 25 + 4, plain.begin() + 8 + 25 + 8), "gAMA");
    DecodedImage srgb;
    ASSERT_EQ(read(srgb, with_srgb), S_OK);
    // The samples come back as stored: the sRGB chunk overrides the gamma of 1.0.
    EXPECT_EQ(pixel_at(srgb, 0, 0), (Rgba{64, 128, 200, 255}));

    // Palette pictures get the table of the rule, applied once to the file's colours.
    PngSpec p;
    p.colour_type = PNG_COLOR_TYPE_PALETTE;
    p.samples = {0, 1};
    p.palette = {{64, 128, 200}, {1, 2, 3}};
    // One alpha value for two colours: entry 0 gets 77 and entry 1 falls back to 255. Gamma
    // correction changes the colours but not the alpha.
    p.trans = {77};
    p.gamma = 1.0;
    DecodedImage indexed;
    ASSERT_EQ(read(indexed, write_png(p)), S_OK);
    EXPECT_EQ(pixel_at(indexed, 0, 0), (Rgba{corrected(64, 1.0), corrected(128, 1.0), corrected(200, 1.0), 77}));
    EXPECT_EQ(pixel_at(indexed, 1, 0), (Rgba{corrected(1, 1.0), corrected(2, 1.0), corrected(3, 1.0), 255}));
    EXPECT_EQ(indexed.palette[2].peRed, 0xFF);  // beyond the palette: 0xFF in all four bytes
    EXPECT_EQ(indexed.palette[2].peFlags, 0xFF);
}

TEST(PngReader, DataCutShortFailsWithTheReadError)
{
    const Bytes whole = read_fixture("im_rgb.png");
    const std::string text(whole.begin(), whole.end());
    const size_t idat = text.find("IDAT");
    // The cut positions below are counted from this offset, which is that of the chunk's type and
    // not of the length in front of it.
    ASSERT_NE(idat, std::string::npos);
    // Inside the image data, right after its chunk header, inside the header chunk, inside the signature.
    for (size_t keep : {idat + 6, idat + 4, (size_t)20, (size_t)8, (size_t)3}) {
        // The lengths leave two bytes of image data, none of it, part of IHDR (which ends at 33),
        // the bare 8-byte signature, and 3 bytes of the signature.
        const Bytes cut(whole.begin(), whole.begin() + keep);
        DecodedImage image;
        char message[PNG_MESSAGE_SIZE];
        EXPECT_EQ(read_png_diagnosed(&image, cut.data(), (UINT)cut.size(), message, sizeof message), E_FAIL);
        // Each cut must give the same text, even the one inside the signature, so running out of
        // data is reported before the signature is judged.
        EXPECT_STREQ(message, "read error") << keep;
    }
    Bytes not_png = whole;
    // Replaces the P of the signature; the rest of the file stays intact, so the signature check
    // alone must refuse it.
    not_png[1] = 'Q';
    DecodedImage image;
    EXPECT_EQ(read(image, not_png), E_FAIL);
}

}  // namespace
