// Texture loader tests on the software device: sizes and levels with and without POW2, levels resampled from
// the source picture (the linear rule computed here), stored DDS levels and cube faces, colour keys and
// palettes, the default pool, and the failures of files that are missing, empty or unrecognised.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "blit_device.h"
#include "scratch_folder.h"
#include "texture/decode_fixtures.h"

using namespace qv::test;

namespace {

// The game's own arguments: picture size, full chain, A8R8G8B8, managed pool, linear filters, no key.
struct LoadArgs {
    UINT width = 0, height = 0, levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    D3DPOOL pool = D3DPOOL_MANAGED;
    DWORD filter = FILTER_LINEAR, mip_filter = FILTER_LINEAR;
    D3DCOLOR key = 0;
    PALETTEENTRY* palette = nullptr;
};

using PixelFn = std::function<Rgba(int x, int y)>;

Bytes make_ppm(int width, int height, const PixelFn& pixel)
{
    ByteWriter w;
    w.text("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            w.u8(c.r).u8(c.g).u8(c.b);
        }
    }
    return w.bytes;
}

// An uncompressed A8R8G8B8 DDS whose level l (of face f) is filled with colour(f, l).
Bytes make_dds(uint32_t size, uint32_t levels, uint32_t faces, const std::function<uint32_t(int, int)>& colour)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1007).u32(size).u32(size).u32(0).u32(0).u32(levels).fill(44, 0);
    w.u32(32).u32(0x41).u32(0).u32(32).u32(0xFF0000).u32(0xFF00).u32(0xFF).u32(0xFF000000);
    w.u32(0x1000).u32(faces == 6 ? 0xFE00 : 0).fill(12, 0);
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t s = size;
        for (uint32_t l = 0; l < levels; ++l, s = s > 1 ? s / 2 : 1) {
            for (uint32_t i = 0; i < s * s; ++i) w.u32(colour((int)f, (int)l));
        }
    }
    return w.bytes;
}

class Loader : public texture_test::SoftwareDeviceFixture {
protected:
    IDirect3DTexture8* texture = nullptr;

    void TearDown() override
    {
        if (texture) texture->Release();
        texture = nullptr;
        SoftwareDeviceFixture::TearDown();
    }

    HRESULT load(const Bytes& data, const LoadArgs& a = {}, ImageInfo* info = nullptr)
    {
        if (texture) texture->Release();
        texture = nullptr;
        return load_texture_from_memory(device, data.data(), (UINT)data.size(), a.width, a.height, a.levels,
                                        a.usage, a.format, a.pool, a.filter, a.mip_filter, a.key, info,
                                        a.palette, &texture);
    }

    D3DSURFACE_DESC desc(UINT level)
    {
        D3DSURFACE_DESC d{};
        EXPECT_EQ(texture->GetLevelDesc(level, &d), D3D_OK);
        return d;
    }

    // Pixel (x, y) of an A8R8G8B8 level.
    Rgba texel(UINT level, int x, int y)
    {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const BYTE* p = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + 4 * x;
        const Rgba c{p[2], p[1], p[0], p[3]};
        texture->UnlockRect(level);
        return c;
    }

    void use_caps(DWORD texture_caps)
    {
        make_with(qv::d3d8::default_device_config().texture_formats, [&](D3DCAPS8& caps) {
            caps.TextureCaps = texture_caps;
        });
    }
};

Rgba gradient(int x, int y) { return {2 * x, 4 * y, (x * y) & 255, 255}; }

// The linear rule per axis: a = i x (S / D) - 0.5, taps floor(a) and floor(a) + 1, wrapped.
struct Tap {
    int j0, j1;
    float w0, w1;
};

Tap linear_tap(int i, int source, int dest)
{
    const float ratio = (float)source / (float)dest;
    const float a = (float)i * ratio - 0.5f;
    const float f = std::floor(a);
    Tap t{(int)f, (int)f + 1, 0, 0};
    const float frac = a - f;
    if (t.j0 < 0) t.j0 = source - 1;
    if (t.j1 >= source) t.j1 = 0;
    t.w0 = 1.0f - frac;
    t.w1 = frac;
    return t;
}

Rgba linear_reference(const PixelFn& src, int sw, int sh, int dw, int dh, int x, int y)
{
    const Tap c = linear_tap(x, sw, dw);
    const Tap r = linear_tap(y, sh, dh);
    auto channel = [&](int Rgba::*m) {
        const float top = c.w0 * (float)(src(c.j0, r.j0).*m) + c.w1 * (float)(src(c.j1, r.j0).*m);
        const float bottom = c.w0 * (float)(src(c.j0, r.j1).*m) + c.w1 * (float)(src(c.j1, r.j1).*m);
        return r.w0 * top + r.w1 * bottom;
    };
    return {(int)std::lround(channel(&Rgba::r)), (int)std::lround(channel(&Rgba::g)),
            (int)std::lround(channel(&Rgba::b)), 255};
}

void expect_near(const Rgba& actual, const Rgba& expected, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, 1) << where;
    EXPECT_NEAR(actual.g, expected.g, 1) << where;
    EXPECT_NEAR(actual.b, expected.b, 1) << where;
    EXPECT_NEAR(actual.a, expected.a, 1) << where;
}

TEST_F(Loader, NonPowerOfTwoPictureIsStretchedOnAPow2Device)
{
    const Bytes ppm = make_ppm(100, 60, gradient);
    ImageInfo info{};
    ASSERT_EQ(load(ppm, {}, &info), S_OK);
    EXPECT_EQ(info.width, 100u);
    EXPECT_EQ(info.height, 60u);
    EXPECT_EQ(info.mip_levels, 1u);
    EXPECT_EQ(info.format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(texture->GetLevelCount(), 8u);
    EXPECT_EQ(desc(0).Width, 128u);
    EXPECT_EQ(desc(0).Height, 64u);
    EXPECT_EQ(desc(0).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc(7).Width, 1u);
    for (int y = 0; y < 64; y += 7) {
        for (int x = 0; x < 128; x += 5) {
            expect_near(texel(0, x, y), linear_reference(gradient, 100, 60, 128, 64, x, y),
                        "level 0 at " + std::to_string(x) + "," + std::to_string(y));
        }
    }
    // Smaller levels are resampled from the picture itself.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) expect_near(texel(3, x, y), linear_reference(gradient, 100, 60, 16, 8, x, y), "level 3");
    }
}

TEST_F(Loader, WithoutPow2ThePictureKeepsItsSizeAndOneLevel)
{
    use_caps(D3DPTEXTURECAPS_MIPMAP);
    const Bytes ppm = make_ppm(100, 60, gradient);
    ASSERT_EQ(load(ppm), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(desc(0).Width, 100u);
    EXPECT_EQ(desc(0).Height, 60u);
    for (int y = 0; y < 60; y += 3) {
        for (int x = 0; x < 100; x += 3) EXPECT_EQ(texel(0, x, y), gradient(x, y));
    }
}

TEST_F(Loader, EveryLevelIsResampledFromTheFullPicture)
{
    // Four distinct corners whose means are whole numbers; everything else a gradient.
    auto corners = [](int x, int y) {
        if (x == 0 && y == 0) return Rgba{40, 200, 0, 255};
        if (x == 255 && y == 0) return Rgba{80, 100, 4, 255};
        if (x == 0 && y == 255) return Rgba{120, 0, 8, 255};
        if (x == 255 && y == 255) return Rgba{160, 100, 12, 255};
        return Rgba{x, y, 128, 255};
    };
    const Bytes ppm = make_ppm(256, 256, corners);
    ASSERT_EQ(load(ppm), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    expect_near(texel(8, 0, 0), Rgba{100, 100, 6, 255}, "level 8 is the mean of the four corners");
    expect_near(texel(7, 0, 0), Rgba{100, 100, 6, 255}, "level 7 top left wraps to the corners");
    for (int level = 1; level < 8; ++level) {
        const int size = 256 >> level;
        expect_near(texel(level, size / 2, size / 3), linear_reference(corners, 256, 256, size, size, size / 2, size / 3),
                    "level " + std::to_string(level));
    }
}

TEST_F(Loader, StoredDdsLevelsAreUsedAndTheRestResampledFromTheLast)
{
    auto colour = [](int, int level) { return 0xFF000000u | (uint32_t)(level * 20) << 16 | (uint32_t)(level * 5); };
    ASSERT_EQ(load(make_dds(256, 9, 1, colour)), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    for (UINT level = 0; level < 9; ++level) {
        const int size = 256 >> level;
        EXPECT_EQ(texel(level, size - 1, size - 1), (Rgba{(int)level * 20, 0, (int)level * 5, 255})) << level;
    }
    ImageInfo info{};
    ASSERT_EQ(load(make_dds(256, 3, 1, colour), {}, &info), S_OK);
    EXPECT_EQ(info.mip_levels, 3u);
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    for (UINT level = 0; level < 9; ++level) {
        const int stored = level < 3 ? (int)level : 2;
        EXPECT_EQ(texel(level, 0, 0), (Rgba{stored * 20, 0, stored * 5, 255})) << level;
    }
}

// Which way the lower levels take depends on the filters: the defaults (box mip filter) and FILTER_NONE build
// them with build_lower_levels from the texture's own levels, anything else resamples the picture directly.
TEST_F(Loader, DefaultAndUnfilteredLoadsBuildLowerLevelsFromTheTexture)
{
    // Green of a 4 x 4 picture whose 2 x 2 blocks sum to 6, 6, 5 and 5: level 1 is (sum + 2) / 4 = 2, 2, 1, 1
    // and the box of that is (6 + 2) / 4 = 2, where one mean of all sixteen (22 / 16) would round to 1.
    auto blocks = [](int x, int y) {
        const int top[2][2] = {{2, 2}, {1, 1}};
        const int bottom[2][2] = {{2, 1}, {1, 1}};
        return Rgba{0, y < 2 ? top[y % 2][x % 2] : bottom[y % 2][x % 2], 0, 255};
    };
    LoadArgs defaults;
    defaults.filter = DEFAULT_VALUE;
    defaults.mip_filter = DEFAULT_VALUE;
    ASSERT_EQ(load(make_ppm(4, 4, blocks), defaults), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(texel(0, 1, 2), (Rgba{0, 1, 0, 255}));
    EXPECT_EQ(texel(1, 0, 0), (Rgba{0, 2, 0, 255}));
    EXPECT_EQ(texel(1, 1, 1), (Rgba{0, 1, 0, 255}));
    EXPECT_EQ(texel(2, 0, 0), (Rgba{0, 2, 0, 255}));

    // FILTER_NONE pads a 3 x 3 white picture into a 4 x 4 level with transparent black; the linear mip filter
    // then halves that level (column and row 0 wrap to 3), not the picture, so its corner holds a quarter of white.
    LoadArgs unfiltered;
    unfiltered.filter = FILTER_NONE;
    ASSERT_EQ(load(make_ppm(3, 3, [](int, int) { return Rgba{255, 255, 255, 255}; }), unfiltered), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(texel(0, 2, 2), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(texel(0, 3, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(texel(1, 0, 0), (Rgba{64, 64, 64, 64}));  // 0.25 x 255 + 0.5
    EXPECT_EQ(texel(1, 1, 1), (Rgba{255, 255, 255, 255}));
}

// A 257 x 257 picture on a device of at most 128 texels a side: 257 is not twice 128, so the box filter must
// not average 2 x 2 blocks and drop the last column and row, but give the triangle filter's level exactly.
TEST_F(Loader, BoxFilterOnAnOddPictureEndsAtTheTriangleFilter)
{
    make_with(qv::d3d8::default_device_config().texture_formats,
              [](D3DCAPS8& caps) { caps.MaxTextureWidth = caps.MaxTextureHeight = 128; });
    // The last column and row are white, so a filter that drops them shows it in the last texels.
    auto edged = [](int x, int y) { return x == 256 || y == 256 ? Rgba{255, 255, 255, 255} : Rgba{2 * (x % 16), 40, y % 32, 255}; };
    const Bytes ppm = make_ppm(257, 257, edged);
    std::vector<Rgba> levels[2];
    for (int i = 0; i < 2; ++i) {
        LoadArgs args;
        args.filter = i == 0 ? FILTER_BOX : FILTER_TRIANGLE;
        ASSERT_EQ(load(ppm, args), S_OK);
        ASSERT_EQ(desc(0).Width, 128u);
        ASSERT_EQ(desc(0).Height, 128u);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) levels[i].push_back(texel(0, x, y));
    }
    EXPECT_TRUE(levels[0] == levels[1]);
    EXPECT_GT(levels[0].back().g, 40);  // the white corner reaches the last texel
}

TEST_F(Loader, CubeMapLoadsItsFirstFace)
{
    auto colour = [](int face, int) { return 0xFF000000u | (uint32_t)(face * 40 + 10) << 8; };
    ASSERT_EQ(load(make_dds(4, 1, 6, colour)), S_OK);
    EXPECT_EQ(texel(0, 3, 3), (Rgba{0, 10, 0, 255}));
    EXPECT_EQ(texel(2, 0, 0), (Rgba{0, 10, 0, 255}));
}

TEST_F(Loader, DefaultPoolIsFilledThroughSystemMemory)
{
    LoadArgs args;
    args.pool = D3DPOOL_DEFAULT;
    const Bytes ppm = make_ppm(16, 8, gradient);
    ASSERT_EQ(load(ppm, args), S_OK);
    EXPECT_EQ(desc(0).Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    EXPECT_EQ(texel(0, 15, 7), gradient(15, 7));
    expect_near(texel(1, 3, 2), linear_reference(gradient, 16, 8, 8, 4, 3, 2), "level 1");
}

TEST_F(Loader, ColourKeyAndPalettes)
{
    // An R8G8B8 picture (bottom-up BMP) with a key: A8R8G8B8 is derived, the keyed colour is transparent black.
    ByteWriter bmp;
    bmp.text("BM").u32(14 + 40 + 8).u32(0).u32(54);
    bmp.u32(40).u32(2).u32(1).u16(1).u16(24).u32(0).u32(8).u32(0).u32(0).u32(0).u32(0);
    bmp.u8(0x30).u8(0x20).u8(0x10).u8(0x33).u8(0x22).u8(0x11).u16(0);
    LoadArgs keyed;
    keyed.format = D3DFMT_UNKNOWN;
    keyed.key = 0xFF102030;
    keyed.filter = FILTER_NONE;
    use_caps(D3DPTEXTURECAPS_MIPMAP);
    ASSERT_EQ(load(bmp.bytes, keyed), S_OK);
    EXPECT_EQ(desc(0).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texel(0, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(texel(0, 1, 0), (Rgba{0x11, 0x22, 0x33, 255}));
    keyed.format = D3DFMT_UNKNOWN;
    keyed.key = 0;
    ASSERT_EQ(load(bmp.bytes, keyed), S_OK);
    EXPECT_EQ(desc(0).Format, D3DFMT_X8R8G8B8);  // no key: R8G8B8 becomes X8R8G8B8

    // A palette picture: the keyed entry becomes 0 in the palette handed back; a P8 request without a
    // palette array becomes A8R8G8B8 when an entry is translucent.
    const Bytes png = read_fixture("im_pal_trns.png");
    DecodedImage decoded;
    ASSERT_EQ(decode_image(&decoded, png.data(), (UINT)png.size(), nullptr), S_OK);
    const PALETTEENTRY e = decoded.palette[3];
    PALETTEENTRY out[256];
    LoadArgs pal;
    pal.key = D3DCOLOR_ARGB(e.peFlags, e.peRed, e.peGreen, e.peBlue);
    pal.palette = out;
    ASSERT_EQ(load(png, pal), S_OK);
    EXPECT_EQ(out[3].peRed | out[3].peGreen | out[3].peBlue | out[3].peFlags, 0);
    EXPECT_EQ(out[4].peRed, decoded.palette[4].peRed);
    LoadArgs p8;
    p8.format = D3DFMT_P8;
    ASSERT_EQ(load(png, p8), S_OK);
    EXPECT_EQ(desc(0).Format, D3DFMT_A8R8G8B8);
    // P8 requested for a picture without a palette: nothing to consult, so opaque X8R8G8B8.
    ASSERT_EQ(load(make_ppm(4, 4, gradient), p8), S_OK);
    EXPECT_EQ(desc(0).Format, D3DFMT_X8R8G8B8);
}

TEST_F(Loader, FailuresLeaveTheOutPointerAlone)
{
    IDirect3DTexture8* const sentinel = reinterpret_cast<IDirect3DTexture8*>(0x1234);
    IDirect3DTexture8* out = sentinel;
    auto from_file = [&](const char* name) {
        return load_texture_file(device, name, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_LINEAR,
                                 FILTER_LINEAR, 0, nullptr, nullptr, &out);
    };
    EXPECT_EQ(from_file("no-such-file.qmd"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(from_file(nullptr), D3DERR_INVALIDCALL);
    const qv::test::ScratchFolder scratch("loader-empty");
    const std::string empty = scratch.file("empty.qmd");
    std::ofstream{empty};
    EXPECT_EQ(from_file(empty.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_INVALID));
    const Bytes junk(64, 0x5A);
    EXPECT_EQ(load_texture_from_memory(device, junk.data(), (UINT)junk.size(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, 3, 3, 0, nullptr, nullptr, &out),
              TEXERR_UNRECOGNISED_IMAGE);
    EXPECT_EQ(load_texture_from_memory(device, junk.data(), 0, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 3, 3,
                                       0, nullptr, nullptr, &out),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(load_texture_from_memory(nullptr, junk.data(), 1, 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 3, 3,
                                       0, nullptr, nullptr, &out),
              D3DERR_INVALIDCALL);
    const Bytes ppm = make_ppm(2, 2, gradient);
    EXPECT_EQ(load_texture_from_memory(device, ppm.data(), (UINT)ppm.size(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, 6, 3, 0, nullptr, nullptr, &out),
              D3DERR_INVALIDCALL);  // a filter word of 6
    EXPECT_EQ(out, sentinel);
    // A device that creates no usable format.
    make_with({D3DFMT_DXT1}, [](D3DCAPS8&) {});
    EXPECT_EQ(load_texture_from_memory(device, ppm.data(), (UINT)ppm.size(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, 3, 3, 0, nullptr, nullptr, &out),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(out, sentinel);
}

TEST_F(Loader, LoadsAFileFromDisk)
{
    IDirect3DTexture8* out = nullptr;
    ASSERT_EQ(load_texture_file(device, (std::string(QV_SOURCE_DIR) + "/tests/data/texture/im_rgb.png").c_str(), 0,
                                0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr,
                                nullptr, &out),
              S_OK);
    texture = out;
    EXPECT_EQ(desc(0).Width, 8u);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
}

TEST(ResultNames, CodesHaveTheirNames)
{
    EXPECT_STREQ(result_name(S_OK), "S_OK");
    EXPECT_STREQ(result_name(TEXERR_UNRECOGNISED_IMAGE), "TEXERR_UNRECOGNISED_IMAGE");
    EXPECT_STREQ(result_name((HRESULT)0x80070002), "ERROR_FILE_NOT_FOUND");
    EXPECT_STREQ(result_name((HRESULT)0x800703EE), "ERROR_FILE_INVALID");
    EXPECT_STREQ(result_name((HRESULT)0x8876086C), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(result_name((HRESULT)0x8876086A), "D3DERR_NOTAVAILABLE");
    EXPECT_STREQ(result_name(E_OUTOFMEMORY), "E_OUTOFMEMORY");
    EXPECT_STREQ(result_name((HRESULT)0x12345678), "unknown result");
}

}  // namespace
