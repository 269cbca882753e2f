// The texture library's vector paths held bit for bit to its plain loops: every pixel format through every
// filter (onto itself, to and from a partner format, 2-D and 3-D), the DXT block encoders, and DXT blocks whose
// encoding the format's own reading fixes, worked out here by hand and checked on every path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/codecs/simd_path.h"
#include "texture/format_surface.h"

namespace {

using qv::texture::SIMD_AVX2;
using qv::texture::SIMD_OFF;
using qv::texture::SIMD_SSE2;
using qv::texture::SimdPath;

using qv::texture_test::CODEC_FORMATS;
using qv::texture_test::GUARD_BYTES;

const SimdPath VECTOR_PATHS[] = {SIMD_SSE2, SIMD_AVX2};
const SimdPath EVERY_PATH[] = {SIMD_OFF, SIMD_SSE2, SIMD_AVX2};

const D3DFORMAT DXT_FORMATS[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// Runs a scope on one path; `held` says whether the processor offers it. The path in force before is restored.
class ForcedPath {
public:
    explicit ForcedPath(SimdPath path)
    {
        qv::texture::set_simd_path(path);
        held = qv::texture::simd_path() == path;
    }
    ~ForcedPath() { qv::texture::reset_simd_path(); }
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;
    bool held = false;
};

// ---- The switch itself ----------------------------------------------------------------------------------------

TEST(SimdPath, NamesReadBackAndAnythingElseIsRefused)
{
    for (SimdPath path : EVERY_PATH) {
        SimdPath read = SIMD_OFF;
        ASSERT_TRUE(qv::texture::parse_simd_path(qv::texture::simd_path_name(path), &read));
        EXPECT_EQ(read, path);
    }
    SimdPath read = SIMD_OFF;
    EXPECT_TRUE(qv::texture::parse_simd_path("AVX2", &read));
    EXPECT_EQ(read, SIMD_AVX2);
    for (const char* bad : {"", "sse", "avx", "avx512", "sse2 ", "0", "off\n", "of"})
        EXPECT_FALSE(qv::texture::parse_simd_path(bad, &read)) << '"' << bad << '"';
}

TEST(SimdPath, AForcedPathIsHeldToWhatTheProcessorOffers)
{
    const SimdPath widest = qv::texture::widest_simd_path();
    for (SimdPath wanted : EVERY_PATH) {
        ForcedPath forced(wanted);
        EXPECT_EQ(qv::texture::simd_path(), wanted < widest ? wanted : widest) << qv::texture::simd_path_name(wanted);
    }
}

// The per-path CTest runs set QV_SIMD; this checks that the run really is on that path (or the widest below it).
TEST(SimdPath, TheEnvironmentChoosesWhenNothingIsForced)
{
    qv::texture::reset_simd_path();
    const char* value = std::getenv("QV_SIMD");
    SimdPath wanted = SIMD_AVX2;
    if (value != nullptr && value[0] != '\0') {
        ASSERT_TRUE(qv::texture::parse_simd_path(value, &wanted)) << value;
    }
    const SimdPath widest = qv::texture::widest_simd_path();
    EXPECT_EQ(qv::texture::simd_path(), wanted < widest ? wanted : widest);
}

TEST(SimdPathDeathTest, ABadEnvironmentValueIsReportedInOneLineAndIgnored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, which has not read QV_SIMD yet
    EXPECT_EXIT(
        {
            setenv("QV_SIMD", "avx512\x1b[2J", 1);
            const bool widest = qv::texture::simd_path() == qv::texture::widest_simd_path();
            const bool again = qv::texture::simd_path() == qv::texture::widest_simd_path();  // no second line
            std::exit(widest && again ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^QV_SIMD=\"avx512\\\\x1b\\[2J\" is not off, sse2 or avx2; ignored\n$");
}

// ---- Every format through every filter -------------------------------------------------------------------------

using Surface = qv::texture_test::FormatSurface;

struct FilterCase {
    const char* name;
    DWORD filter;
    D3DCOLOR color_key;  // a key turns off the linear filter's direct A8R8G8B8 rows
};

constexpr D3DCOLOR OPAQUE_BLACK_KEY = 0xFF000000;

const FilterCase FILTERS[] = {
    {"none", FILTER_NONE, 0},
    {"point", FILTER_POINT, 0},
    {"linear", FILTER_LINEAR, 0},
    {"linear_clamped_keyed", FILTER_LINEAR | FILTER_NOWRAP_U | FILTER_NOWRAP_V | FILTER_NOWRAP_W, OPAQUE_BLACK_KEY},
    {"triangle_dithered", FILTER_TRIANGLE | FILTER_DITHER, 0},
    {"box", FILTER_BOX, 0},
    {"box_dithered", FILTER_BOX | FILTER_DITHER, 0},
};

// Source and destination sizes: the same, halved, enlarged, shrunk by an odd ratio, and two volumes. Widths are
// not multiples of the vector steps, so every loop also runs its plain tail.
struct Sizes {
    UINT sw, sh, sd, dw, dh, dd;
};

const Sizes SIZES[] = {{38, 10, 1, 38, 10, 1}, {38, 10, 1, 19, 5, 1}, {38, 10, 1, 45, 13, 1},
                       {38, 10, 1, 29, 7, 1},  {38, 6, 4, 19, 3, 2},  {38, 6, 4, 45, 7, 3}};

struct Converted {
    HRESULT result;
    std::vector<uint8_t> memory;
};

Converted convert(SimdPath path, D3DFORMAT from, D3DFORMAT to, const Sizes& s, const FilterCase& filter, bool* held)
{
    PALETTEENTRY palette[PALETTE_SIZE];
    for (UINT i = 0; i < PALETTE_SIZE; ++i)
        palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), static_cast<BYTE>(i * 3)};
    Surface source(from, s.sw, s.sh, s.sd);
    Surface dest(to, s.dw, s.dh, s.dd);
    if (from == D3DFMT_A8R8G8B8 || from == D3DFMT_X8R8G8B8)
        for (size_t i = 0; i + 4 <= source.memory.size() - GUARD_BYTES; i += 20) {
            const uint32_t black = OPAQUE_BLACK_KEY;  // some pixels the key matches
            std::memcpy(&source.memory[i], &black, 4);
        }
    ForcedPath forced(path);
    *held = forced.held;
    const HRESULT hr = blit_pixels(dest.box(palette, 0), source.box(palette, filter.color_key), filter.filter);
    return {hr, dest.memory};
}

using PathFormatFilter = std::tuple<SimdPath, D3DFORMAT, FilterCase>;

class VectorPathTest : public ::testing::TestWithParam<PathFormatFilter> {};

TEST_P(VectorPathTest, GivesThePlainLoopsBytes)
{
    const auto& [path, format, filter] = GetParam();
    const bool is_signed = find_format_info(format).kind == FORMAT_KIND_SIGNED;
    const D3DFORMAT partner = is_signed ? D3DFMT_Q8W8V8U8 : D3DFMT_A8R8G8B8;
    const D3DFORMAT pairs[][2] = {{format, format}, {format, partner}, {partner, format}};
    int converted = 0;
    for (const auto& pair : pairs)
        for (const Sizes& s : SIZES) {
            SCOPED_TRACE(::testing::Message() << format_name(pair[0]) << " -> " << format_name(pair[1]) << ", " << s.sw
                                              << "x" << s.sh << "x" << s.sd << " -> " << s.dw << "x" << s.dh << "x"
                                              << s.dd);
            bool held = false;
            const Converted plain = convert(SIMD_OFF, pair[0], pair[1], s, filter, &held);
            const Converted vector = convert(path, pair[0], pair[1], s, filter, &held);
            if (!held) GTEST_SKIP() << "this processor has no " << qv::texture::simd_path_name(path);
            ASSERT_EQ(vector.result, plain.result);
            ASSERT_EQ(vector.memory.size(), plain.memory.size());
            size_t first = 0;
            while (first < plain.memory.size() && vector.memory[first] == plain.memory[first]) ++first;
            ASSERT_EQ(first, plain.memory.size()) << "first different byte";
            converted += plain.result == S_OK;
        }
    EXPECT_GT(converted, 0);  // something was converted, not only refused on both paths alike
}

std::string path_format_filter_name(const ::testing::TestParamInfo<PathFormatFilter>& info)
{
    return qv::test::case_name(std::string(qv::texture::simd_path_name(std::get<0>(info.param))) + " " +
                               format_name(std::get<1>(info.param)) + " " + std::get<2>(info.param).name);
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorPathTest,
                         ::testing::Combine(::testing::ValuesIn(VECTOR_PATHS), ::testing::ValuesIn(CODEC_FORMATS),
                                            ::testing::ValuesIn(FILTERS)),
                         path_format_filter_name);

// ---- DXT block encoders ----------------------------------------------------------------------------------------

using Block = std::vector<uint8_t>;  // 16 pixels of R, G, B, A

// Blocks of many kinds: noise around one colour, ramps, two colours, alpha edges, all from one generator; and
// two blocks of the game's pictures (the ghost's edge, the title's dark blue) whose least-squares endpoints lie
// on a half step of the 5:6:5 grid, where the order of a sum once decided the code.
std::vector<Block> encoder_blocks()
{
    std::vector<Block> blocks;
    blocks.push_back({19, 22, 63, 255, 19, 22, 63, 255, 19, 22, 63, 255, 19, 22, 63, 255,
                      19, 23, 64, 255, 19, 23, 64, 255, 19, 23, 64, 255, 19, 23, 64, 255,
                      20, 23, 64, 255, 20, 23, 64, 255, 20, 23, 64, 255, 20, 23, 64, 255,
                      20, 23, 65, 255, 20, 23, 65, 255, 20, 23, 65, 255, 20, 23, 65, 255});
    blocks.push_back({150, 90, 240, 52,  150, 90, 240, 66,  127, 72, 214, 136, 112, 60, 196, 255,
                      150, 90, 240, 58,  150, 90, 240, 72,  118, 64, 202, 198, 112, 60, 196, 255,
                      150, 90, 240, 63,  140, 82, 228, 95,  112, 60, 196, 251, 112, 60, 196, 255,
                      150, 90, 240, 67,  125, 70, 211, 147, 112, 60, 196, 255, 134, 90, 206, 255});
    constexpr int GENERATED = 3000;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    for (int n = 0; n < GENERATED; ++n) {
        Block b(64);
        const int kind = n % 4;
        const int base[4] = {next(), next(), next(), next()};
        const int step[4] = {next() % 33 - 16, next() % 33 - 16, next() % 33 - 16, next() % 65 - 32};
        const int spread = 1 + next() % 96;
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c) {
                int v = base[c];
                if (kind == 0) v += next() % spread - spread / 2;                    // noise
                if (kind == 1) v += step[c] * i / 2 + next() % 5;                   // a ramp
                if (kind == 2) v = (next() % 2) ? base[c] : base[c] ^ (spread * 2);  // two colours
                if (kind == 3) v = c == 3 ? (i % 4 < 2 ? 0 : 255) : v + step[c] * (i / 4);  // an alpha edge
                b[4 * i + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        blocks.push_back(b);
    }
    return blocks;
}

using PathFormat = std::tuple<SimdPath, D3DFORMAT>;

class DxtEncoderPathTest : public ::testing::TestWithParam<PathFormat> {};

TEST_P(DxtEncoderPathTest, GivesThePlainLoopsBlocks)
{
    const auto& [path, format] = GetParam();
    const size_t bytes = dxt_block_bytes(format);
    const std::vector<Block> blocks = encoder_blocks();
    std::vector<uint8_t> plain(blocks.size() * bytes), vector(blocks.size() * bytes);
    {
        ForcedPath forced(SIMD_OFF);
        for (size_t i = 0; i < blocks.size(); ++i) compress_dxt_block(blocks[i].data(), format, &plain[i * bytes]);
    }
    ForcedPath forced(path);
    if (!forced.held) GTEST_SKIP() << "this processor has no " << qv::texture::simd_path_name(path);
    for (size_t i = 0; i < blocks.size(); ++i) compress_dxt_block(blocks[i].data(), format, &vector[i * bytes]);
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_EQ(std::memcmp(&plain[i * bytes], &vector[i * bytes], bytes), 0) << "block " << i;
}

std::string path_format_name(const ::testing::TestParamInfo<PathFormat>& info)
{
    return qv::test::case_name(std::string(qv::texture::simd_path_name(std::get<0>(info.param))) + " " +
                               format_name(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(Paths, DxtEncoderPathTest,
                         ::testing::Combine(::testing::ValuesIn(VECTOR_PATHS), ::testing::ValuesIn(DXT_FORMATS)),
                         path_format_name);

// ---- DXT blocks the format's reading fixes, on every path -----------------------------------------------------

// The published widening of 5:6:5 codes to 8 bits (top bits repeated).
int widen5(int v) { return v << 3 | v >> 2; }
int widen6(int v) { return v << 2 | v >> 4; }
uint16_t code565(int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); }

struct ColourBlock {
    uint16_t c0, c1;
    int index[16];
};

ColourBlock read_colour_block(const uint8_t* p)
{
    ColourBlock b;
    b.c0 = static_cast<uint16_t>(p[0] | p[1] << 8);
    b.c1 = static_cast<uint16_t>(p[2] | p[3] << 8);
    const uint32_t bits = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7]) << 24;
    for (int i = 0; i < 16; ++i) b.index[i] = (bits >> (2 * i)) & 3;
    return b;
}

// The colour block's offset in a block of each format: after the 8 alpha bytes of DXT2 to DXT5.
size_t colour_offset(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 0 : 8; }

Block solid(int r, int g, int b, int a)
{
    Block block(64);
    for (int i = 0; i < 16; ++i) {
        block[4 * i] = static_cast<uint8_t>(r);
        block[4 * i + 1] = static_cast<uint8_t>(g);
        block[4 * i + 2] = static_cast<uint8_t>(b);
        block[4 * i + 3] = static_cast<uint8_t>(a);
    }
    return block;
}

class DxtRuleTest : public ::testing::TestWithParam<PathFormat> {
protected:
    void SetUp() override
    {
        forced_ = std::make_unique<ForcedPath>(std::get<0>(GetParam()));
        if (!forced_->held) GTEST_SKIP() << "this processor has no " << qv::texture::simd_path_name(std::get<0>(GetParam()));
    }
    void TearDown() override { forced_.reset(); }
    D3DFORMAT format() const { return std::get<1>(GetParam()); }
    std::vector<uint8_t> compress(const Block& pixels) const
    {
        std::vector<uint8_t> out(dxt_block_bytes(format()));
        compress_dxt_block(pixels.data(), format(), out.data());
        return out;
    }

private:
    std::unique_ptr<ForcedPath> forced_;
};

// Black and white have one encoding each: a 2:1 blend (2 x c0 + c1 + 1) / 3 reaches 0 only from two codes 0
// and 255 only from two codes 31 (63 for green), so both endpoints are the colour and every index is 0 (the
// one index that reads the colour in both readings of c0 == c1).
TEST_P(DxtRuleTest, BlackAndWhiteTakeBothEndpointsAndIndexZero)
{
    const struct {
        int value;
        uint16_t code;
    } cases[] = {{0, code565(0, 0, 0)}, {255, code565(31, 63, 31)}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> out = compress(solid(c.value, c.value, c.value, 255));
        const ColourBlock b = read_colour_block(&out[colour_offset(format())]);
        EXPECT_EQ(b.c0, c.code) << c.value;
        EXPECT_EQ(b.c1, c.code) << c.value;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b.index[i], 0) << c.value << " pixel " << i;
    }
}

// A solid colour on the 5:6:5 grid: every pixel takes one index, and that index reads the colour exactly. (The
// endpoints are not fixed: red 165 = code 20 widened is also the 2:1 blend of codes 18 and 24.)
TEST_P(DxtRuleTest, ASolidGridColourReadsBackExactlyFromOneIndex)
{
    const int r = widen5(20), g = widen6(40), b = widen5(7);  // 165, 162, 57
    const std::vector<uint8_t> out = compress(solid(r, g, b, 255));
    const ColourBlock block = read_colour_block(&out[colour_offset(format())]);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(block.index[i], block.index[0]) << i;
    // The four-colour reading (c0 > c1), or for c0 == c1 index 0.
    const int c0[3] = {widen5(block.c0 >> 11), widen6(block.c0 >> 5 & 63), widen5(block.c0 & 31)};
    const int c1[3] = {widen5(block.c1 >> 11), widen6(block.c1 >> 5 & 63), widen5(block.c1 & 31)};
    int read[3];
    for (int c = 0; c < 3; ++c) {
        switch (block.index[0]) {
        case 0: read[c] = c0[c]; break;
        case 1: read[c] = c1[c]; break;
        case 2: read[c] = (2 * c0[c] + c1[c] + 1) / 3; break;
        default: read[c] = (c0[c] + 2 * c1[c] + 1) / 3; break;
        }
    }
    EXPECT_TRUE(block.c0 > block.c1 || (block.c0 == block.c1 && block.index[0] == 0)) << block.c0 << " " << block.c1;
    EXPECT_EQ(read[0], r);
    EXPECT_EQ(read[1], g);
    EXPECT_EQ(read[2], b);
}

// Two grid colours far apart in red (231 and 33): neither can be a blend of other endpoints (c0 = 2 x 231 - 33,
// or c0 = (3 x 231 - 33) / 2, would pass 255; c1 = (3 x 33 - 231) / 2 would fall below 0), so the endpoints are
// the two colours, the larger code first (the four-colour reading), and each pixel's index picks its colour.
// In DXT1 a transparent pixel forces the three-colour reading: the smaller code first, index 3 for it.
TEST_P(DxtRuleTest, TwoGridColoursAreTheEndpointsAndTheIndicesPickThem)
{
    const int high[3] = {28, 50, 3}, low[3] = {4, 10, 25};
    const uint16_t high_code = code565(high[0], high[1], high[2]), low_code = code565(low[0], low[1], low[2]);
    ASSERT_GT(high_code, low_code);
    const bool pattern[16] = {true, false, false, true, true, true, false, false,
                              false, true, true, false, true, false, true, false};  // true: the high colour
    Block pixels(64);
    for (int i = 0; i < 16; ++i) {
        const int* code = pattern[i] ? high : low;
        pixels[4 * i] = static_cast<uint8_t>(widen5(code[0]));
        pixels[4 * i + 1] = static_cast<uint8_t>(widen6(code[1]));
        pixels[4 * i + 2] = static_cast<uint8_t>(widen5(code[2]));
        pixels[4 * i + 3] = 255;
    }
    {
        const std::vector<uint8_t> out = compress(pixels);
        const ColourBlock b = read_colour_block(&out[colour_offset(format())]);
        EXPECT_EQ(b.c0, high_code);
        EXPECT_EQ(b.c1, low_code);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b.index[i], pattern[i] ? 0 : 1) << "pixel " << i;
    }
    if (format() == D3DFMT_DXT1) {
        constexpr int TRANSPARENT_PIXELS[] = {2, 7, 12};
        for (int i : TRANSPARENT_PIXELS) pixels[4 * i + 3] = 0;
        const std::vector<uint8_t> out = compress(pixels);
        const ColourBlock b = read_colour_block(out.data());
        EXPECT_EQ(b.c0, low_code);
        EXPECT_EQ(b.c1, high_code);
        for (int i = 0; i < 16; ++i) {
            const bool transparent = i == 2 || i == 7 || i == 12;
            EXPECT_EQ(b.index[i], transparent ? 3 : pattern[i] ? 1 : 0) << "pixel " << i;
        }
    }
}

// The published reading of an interpolated alpha block: value `index` of the pair a0, a1.
int read_alpha(int a0, int a1, int index)
{
    if (index == 0) return a0;
    if (index == 1) return a1;
    if (a0 > a1) return ((8 - index) * a0 + (index - 1) * a1) / 7;
    if (index < 6) return ((6 - index) * a0 + (index - 1) * a1) / 5;
    return index == 6 ? 0 : 255;
}

// Alpha the format can hold exactly comes back exactly: DXT2 and DXT3 store 17 x k as the nibble k (the only
// nibble that reads 17 x k), DXT4 and DXT5 read each of two alpha values back from its index (the endpoints are
// not fixed: 51 is also the seventh value between 204 and 8). DXT1 keeps one bit: alpha under one half is the
// transparent index 3 of a three-colour block, and nothing else is.
TEST_P(DxtRuleTest, AlphaTheFormatHoldsComesBackExactly)
{
    constexpr int HIGH = 17 * 12, LOW = 17 * 3;
    Block pixels = solid(255, 255, 255, 0);
    for (int i = 0; i < 16; ++i) pixels[4 * i + 3] = static_cast<uint8_t>(i % 3 == 0 ? HIGH : LOW);
    const std::vector<uint8_t> out = compress(pixels);
    if (format() == D3DFMT_DXT1) {
        const ColourBlock b = read_colour_block(out.data());
        EXPECT_LE(b.c0, b.c1);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b.index[i] == 3, i % 3 != 0) << i;
        return;
    }
    if (format() == D3DFMT_DXT2 || format() == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ((out[i / 2] >> (4 * (i % 2))) & 15, i % 3 == 0 ? 12 : 3) << i;
        return;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(out[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read_alpha(out[0], out[1], static_cast<int>((bits >> (3 * i)) & 7)), i % 3 == 0 ? HIGH : LOW) << i;
}

INSTANTIATE_TEST_SUITE_P(Paths, DxtRuleTest,
                         ::testing::Combine(::testing::ValuesIn(EVERY_PATH), ::testing::ValuesIn(DXT_FORMATS)),
                         path_format_name);

}  // namespace
