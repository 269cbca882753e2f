// Replay pictures: PNG writing, texture levels expanded to RGBA from every 8-, 16- and 32-bit layout, the draw
// log's lines and texture files, and the contact sheet with its digit labels.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "case_name.h"
#include "json_fields.h"
#include "replay/contact_sheet.h"
#include "replay/draw_log.h"
#include "replay/png_file.h"
#include "scratch_folder.h"
#include "texture/texture.h"

namespace {

using namespace qv::replay;
namespace fs = std::filesystem;

TEST(ReplayPictures, XrgbRowsBecomeRgbPngsThatReadBack)
{
    // Two rows of three pixels with a padded pitch; the X byte must not leak into the colours.
    const int width = 3, height = 2, pitch_words = 4;
    // The fourth word of each row is padding and must be skipped. The top bytes vary (0xFF, 0x00,
    // 0x12, 0xAB) so that one leaking into red, green or blue would change the result.
    const uint32_t rows[height * pitch_words] = {0xFFFF0000, 0x0000FF00, 0x120000FF, 0xDEADBEEF,
                                                 0x00123456, 0xAB000000, 0x00FFFFFF, 0xDEADBEEF};
    RgbImage image = rgb_from_xrgb(rows, width, height, pitch_words * 4);
    const uint8_t expected[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0x12, 0x34, 0x56, 0, 0, 0, 255, 255, 255};
    ASSERT_EQ(image.pixels.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(image.pixels.data(), expected, sizeof expected), 0);

    const qv::test::ScratchFolder dir("replay-pictures");
    std::string error;
    ASSERT_TRUE(write_png_rgb(dir.file("a.png"), image, error)) << error;
    RgbImage back;
    ASSERT_TRUE(read_png_rgb(dir.file("a.png"), back, error)) << error;
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_EQ(back.pixels, image.pixels);

    // The folder `missing` does not exist and writing does not create it; the error must name the
    // file.
    EXPECT_FALSE(write_png_rgb(dir.file("missing/b.png"), image, error));
    EXPECT_NE(error.find("missing/b.png"), std::string::npos);
    EXPECT_FALSE(read_png_rgb(dir.file("none.png"), back, error));
    std::ofstream(dir.file("bad.png")) << "not a png";
    EXPECT_FALSE(read_png_rgb(dir.file("bad.png"), back, error));
}

// One stored pixel and the four 8-bit channels it must expand to. `bytes` is the size of a pixel
// in memory, so for 24-bit and smaller formats the upper bytes of `pixel` are unused.
struct LevelCase {
    D3DFORMAT format;
    uint32_t pixel;  // little-endian, low bytes first
    int bytes;
    uint8_t r, g, b, a;
};

// "R5G6B5_0x07E0": the format without its prefix and the stored pixel.
std::string level_case_name(const LevelCase& c)
{
    char pixel[16];
    // The width follows the pixel size, two hex digits a byte, so the 16-bit 0x07E0 keeps its
    // leading zero. The longest, 0x and eight digits, takes 11 of the 16 bytes with its
    // terminator.
    std::snprintf(pixel, sizeof pixel, "0x%0*X", 2 * c.bytes, static_cast<unsigned>(c.pixel));
    std::string format = format_name(c.format);
    if (format.rfind("D3DFMT_", 0) == 0) format = format.substr(7);
    return format + "_" + pixel;
}
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << level_case_name(c); }

class ReplayTextureLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ReplayTextureLevel, ExpandsToRgba)
{
    const LevelCase& c = GetParam();
    // 2 x 2 pixels with a padded pitch; every pixel the same.
    const int pitch = 2 * c.bytes + 3;
    // The three bytes over in each row keep the 0xCD fill. With two-byte pixels the pitch is 7, so
    // the second row starts at an odd offset, and a reader that ignored the pitch would take fill
    // bytes as pixels.
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * 2, 0xCD);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int k = 0; k < c.bytes; ++k) {
                // Low byte first, as the formats are stored: 0x07E0 is written as 0xE0, 0x07.
                bits[y * pitch + x * c.bytes + k] = static_cast<uint8_t>(c.pixel >> (8 * k));
            }
        }
    }
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(texture_level_to_rgba(c.format, bits.data(), pitch, 2, 2, rgba));
    ASSERT_EQ(rgba.size(), 16u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rgba[i * 4 + 0], c.r) << i;
        EXPECT_EQ(rgba[i * 4 + 1], c.g) << i;
        EXPECT_EQ(rgba[i * 4 + 2], c.b) << i;
        EXPECT_EQ(rgba[i * 4 + 3], c.a) << i;
    }
}

// Expected channels from the bit layouts: an n-bit value v widens to round(v * 255 / (2^n - 1)).
INSTANTIATE_TEST_SUITE_P(
    Formats, ReplayTextureLevel,
    ::testing::Values(LevelCase{D3DFMT_A8R8G8B8, 0x80FF4020, 4, 0xFF, 0x40, 0x20, 0x80},
                      LevelCase{D3DFMT_X8R8G8B8, 0x00123456, 4, 0x12, 0x34, 0x56, 255},
                      LevelCase{D3DFMT_R8G8B8, 0xA0B0C0, 3, 0xA0, 0xB0, 0xC0, 255},
                      LevelCase{D3DFMT_R5G6B5, 0xF800, 2, 255, 0, 0, 255},
                      LevelCase{D3DFMT_R5G6B5, 0x07E0, 2, 0, 255, 0, 255},
                      LevelCase{D3DFMT_R5G6B5, 0x0010, 2, 0, 0, 132, 255},      // 16 * 255 / 31 = 131.6
                      LevelCase{D3DFMT_X1R5G5B5, 0x83E0, 2, 0, 255, 0, 255},    // the X bit is ignored
                      LevelCase{D3DFMT_A1R5G5B5, 0x801F, 2, 0, 0, 255, 255},
                      LevelCase{D3DFMT_A1R5G5B5, 0x7C00, 2, 255, 0, 0, 0},
                      LevelCase{D3DFMT_A4R4G4B4, 0x48C3, 2, 0x88, 0xCC, 0x33, 0x44},
                      LevelCase{D3DFMT_X4R4G4B4, 0xF0F0, 2, 0, 0xFF, 0, 255},
                      LevelCase{D3DFMT_R3G3B2, 0xE3, 1, 255, 0, 255, 255},
                      LevelCase{D3DFMT_R3G3B2, 0x1C, 1, 0, 255, 0, 255},
                      LevelCase{D3DFMT_A8R3G3B2, 0x7F20, 2, 36, 0, 0, 0x7F},    // 1 * 255 / 7 = 36.4
                      LevelCase{D3DFMT_L8, 0x80, 1, 0x80, 0x80, 0x80, 255},
                      LevelCase{D3DFMT_A8L8, 0x40FF, 2, 255, 255, 255, 0x40},
                      LevelCase{D3DFMT_A4L4, 0x3C, 1, 0xCC, 0xCC, 0xCC, 0x33}),
    [](const auto& info) { return qv::test::case_name(level_case_name(info.param)); });

TEST(ReplayTextureLevel, BlockCompressedLevelsGoThroughTheCodecs)
{
    // One DXT1 block: colour 0 pure red (0xF800), colour 1 pure blue (0x001F), colour 0 > colour 1 so four
    // colours; index rows 0, 1, 2, 3 give red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::vector<uint8_t> rgba;
    // For a block format the pitch is the size of a row of blocks: a 4 x 4 level is one block of 8
    // bytes.
    ASSERT_TRUE(texture_level_to_rgba(D3DFMT_DXT1, block, 8, 4, 4, rgba));
    ASSERT_EQ(rgba.size(), 64u);
    const int expected[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &rgba[(y * 4 + x) * 4];
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(p[c], expected[y][c], 1) << x << "," << y << " channel " << c;
            }
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(ReplayTextureLevel, UnknownFormatsAndShortPitchesAreRefused)
{
    uint8_t bits[64] = {};
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(texture_level_to_rgba(D3DFMT_P8, bits, 4, 4, 4, rgba)) << "no palette to show it with";
    EXPECT_FALSE(texture_level_to_rgba(static_cast<D3DFORMAT>(12345), bits, 16, 4, 4, rgba));
    // Two pixels of four bytes need a pitch of 8, so 7 is one short. The next call has the right
    // pitch and fails on the null pointer alone.
    EXPECT_FALSE(texture_level_to_rgba(D3DFMT_A8R8G8B8, bits, 7, 2, 2, rgba));
    EXPECT_FALSE(texture_level_to_rgba(D3DFMT_A8R8G8B8, nullptr, 8, 2, 2, rgba));
}

TEST(ReplayDrawLog, VertexCountsFollowThePrimitiveType)
{
    // A fan or strip of n triangles has n + 2 vertices, so 4 give 6; lists take 3n or, for lines,
    // 2n; a line strip takes n + 1.
    EXPECT_EQ(primitive_vertex_count(D3DPT_TRIANGLEFAN, 4), 6u);
    EXPECT_EQ(primitive_vertex_count(D3DPT_TRIANGLESTRIP, 1), 3u);
    EXPECT_EQ(primitive_vertex_count(D3DPT_TRIANGLELIST, 2), 6u);
    EXPECT_EQ(primitive_vertex_count(D3DPT_LINELIST, 3), 6u);
    EXPECT_EQ(primitive_vertex_count(D3DPT_LINESTRIP, 3), 4u);
    EXPECT_EQ(primitive_vertex_count(D3DPT_POINTLIST, 5), 5u);
    // No primitives means no vertices, not the 2 that n + 2 would give; an unknown type also
    // counts as 0.
    EXPECT_EQ(primitive_vertex_count(D3DPT_TRIANGLEFAN, 0), 0u);
    EXPECT_EQ(primitive_vertex_count(static_cast<D3DPRIMITIVETYPE>(99), 3), 0u);
}

// A texture of A8R8G8B8 levels held in memory: 2 x 1 and 1 x 1.
class FakeTexture : public IDirect3DTexture8 {
public:
    uint32_t level0[2] = {0xFF102030, 0x80FFFFFF};
    uint32_t level1[1] = {0x00000000};
    // The counts let a test see how often the log reads the texture and that it unlocks what it
    // locks.
    int locks = 0;
    int unlocks = 0;

    // The textures live on the test's stack, so the reference count is a constant and Release
    // never deletes.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice8**) override { return E_NOTIMPL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 2; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level > 1) {
            return E_INVALIDARG;
        }
        *desc = {};
        desc->Format = D3DFMT_A8R8G8B8;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Width = level == 0 ? 2 : 1;
        desc->Height = 1;
        return S_OK;
    }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface8**) override { return E_NOTIMPL; }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT*, DWORD) override
    {
        ++locks;
        // The pointer leads straight into the arrays above, and the pitch is the exact row size, 2
        // x 4 or 1 x 4 bytes. The rectangle and flags are ignored: the whole level is handed out.
        locked->pBits = level == 0 ? static_cast<void*>(level0) : static_cast<void*>(level1);
        locked->Pitch = level == 0 ? 8 : 4;
        return S_OK;
    }
    HRESULT UnlockRect(UINT) override
    {
        ++unlocks;
        return S_OK;
    }
};

std::vector<std::string> read_lines(std::FILE* f)
{
    // C streams need a flush or seek between writing and reading; the rewind also goes back to the
    // first line. The file stays open, and the caller closes it.
    std::fflush(f);
    std::rewind(f);
    std::vector<std::string> lines;
    std::string line;
    // An int, not a char: EOF has to stay apart from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    EXPECT_TRUE(line.empty()) << "every line ends with a newline";
    return lines;
}

TEST(ReplayDrawLog, WritesEveryCallAndEachTextureOnce)
{
    const qv::test::ScratchFolder dir("replay-pictures");
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    FakeTexture texture;
    {
        // The callback supplies the ids: 7 for this texture. The block ends the log's life before
        // the file is read back, and the test still closes `f` itself.
        DrawLog log(f, dir.path().string(), [&](IDirect3DBaseTexture8* t) { return t == &texture ? 7 : -1; });
        log.set_frame(42);
        log.on_clear(3, 0xFF000000, 1.0f, 0);
        log.on_begin_scene();
        log.on_set_render_state(static_cast<D3DRENDERSTATETYPE>(7), 1);
        log.on_set_texture_stage_state(0, static_cast<D3DTEXTURESTAGESTATETYPE>(1), 4);
        D3DMATRIX m{};
        for (int i = 0; i < 16; ++i) {
            // Sixteen different values in row order, so a transposed or shortened matrix would
            // show in the expected line.
            m.m[i / 4][i % 4] = static_cast<float>(i) + 0.5f;
        }
        log.on_set_transform(static_cast<D3DTRANSFORMSTATETYPE>(256), m);
        log.on_set_vertex_shader(0x142);
        // Bound, unbound and bound again: the first call alone may write the description and lock
        // the levels, the third names just the id.
        log.on_set_texture(0, &texture);
        log.on_set_texture(0, nullptr);
        log.on_set_texture(0, &texture);
        // Matches handle 0x142 set above: position (0x002), diffuse colour (0x040) and one texture
        // coordinate pair (0x100). The log has to print the fourth value as an integer and the
        // others as floats.
        struct Vertex {
            float x, y, z;
            DWORD diffuse;
            float u, v;
        };
        static_assert(sizeof(Vertex) == 24);
        const Vertex fan[3] = {{0, 1, 2, 0xFFFFFFFF, 0, 0}, {-1.5f, 0, 0.25f, 0x80FF0000, 1, 0}, {3, 4, 5, 0, 0.5f, 1}};
        log.on_draw_primitive_up(D3DPT_TRIANGLEFAN, 1, fan, sizeof(Vertex));
        log.on_end_scene();
        log.on_present(0);
        // The top bit is set, so as a signed HRESULT the value is negative and is logged as
        // -2005530520.
        log.on_reset(static_cast<HRESULT>(0x88760868));
        EXPECT_TRUE(log.error().empty()) << log.error();
    }
    // The texture's description stands as a line of its own just before the SetTexture that first
    // binds it.
    const std::vector<std::string> expected = {
        R"({"frame":42,"method":"Clear","flags":3,"color":4278190080,"z":1,"stencil":0})",
        R"({"frame":42,"method":"BeginScene"})",
        R"({"frame":42,"method":"SetRenderState","state":7,"value":1})",
        R"({"frame":42,"method":"SetTextureStageState","stage":0,"type":1,"value":4})",
        R"({"frame":42,"method":"SetTransform","state":256,"matrix":[0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,14.5,15.5]})",
        R"({"frame":42,"method":"SetVertexShader","handle":322})",
        R"({"frame":42,"texture":{"id":7,"width":2,"height":1,"levels":2,"format":21}})",
        R"({"frame":42,"method":"SetTexture","stage":0,"texture":7})",
        R"({"frame":42,"method":"SetTexture","stage":0,"texture":null})",
        R"({"frame":42,"method":"SetTexture","stage":0,"texture":7})",
        R"({"frame":42,"method":"DrawPrimitiveUP","type":6,"count":1,"stride":24,"vertices":[[0,1,2,4294967295,0,0],[-1.5,0,0.25,2164195328,1,0],[3,4,5,0,0.5,1]]})",
        R"({"frame":42,"method":"EndScene"})",
        R"({"frame":42,"method":"Present","result":0})",
        R"({"frame":42,"method":"Reset","result":-2005530520})",
    };
    EXPECT_EQ(read_lines(f), expected);
    std::fclose(f);

    EXPECT_EQ(texture.locks, 2) << "each level is read once";
    EXPECT_EQ(texture.unlocks, 2);
    png_image image;
    // libpng's simplified API wants the struct zeroed and the version set before the read begins.
    // It is used directly here because RgbImage has no alpha channel to check.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("texture-7-level-0.png").c_str()));
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 1u);
    // Set after the header is read, since that call fills in the file's own format. Stride 0 below
    // then means tightly packed rows, 2 x 4 = 8 bytes.
    image.format = PNG_FORMAT_RGBA;
    uint8_t rgba[8];
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba, 0, nullptr));
    const uint8_t expected_rgba[8] = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
    EXPECT_EQ(std::memcmp(rgba, expected_rgba, sizeof rgba), 0);
    EXPECT_TRUE(fs::exists(dir.file("texture-7-level-1.png")));
    EXPECT_FALSE(fs::exists(dir.file("texture-7-level-2.png")));
}

TEST(ReplayDrawLog, UnknownTexturesAreNumberedInFirstBoundOrder)
{
    const qv::test::ScratchFolder dir("replay-pictures");
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    FakeTexture a, b;
    {
        // With no callback the log numbers textures itself, from 0 in the order of first binding:
        // b gets 0 and a gets 1, whatever the order of their declaration.
        DrawLog log(f, dir.path().string());
        log.on_set_texture(0, &b);
        log.on_set_texture(0, &a);
        log.on_set_texture(0, &b);
    }
    auto lines = read_lines(f);
    std::fclose(f);
    ASSERT_EQ(lines.size(), 5u);
    // A texture's first binding describes it under its new number; later ones name the number alone.
    using qv::test::json_field;
    EXPECT_EQ(json_field(json_field(lines[0], "texture"), "id"), "0");
    EXPECT_EQ(json_field(lines[1], "texture"), "0");
    EXPECT_EQ(json_field(json_field(lines[2], "texture"), "id"), "1");
    EXPECT_EQ(json_field(lines[3], "texture"), "1");
    EXPECT_EQ(json_field(lines[4], "texture"), "0");
}

TEST(ReplayContactSheet, ShrinksIntoAGridWithLabels)
{
    // 8 x 4 checkerboard of black and white: every 2 x 2 block averages to 127.5, rounded to 128.
    RgbImage checker;
    checker.width = 8;
    checker.height = 4;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t v = ((x + y) & 1) ? 255 : 0;
            checker.pixels.insert(checker.pixels.end(), {v, v, v});
        }
    }
    SheetLayout layout;
    layout.columns = 2;
    layout.shrink = 2;
    layout.gap = 1;
    layout.label_scale = 0;  // no labels: the thumbnails alone
    // All entries point at the one image, which has to outlive the call. Three pictures in two
    // columns leave a fourth cell empty.
    std::vector<SheetEntry> entries(3, SheetEntry{&checker, ""});
    RgbImage sheet = compose_contact_sheet(entries, layout);
    // Two columns of 4 x 2 thumbnails, two rows, gaps of 1 all round.
    ASSERT_EQ(sheet.width, 2 * (4 + 1) + 1);
    // With the numbers put in, the sheet is 2 x 5 + 1 = 11 wide and 2 x 3 + 1 = 7 high.
    ASSERT_EQ(sheet.height, 2 * (2 + 1) + 1);
    auto at = [&](int x, int y) { return sheet.pixels[(static_cast<size_t>(y) * sheet.width + x) * 3]; };
    EXPECT_EQ(at(1, 1), 128);
    EXPECT_EQ(at(4, 2), 128);
    EXPECT_EQ(at(6, 1), 128);   // second thumbnail, from x = 6
    EXPECT_EQ(at(1, 4), 128);   // third thumbnail, second row from y = 4
    // Taken from the corner, which lies in the outer gap, so the test doesn't fix the colour
    // itself, only that it differs from a thumbnail's.
    const uint8_t background = at(0, 0);
    EXPECT_NE(background, 128);
    EXPECT_EQ(at(5, 1), background);  // gap between the columns
    EXPECT_EQ(at(1, 3), background);  // gap between the rows
    EXPECT_EQ(at(7, 4), background);  // the empty fourth cell

    EXPECT_TRUE(compose_contact_sheet({}, layout).pixels.empty());
}

TEST(ReplayContactSheet, LabelsAreDrawnInTheDigitFont)
{
    RgbImage image;
    image.width = 40;
    image.height = 12;
    // 100 is neither the 0 of the plate nor the 255 of a dot, so pixels the label should not touch
    // can be told apart.
    image.pixels.assign(40 * 12 * 3, 100);
    draw_label(image, 2, 1, "10", 1);
    auto at = [&](int x, int y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 3]; };
    // Glyphs start one dot inside the plate: "1" at x = 3, "0" at x = 9, rows from y = 2.
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        for (int col = 0; col < GLYPH_WIDTH; ++col) {
            EXPECT_EQ(at(3 + col, 2 + row), glyph_dot('1', col, row) ? 255 : 0) << col << "," << row;
            EXPECT_EQ(at(9 + col, 2 + row), glyph_dot('0', col, row) ? 255 : 0) << col << "," << row;
        }
    }
    // "1" is a vertical bar with a foot: its middle column is set on every row, and the foot spans three dots.
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        EXPECT_TRUE(glyph_dot('1', 2, row));
    }
    EXPECT_TRUE(glyph_dot('1', 1, 6) && glyph_dot('1', 3, 6));
    EXPECT_EQ(at(1, 1), 100) << "outside the plate";
    EXPECT_EQ(at(2, 1), 0) << "plate corner";
    // Every digit differs from every other one.
    for (char a = '0'; a <= '9'; ++a) {
        // Starting at a + 1 checks each pair once: 45 pairs for ten digits.
        for (char b = a + 1; b <= '9'; ++b) {
            bool differ = false;
            for (int i = 0; i < GLYPH_WIDTH * GLYPH_HEIGHT; ++i) {
                // i runs over the dots row by row: the remainder is the column and the quotient
                // the row. One different dot is enough.
                differ = differ || glyph_dot(a, i % GLYPH_WIDTH, i / GLYPH_WIDTH) != glyph_dot(b, i % GLYPH_WIDTH, i / GLYPH_WIDTH);
            }
            EXPECT_TRUE(differ) << a << " " << b;
        }
    }
}

}  // namespace
