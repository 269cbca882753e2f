// blit_pixels on plain memory: the ways in their order, filter-word checks, the point, box, linear and
// triangle filters against references written here, DXT round trips, and padding that must stay untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "texture/blit.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/texture.h"

namespace {

// Runs blit_pixels on small pictures in plain memory and compares the results with values worked
// out separately here. A Picture owns its bytes and lends them out as a PixelBox; a test fills a
// source, blits it into a second picture, reads the pixels back and mostly also asks whether the
// bytes around them are unchanged. The linear and triangle filters are recomputed by plain
// formulas, the first to be matched bit for bit and the second within one level. The DXT tests use
// bare block arrays, since Picture addresses single pixels.
constexpr uint8_t SENTINEL = 0xA5;

// A block of memory holding a picture with padding after every row and a guard row after the last one.
struct Picture {
    D3DFORMAT format;
    // The order of these fields matters: members are initialised as declared, pitch feeds
    // slice_pitch, and both feed the size of memory. A 3 x 2 picture of 3 bytes a pixel gets a
    // pitch of 3 x 3 + 12 = 21, a slice of 42 and 42 + 21 = 63 bytes in all.
    UINT width, height, depth, bytes_per_pixel, pitch, slice_pitch;
    std::vector<uint8_t> memory;

    // Everything starts as the sentinel, pixels included, so a test has to fill its source itself,
    // and a destination pixel the blit missed reads as 0xA5 bytes.
    Picture(D3DFORMAT f, UINT w, UINT h, UINT bpp, UINT d = 1, UINT padding = 12)
        : format(f), width(w), height(h), depth(d), bytes_per_pixel(bpp), pitch(w * bpp + padding),
          slice_pitch(pitch * h), memory(static_cast<size_t>(slice_pitch) * d + pitch, SENTINEL)
    {
    }
    // The box borrows the picture's memory and is valid only while the picture lives. It covers
    // the whole picture; a test that wants a part changes the region afterwards.
    PixelBox box()
    {
        PixelBox b;
        b.pixels = memory.data();
        b.format = format;
        b.row_pitch = pitch;
        // A flat picture passes a slice pitch of 0, so only volumes depend on it.
        b.slice_pitch = depth > 1 ? slice_pitch : 0;
        b.width = width;
        b.height = height;
        b.depth = depth;
        // The order is left, top, right, bottom, front, back, and the far edges are exclusive.
        b.box = PixelRegion{0, 0, width, height, 0, depth};
        return b;
    }
    // No range check: the caller keeps x, y and z inside the picture. In a 4 x 4 picture of 4
    // bytes a pixel the pitch is 28, so (1, 2) lies at 2 x 28 + 4 = 60.
    uint8_t* at(UINT x, UINT y, UINT z = 0) { return memory.data() + z * slice_pitch + y * pitch + x * bytes_per_pixel; }
    uint32_t argb(UINT x, UINT y, UINT z = 0)
    {
        uint32_t v;
        // Only for formats of 4 bytes a pixel, since it reads 4 bytes whatever the format. Copying
        // avoids any demand on alignment. On a little-endian machine the value reads as alpha,
        // red, green, blue from the top.
        std::memcpy(&v, at(x, y, z), 4);
        return v;
    }
    void set_argb(UINT x, UINT y, uint32_t v, UINT z = 0) { std::memcpy(at(x, y, z), &v, 4); }
    // Every byte outside the pixels still holds the sentinel.
    bool padding_untouched() const
    {
        for (size_t i = 0; i < memory.size(); ++i) {
            const size_t in_slice = i % slice_pitch;
            // The first condition is for the guard row: past the last slice the remainder starts
            // again at 0 and would pass for a pixel. In the 3 x 2 picture with 3-byte pixels,
            // bytes 0 to 8 are pixels, 9 to 20 padding, and 42 to 62 the guard row.
            const bool pixel = i < static_cast<size_t>(slice_pitch) * depth && in_slice % pitch < width * bytes_per_pixel;
            if (!pixel && memory[i] != SENTINEL) return false;
        }
        return true;
    }
};

// The cast keeps the low 8 bits after the shift, so no mask is needed: 0 gives blue, 8 green, 16
// red and 24 alpha.
uint8_t channel(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

// Takes a plain function pointer, so a lambda passed here can't capture anything.
Picture argb_picture(UINT w, UINT h, uint32_t (*pixel)(UINT x, UINT y))
{
    Picture p(D3DFMT_A8R8G8B8, w, h, 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) p.set_argb(x, y, pixel(x, y));
    return p;
}

TEST(BlitWays, R8G8B8ToA8R8G8B8GivesOpaqueSameColours)
{
    Picture src(D3DFMT_R8G8B8, 3, 2, 3);
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x) {
            uint8_t* p = src.at(x, y);
            p[0] = static_cast<uint8_t>(10 * x + y);  // blue
            p[1] = static_cast<uint8_t>(100 + x);     // green
            p[2] = static_cast<uint8_t>(200 + y);     // red
        }
    Picture dst(D3DFMT_A8R8G8B8, 3, 2, 4);
    // Source and destination have the same size, so even the linear filter must only convert and
    // not blend neighbours.
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_LINEAR), S_OK);
    // Pixel (2, 1) has blue 21, green 102 and red 201, so it must read 0xFFC96615. The alpha comes
    // from the conversion, as the source has none.
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 3; ++x)
            EXPECT_EQ(dst.argb(x, y), 0xFF000000u | (200u + y) << 16 | (100u + x) << 8 | (10u * x + y));
    EXPECT_TRUE(dst.padding_untouched());
}

TEST(BlitWays, InvalidFilterWordsAreRefused)
{
    Picture src = argb_picture(2, 2, [](UINT, UINT) { return 0xFF102030u; });
    Picture dst(D3DFMT_A8R8G8B8, 2, 2, 4);
    // A word needs a valid filter type and no unknown bits. FILTER_NOWRAP_U alone is a flag
    // without a type and is refused just as 0 is; DEFAULT_VALUE is not turned into a filter at
    // this level either.
    for (DWORD filter : {DWORD{0}, DWORD{6}, DWORD{0xFFFF}, FILTER_POINT | 0x100000u, FILTER_BOX | 0x80000000u,
                         DEFAULT_VALUE, FILTER_NOWRAP_U})
        EXPECT_EQ(blit_pixels(dst.box(), src.box(), filter), D3DERR_INVALIDCALL) << std::hex << filter;
    // The opposite side of the check: a type with no flags, and one with every wrap flag and
    // dithering together, both pass.
    for (DWORD filter : {FILTER_NONE, FILTER_BOX | FILTER_DITHER | FILTER_NOWRAP_U | FILTER_NOWRAP_V | FILTER_NOWRAP_W})
        EXPECT_EQ(blit_pixels(dst.box(), src.box(), filter), S_OK) << std::hex << filter;
    EXPECT_TRUE(dst.padding_untouched());
}

TEST(BlitWays, ColourAndSignedNeverMix)
{
    Picture colour = argb_picture(4, 4, [](UINT, UINT) { return 0xFF808080u; });
    Picture bump(D3DFMT_V8U8, 4, 4, 2);
    Picture small_bump(D3DFMT_V8U8, 2, 2, 2);
    // Both pictures are 4 x 4 and the point filter is allowed for signed formats, so the refusal
    // can only come from mixing the two kinds. The next line tries the other direction.
    EXPECT_EQ(blit_pixels(bump.box(), colour.box(), FILTER_POINT), E_FAIL);
    EXPECT_EQ(blit_pixels(colour.box(), bump.box(), FILTER_POINT), E_FAIL);
    // Signed formats resize only without a filter or with the point filter.
    for (DWORD filter : {FILTER_LINEAR, FILTER_BOX, FILTER_TRIANGLE})
        EXPECT_EQ(blit_pixels(small_bump.box(), bump.box(), filter), E_FAIL) << filter;
    for (DWORD filter : {FILTER_NONE, FILTER_POINT})
        EXPECT_EQ(blit_pixels(small_bump.box(), bump.box(), filter), S_OK) << filter;
    Picture q8(D3DFMT_Q8W8V8U8, 4, 4, 4);
    EXPECT_EQ(blit_pixels(q8.box(), bump.box(), FILTER_LINEAR), S_OK);  // same size: per-pixel conversion
}

TEST(BlitWays, NoFilterPadsWithTransparentBlack)
{
    // Each pixel carries its own position plus one, so all differ and none has a zero colour: (1,
    // 0) is 0xFF020001.
    Picture src = argb_picture(2, 2, [](UINT x, UINT y) { return 0xFF000000u | (x + 1) << 16 | (y + 1); });
    Picture dst(D3DFMT_A8R8G8B8, 4, 4, 4);
    // Filled with something other than 0, so that a zero outside the 2 x 2 source shows the blit
    // wrote it there.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) dst.set_argb(x, y, 0xDEADBEEF);
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_NONE), S_OK);
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            EXPECT_EQ(dst.argb(x, y), x < 2 && y < 2 ? src.argb(x, y) : 0u) << x << "," << y;
    // The other way round only the top-left part is taken.
    Picture small(D3DFMT_A8R8G8B8, 1, 1, 4);
    ASSERT_EQ(blit_pixels(small.box(), src.box(), FILTER_NONE), S_OK);
    EXPECT_EQ(small.argb(0, 0), src.argb(0, 0));
    EXPECT_TRUE(dst.padding_untouched());
}

// Gives neighbouring pixels different values in all four bytes, alpha included. The multiplication
// binds tighter than the exclusive or, and overflow just wraps, as it does for unsigned numbers.
// Pixel (1, 0) is 37 x 0x01030507 = 0x256FBA03.
uint32_t busy_pixel(UINT x, UINT y) { return (x * 37 + y * 101) * 0x01030507u ^ (y << 27); }

// Columns 0..3 of value 10, 50, 70, 30; every row alike.
uint32_t column_ramp(UINT x, UINT) { return 0xFF000000u | static_cast<uint32_t>(x == 0 ? 10 : x == 1 ? 50 : x == 2 ? 70 : 30) << 16; }

TEST(BlitLinear, HalvingWrapsOrClampsTheFirstTap)
{
    // The rows are alike, so clamping them as well can't alter the result; that is why the last
    // two cases below expect the same values.
    Picture src = argb_picture(4, 4, column_ramp);
    // a = i x 2 - 0.5: column 0 blends source columns -1 and 0 half and half; column 1 blends 1 and 2.
    const struct {
        DWORD filter;
        uint8_t column0, column1;
    } cases[] = {
        {FILTER_LINEAR, (30 + 10) / 2, (50 + 70) / 2},
        {FILTER_LINEAR | FILTER_NOWRAP_U, 10, (50 + 70) / 2},
        {FILTER_LINEAR | FILTER_NOWRAP_U | FILTER_NOWRAP_V, 10, (50 + 70) / 2},
    };
    for (const auto& c : cases) {
        Picture dst(D3DFMT_A8R8G8B8, 2, 2, 4);
        ASSERT_EQ(blit_pixels(dst.box(), src.box(), c.filter), S_OK);
        for (UINT y = 0; y < 2; ++y) {
            // Wrapping blends 30 from the far edge with 10 and gives 20. Clamping blends 10 with
            // itself.
            EXPECT_EQ(channel(dst.argb(0, y), 16), c.column0) << std::hex << c.filter;
            EXPECT_EQ(channel(dst.argb(1, y), 16), c.column1) << std::hex << c.filter;
            EXPECT_EQ(channel(dst.argb(0, y), 24), 255);
        }
        EXPECT_TRUE(dst.padding_untouched());
    }
}

// The linear rule written out plainly: taps from a = i x (S / D) - 0.5, wrap or clamp, the weighted sum in
// single precision, then q(v, 255). Every pixel of a resample must match it exactly.
struct Tap {
    // The two source positions a destination pixel blends, and their shares, which add up to 1.
    UINT j0, j1;
    float w0, w1;
};

std::vector<Tap> reference_taps(UINT d, UINT s, bool clamp)
{
    std::vector<Tap> taps(d);
    const float ratio = static_cast<float>(s) / static_cast<float>(d);
    for (UINT i = 0; i < d; ++i) {
        // For 37 -> 16 the ratio is 2.3125, so i = 1 gives a = 1.8125: taps 1 and 2 with weights
        // 0.1875 and 0.8125. Kept in single precision, as wider arithmetic could round differently
        // and the comparison is exact.
        const float a = static_cast<float>(i) * ratio - 0.5f;
        const float f = std::floor(a);
        long j0 = static_cast<long>(f), j1 = j0 + 1;
        // Position 0 always starts at a = -0.5 and so has its first tap at -1. That tap goes to
        // the far edge when wrapping and to the nearest pixel when clamping.
        if (j0 < 0) j0 = clamp ? 0 : s - 1;
        // The far end is passed when enlarging twofold or more. For 9 -> 27 the last a is about
        // 8.17, so the second tap is 9 and becomes 0 or 8.
        if (j1 >= static_cast<long>(s)) j1 = clamp ? s - 1 : 0;
        taps[i] = {static_cast<UINT>(j0), static_cast<UINT>(j1), 1.0f - (a - f), a - f};
    }
    return taps;
}

TEST(BlitLinear, EveryPixelFollowsTheRule)
{
    const struct {
        UINT sw, sh, dw, dh;
        DWORD flags;
        D3DFORMAT source_format;
        D3DCOLOR key;
    } cases[] = {{37, 23, 16, 9, 0, D3DFMT_A8R8G8B8, 0},
                 {37, 23, 50, 31, FILTER_NOWRAP_U, D3DFMT_A8R8G8B8, 0},
                 {64, 64, 32, 32, FILTER_NOWRAP_V, D3DFMT_X8R8G8B8, 0},
                 {9, 40, 27, 7, FILTER_NOWRAP_U | FILTER_NOWRAP_V, D3DFMT_X8R8G8B8, 0},
                 {256, 4, 13, 1, 0, D3DFMT_A8R8G8B8, 0},
                 // Whole-multiple shrinks, as mip levels are made: taps two, four and eight pixels apart.
                 {66, 6, 33, 3, FILTER_NOWRAP_U, D3DFMT_A8R8G8B8, 0},
                 {64, 16, 16, 4, 0, D3DFMT_A8R8G8B8, 0},
                 {128, 8, 16, 2, FILTER_NOWRAP_U, D3DFMT_X8R8G8B8, 0},
                 {20, 20, 10, 10, 0, D3DFMT_A8R8G8B8, 0},  // key filled in below: one pixel's own colour
                 {20, 20, 10, 10, 0, D3DFMT_A8R8G8B8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " flags " << c.flags
                                          << " format " << c.source_format << " key " << c.key);
        Picture src(c.source_format, c.sw, c.sh, 4);
        for (UINT y = 0; y < c.sh; ++y)
            for (UINT x = 0; x < c.sw; ++x) src.set_argb(x, y, busy_pixel(x, y));
        // The top byte of an X8R8G8B8 pixel is filled with arbitrary bits here but must count as
        // opaque, so it is forced to 255 wherever a source pixel is read.
        const bool x8 = c.source_format == D3DFMT_X8R8G8B8;
        // A key picks out the colour of pixel (3, 4), as a decoder sees it.
        const D3DCOLOR key = c.key ? (src.argb(3, 4) | (x8 ? 0xFF000000u : 0)) : 0;
        Picture dst(D3DFMT_A8R8G8B8, c.dw, c.dh, 4);
        PixelBox source = src.box();
        source.color_key = key;
        ASSERT_EQ(blit_pixels(dst.box(), source, FILTER_LINEAR | c.flags), S_OK);
        const std::vector<Tap> cols = reference_taps(c.dw, c.sw, c.flags & FILTER_NOWRAP_U);
        // Columns and rows have separate clamp flags, so a mix-up of U and V would show in the
        // cases that set only one.
        const std::vector<Tap> rows = reference_taps(c.dh, c.sh, c.flags & FILTER_NOWRAP_V);
        for (UINT y = 0; y < c.dh; ++y)
            for (UINT x = 0; x < c.dw; ++x) {
                uint32_t want = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // The key is tested on the whole source pixel before any blending. A keyed
                    // pixel therefore adds 0 to all four channels, and its neighbours fade towards
                    // transparent black.
                    auto at = [&](UINT sx, UINT sy) {
                        const uint32_t p = src.argb(sx, sy) | (x8 ? 0xFF000000u : 0);
                        if (key && p == key) return 0.0f;  // keyed: transparent black
                        // Multiplied by the reciprocal rather than divided by 255: the two can
                        // differ in the last bit, and the result must match exactly.
                        return static_cast<float>(channel(p, shift)) * (1.0f / 255);
                    };
                    const Tap& u = cols[x];
                    const Tap& v = rows[y];
                    // Across first, then down. Swapping the two would be the same in exact
                    // arithmetic but may round differently in single precision.
                    const float top = u.w0 * at(u.j0, v.j0) + u.w1 * at(u.j1, v.j0);
                    const float bottom = u.w0 * at(u.j0, v.j1) + u.w1 * at(u.j1, v.j1);
                    const float value = v.w0 * top + v.w1 * bottom;
                    // Adding a half before the cast rounds to the nearest level: 0.5 gives 127.5 +
                    // 0.5 = 128.
                    want |= static_cast<uint32_t>(value * 255.0f + 0.5f) << shift;
                }
                ASSERT_EQ(dst.argb(x, y), want) << x << "," << y;
            }
        EXPECT_TRUE(dst.padding_untouched());
    }
}

TEST(BlitLinear, RowsWrapLikeColumns)
{
    // Reuses the column ramp down the rows by passing y as its x, so the single column reads 10,
    // 50, 70, 30.
    Picture src = argb_picture(1, 4, [](UINT, UINT y) { return column_ramp(y, 0); });
    Picture dst(D3DFMT_A8R8G8B8, 1, 2, 4);
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_LINEAR), S_OK);
    EXPECT_EQ(channel(dst.argb(0, 0), 16), 20);
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_LINEAR | FILTER_NOWRAP_V), S_OK);
    EXPECT_EQ(channel(dst.argb(0, 0), 16), 10);
    EXPECT_EQ(channel(dst.argb(0, 1), 16), 60);
}

TEST(BlitLinear, OnePixelEnlargesEverywhere)
{
    // With one source pixel both taps end on index 0, wrapped or not. The weights add up to 1, so
    // the colour and its partial alpha must survive at every size.
    Picture src = argb_picture(1, 1, [](UINT, UINT) { return 0x80C04020u; });
    for (UINT w : {1u, 2u, 5u, 16u}) {
        Picture dst(D3DFMT_A8R8G8B8, w, 3, 4);
        ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_LINEAR), S_OK);
        for (UINT y = 0; y < 3; ++y)
            for (UINT x = 0; x < w; ++x) EXPECT_EQ(dst.argb(x, y), 0x80C04020u) << w << ": " << x << "," << y;
        EXPECT_TRUE(dst.padding_untouched());
    }
}

TEST(BlitPoint, StepsInSixteenDotSixteen)
{
    // step = 3 x 65536 / 5 = 39321: destination columns take 0, 0, 1, 1, 2.
    Picture src = argb_picture(3, 1, [](UINT x, UINT) { return 0xFF000000u | x; });
    Picture dst(D3DFMT_A8R8G8B8, 5, 1, 4);
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_POINT), S_OK);
    // Positions start at 0 with no half-step and are cut to whole pixels: 2 x 39321 = 78642 lies
    // in pixel 1 and 4 x 39321 = 157284 in pixel 2. The step is rounded down, so even 5 steps,
    // 196605, stay below the end at 196608.
    const uint32_t want[5] = {0, 0, 1, 1, 2};
    for (UINT x = 0; x < 5; ++x) EXPECT_EQ(dst.argb(x, 0), 0xFF000000u | want[x]);
    // step = 4 x 65536 / 3 = 87381: 0, 1, 2.
    Picture four = argb_picture(4, 1, [](UINT x, UINT) { return 0xFF000000u | x; });
    Picture three(D3DFMT_A8R8G8B8, 3, 1, 4);
    ASSERT_EQ(blit_pixels(three.box(), four.box(), FILTER_POINT), S_OK);
    for (UINT x = 0; x < 3; ++x) EXPECT_EQ(three.argb(x, 0), 0xFF000000u | x);
}

TEST(BlitBox, IntegerHalvingRoundsEachChannel)
{
    const struct {
        D3DFORMAT format;
        UINT bytes;
        UINT fields[4][2];  // (shift, bits); bits 0: unused, written as 0
    } formats[] = {
        {D3DFMT_A8R8G8B8, 4, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
        {D3DFMT_X8R8G8B8, 4, {{0, 8}, {8, 8}, {16, 8}, {0, 0}}},
        {D3DFMT_R5G6B5, 2, {{0, 5}, {5, 6}, {11, 5}, {0, 0}}},
        {D3DFMT_A4R4G4B4, 2, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
        {D3DFMT_L8, 1, {{0, 8}, {0, 0}, {0, 0}, {0, 0}}},
    };
    // All sides are even, so both axes halve. The resulting widths are 4, 7, 1 and 11, odd counts
    // among them.
    const UINT sizes[][2] = {{8, 6}, {14, 4}, {2, 2}, {22, 2}};
    for (const auto& f : formats)
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << f.format << " " << size[0] << "x" << size[1]);
            Picture src(f.format, size[0], size[1], f.bytes);
            for (UINT y = 0; y < size[1]; ++y)
                for (UINT x = 0; x < size[0]; ++x) {
                    const uint32_t v = busy_pixel(x, y);
                    // Takes the low bytes of the value on a little-endian machine, as many as the
                    // format holds, so the 16-bit and 8-bit formats get varied bits too.
                    std::memcpy(src.at(x, y), &v, f.bytes);
                }
            Picture dst(f.format, size[0] / 2, size[1] / 2, f.bytes);
            ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_BOX), S_OK);
            auto stored = [&](Picture& p, UINT x, UINT y) {
                // Must start at 0, because only f.bytes of it are overwritten.
                uint32_t v = 0;
                std::memcpy(&v, p.at(x, y), f.bytes);
                return v;
            };
            for (UINT y = 0; y < size[1] / 2; ++y)
                for (UINT x = 0; x < size[0] / 2; ++x) {
                    uint32_t want = 0;
                    for (const auto& field : f.fields) {
                        // Skipped fields stay 0 in the expected value, so the spare byte of
                        // X8R8G8B8 has to be written as 0 even though the source has bits there.
                        if (!field[1]) continue;
                        const uint32_t mask = (1u << field[1]) - 1;
                        uint32_t sum = 0;
                        // k runs over the 2 x 2 block: k % 2 steps across and k / 2 steps down.
                        // The shift binds tighter than the mask, so the field is moved down before
                        // it is cut out.
                        for (UINT k = 0; k < 4; ++k) sum += stored(src, 2 * x + k % 2, 2 * y + k / 2) >> field[0] & mask;
                        // The mean is taken in the field's own bits and a half rounds up: 3, 3, 4,
                        // 4 add up to 14, and (14 + 2) / 4 = 4.
                        want |= ((sum + 2) / 4) << field[0];
                    }
                    EXPECT_EQ(stored(dst, x, y), want) << x << "," << y;
                }
            EXPECT_TRUE(dst.padding_untouched());
        }
}

TEST(BlitBox, FloatPathAndOneWideSources)
{
    // Different formats take the float path: 0.25 x the sum of four, then q(v, 31) etc.
    Picture src = argb_picture(2, 1, [](UINT x, UINT) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
    Picture dst(D3DFMT_R5G6B5, 1, 1, 2);
    ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_BOX), S_OK);  // source height 1: the row twice
    uint16_t v;
    std::memcpy(&v, dst.at(0, 0), 2);
    EXPECT_EQ(v, (16 << 11) | (32 << 5) | 16);  // 0.5 x 31 + 0.5 -> 16, 0.5 x 63 + 0.5 -> 32
}

// Tent weights by numerical integration: the reference the triangle filter must match to a level.
std::vector<double> tent_weights(UINT d, UINT s, UINT t, bool clamp)
{
    std::vector<double> w(s, 0.0);
    constexpr int STEPS = 20000;
    // Destination pixel t covers this stretch of the source: for 7 -> 3, pixel 0 covers 0 to 2.33.
    const double a = t * double(s) / d, b = (t + 1) * double(s) / d;
    // Samples the middle of each small step and averages over them. Neighbouring tents add up to 1
    // at every point, so the weights also add up to about 1.
    for (int k = 0; k < STEPS; ++k) {
        const double x = a + (b - a) * (k + 0.5) / STEPS;
        // Runs one pixel past either end, because a tent centred just outside still reaches half a
        // pixel into the picture.
        for (long j = -1; j <= static_cast<long>(s); ++j) {
            const double tent = std::fmax(0.0, 1.0 - std::fabs(x - (j + 0.5)));
            // A tent outside the picture gives its weight to the far edge when wrapping and to the
            // nearest pixel when clamping. Several tents may land on one index, hence the sum
            // below.
            long index = j < 0 ? (clamp ? 0 : s - 1) : (j >= static_cast<long>(s) ? (clamp ? s - 1 : 0) : j);
            w[index] += tent / STEPS;
        }
    }
    return w;
}

TEST(BlitTriangle, MatchesTentIntegrals)
{
    const UINT values[7] = {0, 200, 40, 255, 90, 10, 160};
    const struct {
        // Covers shrinking and enlarging, the whole source squeezed into one pixel, and a source
        // of two, which uses just the first two values.
        UINT s, d;
    } sizes[] = {{7, 3}, {3, 7}, {7, 7 * 2 + 1}, {7, 1}, {2, 5}};
    for (const auto& size : sizes)
        for (bool clamp : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size.s << " -> " << size.d << (clamp ? " clamped" : " wrapped"));
            Picture src(D3DFMT_A8R8G8B8, size.s, 1, 4);
            // The values sit in green and the alpha is 255 throughout, so a weight sum that drifts
            // from 1 would show in the alpha check.
            for (UINT x = 0; x < size.s; ++x) src.set_argb(x, 0, 0xFF000000u | values[x] << 8);
            Picture dst(D3DFMT_A8R8G8B8, size.d, 1, 4);
            ASSERT_EQ(blit_pixels(dst.box(), src.box(), FILTER_TRIANGLE | (clamp ? FILTER_NOWRAP_U : 0)), S_OK);
            for (UINT t = 0; t < size.d; ++t) {
                const std::vector<double> w = tent_weights(size.d, size.s, t, clamp);
                double want = 0;
                for (UINT j = 0; j < size.s; ++j) want += w[j] * values[j];
                EXPECT_NEAR(channel(dst.argb(t, 0), 8), want, 1.0) << t;
                EXPECT_EQ(channel(dst.argb(t, 0), 24), 255);
            }
            EXPECT_TRUE(dst.padding_untouched());
        }
}

// The box filter's sizes: a side counts as halved only when twice the destination is the source (or both are
// 1); anything else, odd sources included, must give exactly the triangle filter's bytes.
TEST(BlitBox, SizesThatDoNotHalveEndAtTheTriangleFilter)
{
    const struct {
        UINT sw, sh, dw, dh;
        // Both sides have to qualify. 9 x 4 -> 4 x 2 halves in height but not in width, so the
        // whole picture goes to the triangle filter; 2 x 1 -> 1 x 1 counts, as its height is 1 on
        // both ends.
        bool halves;
    } cases[] = {
        {8, 6, 4, 3, true}, {2, 1, 1, 1, true},  {1, 4, 1, 2, true},  {6, 6, 4, 4, false},
        {7, 1, 3, 1, false}, {5, 5, 2, 2, false}, {3, 3, 1, 1, false}, {9, 4, 4, 2, false},
        {4, 7, 2, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Picture src = argb_picture(c.sw, c.sh, busy_pixel);
        Picture box(D3DFMT_A8R8G8B8, c.dw, c.dh, 4);
        Picture triangle(D3DFMT_A8R8G8B8, c.dw, c.dh, 4);
        ASSERT_EQ(blit_pixels(box.box(), src.box(), FILTER_BOX), S_OK);
        ASSERT_EQ(blit_pixels(triangle.box(), src.box(), FILTER_TRIANGLE), S_OK);
        EXPECT_TRUE(box.padding_untouched());
        bool same_as_triangle = true;
        for (UINT y = 0; y < c.dh; ++y)
            for (UINT x = 0; x < c.dw; ++x) {
                same_as_triangle = same_as_triangle && box.argb(x, y) == triangle.argb(x, y);
                // A source side of 1 has no second row or column, so reading a 2 x 2 block there
                // would leave the picture. Those cases are checked for status and padding only.
                if (!c.halves || c.sw < 2 || c.sh < 2) continue;
                // The halving case: every channel is the rounded mean of its 2 x 2 block.
                for (UINT shift = 0; shift < 32; shift += 8) {
                    UINT sum = 0;
                    for (UINT k = 0; k < 4; ++k) sum += channel(src.argb(2 * x + k % 2, 2 * y + k / 2), shift);
                    EXPECT_EQ(channel(box.argb(x, y), shift), (sum + 2) / 4) << x << "," << y << " shift " << shift;
                }
            }
        if (!c.halves) {
            // Asked only when a side does not halve. Elsewhere the two filters may differ or
            // happen to agree, and neither says anything.
            EXPECT_TRUE(same_as_triangle);
        }
    }
}

// Every way on a padded destination: nothing outside the box is written.
TEST(BlitWays, RowPaddingStaysUntouched)
{
    const struct {
        D3DFORMAT format;
        UINT bpp, w, h;
        DWORD filter;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4, 8, 8, FILTER_POINT},   {D3DFMT_R5G6B5, 2, 8, 8, FILTER_POINT},
        {D3DFMT_R8G8B8, 3, 5, 3, FILTER_LINEAR},    {D3DFMT_A8R8G8B8, 4, 4, 4, FILTER_BOX},
        {D3DFMT_R5G6B5, 2, 4, 4, FILTER_BOX},       {D3DFMT_L8, 1, 13, 7, FILTER_TRIANGLE},
        {D3DFMT_A4L4, 1, 3, 9, FILTER_LINEAR},      {D3DFMT_A8R8G8B8, 4, 11, 5, FILTER_LINEAR},
        {D3DFMT_X1R5G5B5, 2, 16, 2, FILTER_NONE},   {D3DFMT_A8R3G3B2, 2, 3, 3, FILTER_TRIANGLE | FILTER_DITHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.format << " " << c.w << "x" << c.h << " filter " << c.filter);
        Picture src = argb_picture(8, 8, busy_pixel);
        Picture same(c.format, 8, 8, c.bpp);
        Picture resized(c.format, c.w, c.h, c.bpp);
        // Two steps: first a conversion at equal size, then a resize within the new format. The
        // second one also reads from a padded source, so padding taken for pixels could enter the
        // result.
        ASSERT_EQ(blit_pixels(same.box(), src.box(), c.filter), S_OK);
        ASSERT_EQ(blit_pixels(resized.box(), same.box(), c.filter), S_OK);
        EXPECT_TRUE(same.padding_untouched());
        EXPECT_TRUE(resized.padding_untouched());
    }
}

TEST(BlitWays, SubRectanglesOnlyTouchTheirBox)
{
    Picture src = argb_picture(4, 4, busy_pixel);
    Picture dst = argb_picture(8, 8, [](UINT, UINT) { return 0x11111111u; });
    PixelBox d = dst.box();
    // Only the region is narrowed; the full size and pitch stay. It spans 6 - 2 by 7 - 3, the 4 x
    // 4 of the source, so the point filter copies pixel for pixel.
    d.box = PixelRegion{2, 3, 6, 7, 0, 1};
    ASSERT_EQ(blit_pixels(d, src.box(), FILTER_POINT), S_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(dst.argb(x, y), inside ? src.argb(x - 2, y - 3) : 0x11111111u) << x << "," << y;
        }
}

TEST(BlitWays, ThreeDimensionalBoxes)
{
    // 2 x 2 x 2 -> 1 x 1 x 1: box is the mean of eight; linear blends two slices; point takes slice 0.
    Picture src(D3DFMT_A8R8G8B8, 2, 2, 4, 2);
    // Each of the eight pixels has its own green value, at most 160 + 40 + 16 = 216, which fits in
    // the byte and can't spill into red.
    for (UINT z = 0; z < 2; ++z)
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x) src.set_argb(x, y, 0xFF000000u | (z * 160 + y * 40 + x * 16) << 8, z);
    const struct {
        DWORD filter;
        uint8_t green;
    } cases[] = {
        {FILTER_BOX, (0 + 16 + 40 + 56 + 160 + 176 + 200 + 216 + 4) / 8},
        {FILTER_POINT, 0},
        // a = -0.5 on every axis: taps (last, 0) half and half, so the mean of the eight as well.
        {FILTER_LINEAR, (0 + 16 + 40 + 56 + 160 + 176 + 200 + 216) / 8},
    };
    for (const auto& c : cases) {
        Picture dst(D3DFMT_A8R8G8B8, 1, 1, 4, 1);
        PixelBox d = dst.box();
        ASSERT_EQ(blit_pixels(d, src.box(), c.filter), S_OK) << c.filter;
        EXPECT_EQ(channel(dst.argb(0, 0), 8), c.green) << c.filter;
    }
    // A volume resampled with the linear filter fills every slice.
    Picture deep(D3DFMT_A8R8G8B8, 1, 1, 4, 3);
    ASSERT_EQ(blit_pixels(deep.box(), src.box(), FILTER_LINEAR | FILTER_NOWRAP_W), S_OK);
    // All source pixels are opaque, so any blend of slices keeps the alpha at 255, while a slice
    // never written would still show the sentinel's 0xA5.
    for (UINT z = 0; z < 3; ++z) EXPECT_EQ(channel(deep.argb(0, 0, z), 24), 255) << z;
    EXPECT_TRUE(deep.padding_untouched());
}

// ---- DXT through blit_pixels --------------------------------------------------------------------------------------

// Colours along one line per block with a little spread off it, and an alpha ramp.
uint32_t smooth_pixel(UINT x, UINT y)
{
    // t is at most 45 in a 16 x 16 picture, so red stays within 10 to 145, green 110 to 200, blue
    // 30 to 124 and alpha 0 to 240. Nothing leaves its byte when the channels are packed.
    const uint32_t t = x * 2 + y;
    const uint32_t r = 10 + t * 3, g = 200 - t * 2, b = 30 + t * 2 + (y % 2) * 4;
    const uint32_t a = x * 12 + y * 4;
    return a << 24 | r << 16 | g << 8 | b;
}

TEST(BlitDxt, RoundTripStaysClose)
{
    // Stated bounds: RMS error per colour channel of a smooth 16 x 16 picture under 4 levels (DXT1 also keeps
    // every alpha-0 pixel transparent), and 4-bit / interpolated alpha within 9 and 4 levels RMS.
    const struct {
        D3DFORMAT format;
        // A negative alpha bound means there is no alpha error to check: DXT1 alpha is compared
        // exactly instead, as 0 or 255.
        double colour_rms, alpha_rms;
    } cases[] = {{D3DFMT_DXT1, 4.0, -1}, {D3DFMT_DXT3, 4.0, 9.0}, {D3DFMT_DXT5, 4.0, 4.0},
                 {D3DFMT_DXT2, 8.0, 9.0}, {D3DFMT_DXT4, 8.0, 4.0}};
    Picture src = argb_picture(16, 16, smooth_pixel);
    // Sets (0, 0), (5, 5), (10, 10) and (15, 15) to white with zero alpha.
    for (UINT y = 0; y < 16; y += 5) src.set_argb(y, y, 0x00FFFFFFu);  // a few transparent pixels
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The pitch counts a row of blocks, not of pixels: 16 pixels are 4 blocks across, so DXT1
        // needs 4 x 8 = 32 bytes a row and the others 4 x 16 = 64. Four such rows make up the
        // picture.
        const size_t pitch = 4 * dxt_block_bytes(c.format);
        std::vector<uint8_t> blocks(pitch * 4, 0);
        PixelBox d;
        d.pixels = blocks.data();
        d.format = c.format;
        d.row_pitch = static_cast<UINT>(pitch);
        d.width = d.height = 16;
        d.box = PixelRegion{0, 0, 16, 16, 0, 1};
        ASSERT_EQ(blit_pixels(d, src.box(), FILTER_POINT), S_OK);
        Picture back(D3DFMT_A8R8G8B8, 16, 16, 4);
        ASSERT_EQ(blit_pixels(back.box(), d, FILTER_POINT), S_OK);
        double colour = 0, alpha = 0;
        int opaque = 0;
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x) {
                const uint32_t want = src.argb(x, y), got = back.argb(x, y);
                // DXT1 keeps a pixel or drops it, with the line at 128: alpha 127 must come back
                // as 0 and 128 as 255.
                const bool transparent = channel(want, 24) < 128;
                if (c.format == D3DFMT_DXT1) {
                    EXPECT_EQ(channel(got, 24), channel(want, 24) < 128 ? 0 : 255) << x << "," << y;
                    // A dropped pixel decodes as black whatever it was, so its colour would only
                    // distort the error.
                    if (transparent) continue;
                } else {
                    const double da = double(channel(got, 24)) - channel(want, 24);
                    alpha += da * da;
                }
                // Premultiplied formats lose colour precision where alpha is small: weigh by alpha there.
                const double weight = (c.format == D3DFMT_DXT2 || c.format == D3DFMT_DXT4) ? channel(want, 24) / 255.0 : 1.0;
                for (int shift : {0, 8, 16}) {
                    const double dc = (double(channel(got, shift)) - channel(want, shift)) * weight;
                    colour += dc * dc;
                }
                // Counts the pixels that entered the colour error: all 256 except in DXT1, where
                // the transparent ones were left out above.
                ++opaque;
            }
        EXPECT_LT(std::sqrt(colour / (3.0 * opaque)), c.colour_rms);
        if (c.alpha_rms > 0) {
            EXPECT_LT(std::sqrt(alpha / 256.0), c.alpha_rms);
        }
        // Blocks of DXT2 to DXT5 must read the same in the four-colour reading: c0 > c1, or one colour only.
        for (size_t b = 0; b + 16 <= blocks.size() && c.format != D3DFMT_DXT1; b += 16) {
            uint16_t c0, c1;
            uint32_t indices;
            std::memcpy(&c0, &blocks[b + 8], 2);
            std::memcpy(&c1, &blocks[b + 10], 2);
            std::memcpy(&indices, &blocks[b + 12], 4);
            EXPECT_TRUE(c0 > c1 || indices == 0) << b;
        }
    }
}

TEST(BlitDxt, BlocksCopyRawWhenAlignedAndSmallLevelsRoundTrip)
{
    // The block coder takes 16 pixels as red, green, blue, alpha bytes, unlike the pictures above,
    // where blue comes first. Red climbs from 0 to 240 while blue falls from 255 to 15.
    uint8_t rgba[64];
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = static_cast<uint8_t>(i * 16);
        rgba[4 * i + 1] = 80;
        rgba[4 * i + 2] = static_cast<uint8_t>(255 - i * 16);
        rgba[4 * i + 3] = 255;
    }
    uint8_t block[8];
    compress_dxt_block(rgba, D3DFMT_DXT1, block);
    // A 2 x 2 level is one block whose pixels past the edge are not real: copied whole, byte for byte.
    uint8_t copy[8] = {};
    PixelBox s, d;
    s.pixels = block;
    d.pixels = copy;
    s.format = d.format = D3DFMT_DXT1;
    s.row_pitch = d.row_pitch = 8;
    // The level is smaller than its block, but the pitch is still one whole block of 8 bytes.
    s.width = d.width = s.height = d.height = 2;
    s.box = d.box = PixelRegion{0, 0, 2, 2, 0, 1};
    ASSERT_EQ(blit_pixels(d, s, FILTER_POINT), S_OK);
    // All 8 bytes are compared. Decoding and encoding again could give other bytes for the same
    // visible pixels, so a match speaks for a raw copy.
    EXPECT_EQ(std::memcmp(copy, block, 8), 0);
    // A solid colour compresses to within one level.
    uint8_t solid[64];
    for (int i = 0; i < 16; ++i) {
        solid[4 * i + 0] = 77;
        solid[4 * i + 1] = 129;
        solid[4 * i + 2] = 201;
        solid[4 * i + 3] = 255;
    }
    uint8_t out[64];
    compress_dxt_block(solid, D3DFMT_DXT1, block);
    decompress_dxt_block(block, D3DFMT_DXT1, out);
    // Plain five-bit red can't hold 77, as its nearest levels are 74 and 82. Staying within 1
    // therefore takes a blend of two end colours.
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(out[i], solid[i], 1) << i;
    // Entirely transparent DXT1 blocks decode as transparent black.
    for (int i = 0; i < 16; ++i) solid[4 * i + 3] = 0;
    // Only the alpha was set to 0; the colours are still 77, 129 and 201. The zeros expected below
    // thus show that a transparent pixel loses its colour too.
    compress_dxt_block(solid, D3DFMT_DXT1, block);
    decompress_dxt_block(block, D3DFMT_DXT1, out);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
}

}  // namespace
