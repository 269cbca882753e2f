// The two limits every reader holds a header to, at their edges: a side of 16384 pixels is read and 16385 is
// refused, in each format a header states a size in; and a picture of exactly 256 MiB passes the budget while
// one more row is refused before anything is allocated. Files are built here byte by byte, or by libpng and libjpeg.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>

#include "case_name.h"
#include "texture/decode_fixtures.h"
#include "texture/diagnosis.h"
#include "texture/jpeg_writer.h"

using namespace qv::test;

namespace {

constexpr UINT SIDE_LIMIT = 16384;
constexpr size_t BUDGET_BYTES = size_t(256) << 20;

// ---- Writers -----------------------------------------------------------------------------------------------

constexpr size_t BMP_HEADERS = 14 + 40;
constexpr uint32_t BMP_RLE8 = 1;

// A BMP file of `bits` per pixel (a grey ramp for 8 bits), run-length coded when asked, with `data` after the
// colour table. Its size field is the file's true size.
Bytes bmp(uint32_t width, uint32_t height, unsigned bits, uint32_t compression, const Bytes& data)
{
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    ByteWriter w;
    w.text("BM").u32((uint32_t)(BMP_HEADERS + 4 * colours + data.size())).u32(0).u32((uint32_t)(BMP_HEADERS + 4 * colours));
    w.u32(40).u32(width).u32(height).u16(1).u16(bits).u32(compression).u32(0).u32(0).u32(0).u32(0).u32(0);
    for (uint32_t i = 0; i < colours; ++i) w.u8(i).u8(i).u8(i).u8(0);
    return w.append(data).bytes;
}

// Run-length data that ends the bitmap at once: every index stays 0.
const Bytes RLE_END_OF_BITMAP = {0, 1};

Bytes ppm(uint32_t width, uint32_t height, size_t data_bytes)
{
    ByteWriter w;
    w.text("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    return w.fill(data_bytes, 0x80).bytes;
}

// An uncompressed 8-bit grey TGA stored top row first.
Bytes tga(uint32_t width, uint32_t height)
{
    constexpr unsigned GREY = 3, TOP_FIRST = 0x20;
    ByteWriter w;
    w.u8(0).u8(0).u8(GREY).u16(0).u16(0).u8(0).u16(0).u16(0).u16(width).u16(height).u8(8).u8(TOP_FIRST);
    return w.fill((size_t)width * height, 0x40).bytes;
}

// An A8R8G8B8 DDS of one level.
Bytes dds(uint32_t width, uint32_t height)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1007).u32(height).u32(width).u32(0).u32(0).u32(1).fill(44, 0);
    w.u32(32).u32(0x41).u32(0).u32(32).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0xFF000000);
    w.u32(0x1000).u32(0).u32(0).u32(0).u32(0);
    return w.fill((size_t)4 * width * height, 0x33).bytes;
}

void append_png_bytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// A PNG through libpng: 8-bit samples of `colour_type`, every row written.
Bytes png(uint32_t width, uint32_t height, int colour_type)
{
    Bytes out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer)) == 0) {
        png_set_write_fn(writer, &out, append_png_bytes, nullptr);
        png_set_IHDR(writer, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(writer, info);
        std::vector<png_byte> row(png_get_rowbytes(writer, info), 0x60);
        for (uint32_t y = 0; y < height; ++y) png_write_row(writer, row.data());
        png_write_end(writer, info);
    }
    png_destroy_write_struct(&writer, &info);
    return out;
}

// A one-row PNG whose header then says it has `rows` rows: IHDR's height (bytes 20 to 23, big-endian) and its
// CRC (bytes 29 to 32, over the chunk type and data) rewritten.
Bytes png_claiming_rows(uint32_t width, uint32_t rows, int colour_type)
{
    constexpr size_t HEIGHT_AT = 20, TYPE_AT = 12, CRC_AT = 29, TYPE_AND_DATA = 17;
    Bytes file = png(width, 1, colour_type);
    for (int i = 0; i < 4; ++i) file[HEIGHT_AT + i] = (uint8_t)(rows >> (24 - 8 * i));
    const uLong crc = crc32(0, file.data() + TYPE_AT, TYPE_AND_DATA);
    for (int i = 0; i < 4; ++i) file[CRC_AT + i] = (uint8_t)(crc >> (24 - 8 * i));
    return file;
}

// A grey JPEG through libjpeg.
Bytes jpeg(uint32_t width, uint32_t height)
{
    return compress_jpeg((int)width, (int)height, 1, 0, false,
                         [](unsigned, std::vector<JSAMPLE>& row) { std::fill(row.begin(), row.end(), (JSAMPLE)0x70); });
}

struct Decoded {
    HRESULT result;
    ImageInfo info;
    std::string reader;  // the reader that took the bytes, or that recognised and refused them
    std::string reason;
};

Decoded decode(const Bytes& bytes)
{
    DecodedImage image;
    Decoded d{};
    const char* reader = nullptr;
    qv::texture::DecodeDiagnosis diagnosis;
    d.result = qv::texture::decode_image_diagnosed(&image, bytes.data(), (UINT)bytes.size(), &d.info, &reader,
                                                   &diagnosis);
    d.reader = reader ? reader : diagnosis.reader ? diagnosis.reader : "";
    d.reason = diagnosis.reason;
    return d;
}

// ---- The side limit ------------------------------------------------------------------------------------------

// A file of width x height in one format, the reader that recognises it ("": none, by its signature) and the
// format it gives.
struct SideCase {
    const char* name;
    std::function<Bytes(uint32_t width, uint32_t height)> make;
    const char* reader;
    D3DFORMAT format;
    // Whether the refusal names the size and the limit. libpng checks the limit itself as it reads IHDR (it is
    // given the same 16384) and says only "Invalid IHDR data"; TGA has no signature, so no reader claims it.
    bool names_the_size;
};

const SideCase SIDE_CASES[] = {
    {"bmp", [](uint32_t w, uint32_t h) { return bmp(w, h, 8, BMP_RLE8, RLE_END_OF_BITMAP); }, "bmp", D3DFMT_P8, true},
    {"ppm", [](uint32_t w, uint32_t h) { return ppm(w, h, (size_t)3 * w * h); }, "ppm", D3DFMT_X8R8G8B8, true},
    {"dds", dds, "dds", D3DFMT_A8R8G8B8, true},
    {"png", [](uint32_t w, uint32_t h) { return png(w, h, PNG_COLOR_TYPE_GRAY); }, "png", D3DFMT_L8, false},
    {"jpeg", jpeg, "jpeg", D3DFMT_L8, true},
    {"tga", tga, "", D3DFMT_L8, false},
};

void PrintTo(const SideCase& c, std::ostream* out) { *out << c.name; }

class SideLimit : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideLimit, SixteenThousandThreeHundredEightyFourIsReadAndOneMoreRefused)
{
    const SideCase& c = GetParam();
    for (const bool wide : {true, false}) {
        for (const UINT side : {SIDE_LIMIT, SIDE_LIMIT + 1}) {
            const UINT width = wide ? side : 1, height = wide ? 1 : side;
            SCOPED_TRACE(::testing::Message() << width << " x " << height);
            const Decoded d = decode(c.make(width, height));
            if (side == SIDE_LIMIT) {
                ASSERT_EQ(d.result, S_OK) << d.reason;
                EXPECT_EQ(d.reader, c.reader[0] ? c.reader : "tga");
                EXPECT_EQ(d.info.format, c.format);
                EXPECT_EQ(d.info.width, width);
                EXPECT_EQ(d.info.height, height);
                continue;
            }
            // Refused by its own reader, not taken by a later one.
            EXPECT_EQ(d.result, TEXERR_UNRECOGNISED_IMAGE);
            EXPECT_EQ(d.reader, c.reader);
            if (c.names_the_size) {
                EXPECT_NE(d.reason.find(std::to_string(SIDE_LIMIT + 1)), std::string::npos) << d.reason;
                EXPECT_NE(d.reason.find("16384 x 16384"), std::string::npos) << d.reason;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, SideLimit, ::testing::ValuesIn(SIDE_CASES), NamedBy<&SideCase::name>());

// ---- The picture budget ---------------------------------------------------------------------------------------

// A header promising a picture whose decoded rows need `rows` x (the format's pitch) bytes, with no pixel data:
// within the budget the read goes on and finds the data missing; over it, the header is refused as it is read.
struct BudgetCase {
    const char* name;
    std::function<Bytes(uint32_t rows)> header;
    uint32_t pitch;  // bytes of one decoded row
    const char* reader;
    const char* format;        // the name the reader's reasons begin with
    const char* missing_data;  // the reason when the budget is passed and the rows are not there
};

constexpr uint32_t align4(uint32_t bytes) { return (bytes + 3) / 4 * 4; }

// Each reader's decoded pitch for a picture 16384 wide: PPM and 8-bit RGB PNG rows become X8R8G8B8 (4 bytes a
// pixel), 32-bit BMP rows stay so, 24-bit BMP rows are 3 bytes a pixel padded to a multiple of 4.
const BudgetCase BUDGET_CASES[] = {
    {"ppm", [](uint32_t rows) { return ppm(SIDE_LIMIT, rows, 0); }, 4 * SIDE_LIMIT, "ppm", "PPM",
     "PPM: the data ends early (truncated)"},
    {"bmp_32_bit", [](uint32_t rows) { return bmp(SIDE_LIMIT, rows, 32, 0, {}); }, 4 * SIDE_LIMIT, "bmp", "BMP",
     "BMP: the data ends early (truncated)"},
    {"bmp_24_bit", [](uint32_t rows) { return bmp(SIDE_LIMIT, rows, 24, 0, {}); }, align4(3 * SIDE_LIMIT), "bmp",
     "BMP", "BMP: the data ends early (truncated)"},
    // libpng's words for image data that ends before the rows do.
    {"png_rgb", [](uint32_t rows) { return png_claiming_rows(SIDE_LIMIT, rows, PNG_COLOR_TYPE_RGB); }, 4 * SIDE_LIMIT,
     "png", "PNG", "PNG: Not enough image data"},
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class PictureBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(PictureBudget, TheLastRowThatFitsIsReadOnAndTheNextOneRefused)
{
    const BudgetCase& c = GetParam();
    // 2^28 / 65536 = 4096 rows fit exactly; 2^28 / 49152 = 5461.33, so 5461 rows fit (268419072 bytes).
    const uint32_t fitting = (uint32_t)(BUDGET_BYTES / c.pitch);
    for (const uint32_t rows : {fitting, fitting + 1}) {
        SCOPED_TRACE(::testing::Message() << SIDE_LIMIT << " x " << rows);
        const Decoded d = decode(c.header(rows));
        EXPECT_EQ(d.result, TEXERR_UNRECOGNISED_IMAGE);
        EXPECT_EQ(d.reader, c.reader);
        const std::string over = std::string(c.format) + ": a " + std::to_string(SIDE_LIMIT) + " x " +
                                 std::to_string(rows) + " picture needs more than 256 MiB";
        EXPECT_EQ(d.reason, rows == fitting ? std::string(c.missing_data) : over);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, PictureBudget, ::testing::ValuesIn(BUDGET_CASES), NamedBy<&BudgetCase::name>());

}  // namespace
