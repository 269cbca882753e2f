// fit_texture_request, find_format_info and format_match_score against devices with chosen caps and formats:
// size clamping and rounding, level counts, the substitute order and every failure result.
#include <gtest/gtest.h>

#include <vector>

#include "blit_device.h"
#include "case_name.h"
#include "texture/fit.h"
#include "texture/texture.h"

namespace {

using texture_test::SoftwareDeviceFixture;

// Both bits are needed for a mip chain on sizes such as 100 x 60: rows with only the mipmap bit,
// or only the power-of-two bit, expect a single level.
constexpr DWORD POW2_MIPMAP = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP;

// One request together with the device limits it meets and the result it must give. A max_aspect
// of 0 means no limit, which is why the 1 x 8 result is accepted under it.
struct SizeCase {
    const char* name;
    DWORD texture_caps;
    DWORD max_size;
    DWORD max_aspect;
    D3DFORMAT format;
    // In levels, 0 asks for the full chain, and a count longer than the chain is cut to it: 20
    // levels on 256 x 256 become 9.
    UINT width, height, levels;  // requested (DEFAULT_VALUE stands for a null pointer)
    UINT want_width, want_height, want_levels;
};

// Wanted levels count the halvings of the longer side down to 1, so 128 x 64 gives 128, 64, 32,
// 16, 8, 4, 2, 1, which is 8. With an aspect limit of 2 the longer side shrinks to twice the
// shorter: 256 x 64 becomes 128 x 64, and 16 x 256 becomes 16 x 32. A square-only device takes the
// shorter side for both.
const SizeCase SIZE_CASES[] = {
    {"pow2 rounds up, full chain", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 100, 60, 0, 128, 64, 8},
    {"no pow2 keeps size, one level", D3DPTEXTURECAPS_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 100, 60, 0, 100, 60, 1},
    {"clamped to max then full chain", POW2_MIPMAP, 256, 0, D3DFMT_A8R8G8B8, 1024, 1024, 0, 256, 256, 9},
    {"square only", POW2_MIPMAP | D3DPTEXTURECAPS_SQUAREONLY, 2048, 0, D3DFMT_A8R8G8B8, 256, 64, 0, 64, 64, 7},
    {"aspect ratio 2", POW2_MIPMAP, 2048, 2, D3DFMT_A8R8G8B8, 256, 64, 0, 128, 64, 8},
    {"aspect clamps height after width", POW2_MIPMAP, 2048, 2, D3DFMT_A8R8G8B8, 16, 256, 0, 16, 32, 6},
    {"three levels stay", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 256, 256, 3, 256, 256, 3},
    {"twenty levels become the chain", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 256, 256, 20, 256, 256, 9},
    {"dxt multiples of four", D3DPTEXTURECAPS_MIPMAP, 2048, 0, D3DFMT_DXT1, 6, 10, 0, 8, 12, 1},
    {"no mipmap cap gives one level", D3DPTEXTURECAPS_POW2, 2048, 0, D3DFMT_A8R8G8B8, 64, 64, 0, 64, 64, 1},
    {"both defaults give 256", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE,
     256, 256, 9},
    {"one default takes the other", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 32, DEFAULT_VALUE, 0, 32, 32, 6},
    {"zero becomes one", POW2_MIPMAP, 2048, 0, D3DFMT_A8R8G8B8, 0, 8, 0, 1, 8, 4},
};

// The case's own name, so that test lists show it instead of the case's bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

// The device fixture is already a test class, so only the parameter interface is added to it.
class FitSizeTest : public SoftwareDeviceFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FitSizeTest, AdjustsSizeAndLevels)
{
    const SizeCase& c = GetParam();
    // The device offers both formats used in the table, so no substitution can occur and the size
    // rules are tested alone.
    make_with({D3DFMT_A8R8G8B8, D3DFMT_DXT1}, [&](D3DCAPS8& caps) {
        caps.TextureCaps = c.texture_caps;
        caps.MaxTextureWidth = caps.MaxTextureHeight = c.max_size;
        caps.MaxTextureAspectRatio = c.max_aspect;
    });
    // The call adjusts its arguments in place, so it works on copies and the table row stays as
    // the reference.
    UINT w = c.width, h = c.height, levels = c.levels;
    D3DFORMAT format = c.format;
    ASSERT_EQ(fit_texture_request(device, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(w, c.want_width);
    EXPECT_EQ(h, c.want_height);
    EXPECT_EQ(levels, c.want_levels);
    EXPECT_EQ(format, c.format);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitSizeTest, ::testing::ValuesIn(SIZE_CASES),
                         qv::test::NamedBy<&SizeCase::name>());

using FitFormatTest = SoftwareDeviceFixture;

// Runs on the device the fixture supplies without a make_with call. Levels is the one pointer
// passed, since it shows which default size was chosen.
TEST_F(FitFormatTest, NullPointersStandForDefaults)
{
    UINT levels = 0;
    ASSERT_EQ(fit_texture_request(device, nullptr, nullptr, &levels, 0, nullptr, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(levels, 9u);  // 256 x 256 with the full chain
}

// Taking the best format away one after another walks the substitute order for A8R8G8B8.
TEST_F(FitFormatTest, SubstituteOrderForA8R8G8B8)
{
    // By score_by_rule, A1R5G5B5, A4R4G4B4 and A8R3G3B2 each lack 16 bits and tie at 16 * 65536;
    // their expected order is that of the format table. X8R8G8B8 comes after them because losing
    // the whole alpha channel costs 0x1000000, as much as 256 missing bits.
    const std::vector<D3DFORMAT> order = {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2,
                                          D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4,
                                          D3DFMT_R3G3B2,   D3DFMT_A8};
    // Formats that may never stand in for A8R8G8B8: other kinds, or not replaceable.
    std::vector<D3DFORMAT> available = {D3DFMT_R8G8B8, D3DFMT_P8,   D3DFMT_A8P8, D3DFMT_L8,   D3DFMT_A8L8,
                                        D3DFMT_V8U8,   D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_YUY2, D3DFMT_UYVY};
    // The substitutes go in worst first, so a choice that merely followed the device's list would
    // fail in the first round.
    available.insert(available.begin(), order.rbegin(), order.rend());
    for (D3DFORMAT expected : order) {
        SCOPED_TRACE(expected);
        make_with(available, [](D3DCAPS8&) {});
        D3DFORMAT format = D3DFMT_A8R8G8B8;
        UINT w = 64, h = 64;
        ASSERT_EQ(fit_texture_request(device, &w, &h, nullptr, 0, &format, D3DPOOL_MANAGED), S_OK);
        EXPECT_EQ(format, expected);
        // Removing the winner makes the next entry of the order the best one left for the
        // following round.
        std::erase(available, expected);
    }
    // By now only the formats that may not stand in are left, so the request has to fail.
    make_with(available, [](D3DCAPS8&) {});
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    UINT w = 64;
    EXPECT_EQ(fit_texture_request(device, &w, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);  // nothing written back on failure
    EXPECT_EQ(w, 64u);
}

TEST_F(FitFormatTest, FormatChoiceCases)
{
    // For a failing row, want_format repeats the requested format, because a failed call must
    // leave it unchanged.
    struct Case {
        D3DFORMAT requested;
        std::vector<D3DFORMAT> device_formats;
        HRESULT want_result;
        D3DFORMAT want_format;
    };
    // The L8 row is a tie: both candidates lose luminance and gain three channels, 0x1000000 + 3 *
    // 256, and X8R8G8B8 wins as the earlier table row. R8G8B8 would score 0 for X8R8G8B8, yet that
    // row fails because the format is not replaceable.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5}, S_OK, D3DFMT_A1R5G5B5},
        // R8G8B8 is never a substitute, but is taken when asked for.
        {D3DFMT_R8G8B8, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, S_OK, D3DFMT_X8R8G8B8},
        {D3DFMT_R8G8B8, {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}, S_OK, D3DFMT_R8G8B8},
        {D3DFMT_X8R8G8B8, {D3DFMT_R8G8B8}, D3DERR_NOTAVAILABLE, D3DFMT_X8R8G8B8},
        // An RGB format may stand in for luminance and palette formats, never for signed ones.
        {D3DFMT_L8, {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}, S_OK, D3DFMT_X8R8G8B8},
        {D3DFMT_P8, {D3DFMT_A8R8G8B8, D3DFMT_A8L8}, S_OK, D3DFMT_A8R8G8B8},
        {D3DFMT_V8U8, {D3DFMT_A8R8G8B8}, D3DERR_NOTAVAILABLE, D3DFMT_V8U8},
        // Added precision (V16U16: 16) costs less than added channels (Q8W8V8U8: 2 x 256).
        {D3DFMT_V8U8, {D3DFMT_A8R8G8B8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16}, S_OK, D3DFMT_V16U16},
        // The requested DXT format itself is found although no DXT row is replaceable.
        {D3DFMT_DXT5, {D3DFMT_A8R8G8B8, D3DFMT_DXT5}, S_OK, D3DFMT_DXT5},
        {D3DFMT_DXT5, {D3DFMT_X8R8G8B8}, S_OK, D3DFMT_X8R8G8B8},
        {D3DFMT_A8R8G8B8, {}, D3DERR_NOTAVAILABLE, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "requested " << c.requested);
        make_with(c.device_formats, [](D3DCAPS8&) {});
        D3DFORMAT format = c.requested;
        EXPECT_EQ(fit_texture_request(device, nullptr, nullptr, nullptr, 0, &format, D3DPOOL_MANAGED),
                  c.want_result);
        EXPECT_EQ(format, c.want_format);
    }
}

// The null device is refused even with otherwise valid arguments. DEFAULT_VALUE is accepted as a
// usage, while 4 is not.
TEST_F(FitFormatTest, RefusesNullDeviceAndUnknownUsage)
{
    UINT w = 64;
    EXPECT_EQ(fit_texture_request(nullptr, &w, nullptr, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3DERR_INVALIDCALL);
    EXPECT_EQ(fit_texture_request(device, &w, nullptr, nullptr, 4, nullptr, D3DPOOL_MANAGED), D3DERR_INVALIDCALL);
    EXPECT_EQ(fit_texture_request(device, &w, nullptr, nullptr, DEFAULT_VALUE, nullptr, D3DPOOL_MANAGED), S_OK);
}

// The score by the rule: per channel 0 if equal; wider: 256 for a channel the request lacks, else the extra bits;
// narrower: 0x1000000 for a lost channel, else 65536 per missing bit.
uint32_t score_by_rule(const FormatInfo& c, const FormatInfo& r)
{
    // Both arrays list the channels in the same order, so one index compares the same channel of
    // candidate and request.
    const uint32_t cb[5] = {c.l_bits, c.a_bits, c.r_bits, c.g_bits, c.b_bits};
    const uint32_t rb[5] = {r.l_bits, r.a_bits, r.r_bits, r.g_bits, r.b_bits};
    uint32_t total = 0;
    for (int i = 0; i < 5; ++i) {
        // Gains stay far below 65536 in total, so a single missing bit outweighs all of them.
        // Example: V16U16 for V8U8 adds 8 + 8 = 16.
        if (cb[i] > rb[i]) total += rb[i] == 0 ? 256 : cb[i] - rb[i];
        if (cb[i] < rb[i]) total += cb[i] == 0 ? 0x1000000 : (rb[i] - cb[i]) * 65536;
    }
    return total;
}

TEST(FormatTable, OrderKindsAndScores)
{
    // The row order is part of the contract, since equal scores are settled by it.
    const D3DFORMAT order[] = {
        D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,   D3DFMT_A8P8,
        D3DFMT_P8,       D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,         D3DFMT_A8R3G3B2,
        D3DFMT_X4R4G4B4, D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,       D3DFMT_L6V5U5,
        D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_UYVY,      D3DFMT_YUY2,
        D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    const auto table = format_table();
    // The size must match before the loop, which indexes order by the table's length.
    ASSERT_EQ(table.size(), std::size(order));
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].format, order[i]) << i;

    EXPECT_EQ(find_format_info(D3DFMT_L6V5U5).l_bits, 6u);
    EXPECT_EQ(find_format_info(D3DFMT_W11V11U10).b_bits, 10u);
    // An unknown format yields a 32-bit RGB description instead of an error, and being
    // non-replaceable it can't be offered as a substitute.
    const FormatInfo& fallback = find_format_info(static_cast<D3DFORMAT>(12345));
    EXPECT_EQ(fallback.kind, FORMAT_KIND_RGB);
    EXPECT_EQ(fallback.bits_per_pixel, 32u);
    EXPECT_EQ(fallback.a_bits, 8u);
    EXPECT_FALSE(fallback.replaceable);

    // Every ordered pair is checked, because the score is not symmetric: gaining a channel costs
    // 256, losing it 0x1000000.
    for (const FormatInfo& candidate : table)
        for (const FormatInfo& requested : table) {
            // The kind rule works one way: RGB may replace palette or luminance, not the reverse.
            // The replaceable flag plays no part here, so the score alone doesn't decide whether a
            // format may be substituted.
            const bool allowed = candidate.kind == requested.kind ||
                                 (candidate.kind == FORMAT_KIND_RGB && (requested.kind == FORMAT_KIND_PALETTE ||
                                                                       requested.kind == FORMAT_KIND_LUMINANCE));
            EXPECT_EQ(format_match_score(candidate, requested.format),
                      allowed ? score_by_rule(candidate, requested) : FORMAT_SCORE_REJECTED)
                << candidate.format << " for " << requested.format;
        }
}

}  // namespace
