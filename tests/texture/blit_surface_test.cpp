// fill_surface_from_pixels, fill_surface_from_surface and build_lower_levels on the software device:
// argument checks, rectangles, whole-surface locks of block formats, and the mip-chain ways.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blit_device.h"
#include "texture/texture.h"

namespace {

using texture_test::SoftwareDeviceFixture;

// Drives the fill calls against a texture on the software device and checks what lands in its
// memory. A test creates the texture first, since the level helpers go through that one member,
// then writes known pixels into a level and locks the result to compare it with the source
// picture. The base fixture supplies a fresh device before each test, and the override here must
// let go of the texture before handing over to it. Expected colours come from small reference
// means, rounded or truncated to suit the filter.
class SurfaceFillTest : public SoftwareDeviceFixture {
protected:
    IDirect3DTexture8* texture = nullptr;

    // The texture goes before the device: the base TearDown releases the device and the Direct3D
    // object and unsets the backend, so whatever was created from them has to be gone by then.
    void TearDown() override
    {
        if (texture) texture->Release();
        texture = nullptr;
        SoftwareDeviceFixture::TearDown();
    }
    // Meant for one call per test, as a second would overwrite the pointer that TearDown releases.
    // Zero levels asks for the full chain.
    void create(UINT w, UINT h, UINT levels, D3DFORMAT format)
    {
        ASSERT_EQ(device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
    }
    // Gives a borrowed pointer: the reference taken by GetSurfaceLevel is dropped at once, so
    // callers must not release it or keep it past the texture.
    IDirect3DSurface8* level(UINT l)
    {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(l, &s), D3D_OK);
        s->Release();  // the texture keeps the surface alive
        return s;
    }
    // Reads four bytes per texel, so it suits 32-bit formats alone. The row offset uses the locked
    // Pitch, not the width, and the level is unlocked before returning so that the next call can
    // lock it again.
    uint32_t texel(UINT l, UINT x, UINT y)
    {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(l, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, 4);
        texture->UnlockRect(l);
        return v;
    }
};

// A picture whose pixel (x, y) is 0xFF, x, y, x ^ y.
std::vector<uint32_t> coordinate_picture(UINT w, UINT h)
{
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    // The masks let each coordinate fill its own byte up to a 256 x 256 picture; pixel (255, 0)
    // there is 0xFFFF00FF.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) p[y * w + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    return p;
}

// Truncates: channels 0, 255, 0 and 255 sum to 510 and give 127, half a level under the true mean,
// so callers compare with a tolerance of one.
uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift)
{
    return ((a >> shift & 0xFF) + (b >> shift & 0xFF) + (c >> shift & 0xFF) + (d >> shift & 0xFF)) / 4;
}

// The integer 2 x 2 mean of one 8-bit channel: (sum + 2) / 4.
uint32_t box4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift)
{
    // The same 510 becomes 512 / 4 = 128 here: adding 2 rounds halves up.
    return ((a >> shift & 0xFF) + (b >> shift & 0xFF) + (c >> shift & 0xFF) + (d >> shift & 0xFF) + 2) / 4;
}

// Each call spoils one argument of an otherwise valid fill, so the code returned can be tied to
// that argument. The pitch of 32 is 8 pixels of 4 bytes.
TEST_F(SurfaceFillTest, RefusesBadArgumentsAndRectangles)
{
    create(8, 8, 1, D3DFMT_A8R8G8B8);
    const std::vector<uint32_t> picture = coordinate_picture(8, 8);
    const RECT whole = {0, 0, 8, 8};
    IDirect3DSurface8* s = level(0);
    EXPECT_EQ(fill_surface_from_pixels(nullptr, nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, 32, nullptr, &whole,
                                       FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(fill_surface_from_pixels(s, nullptr, nullptr, nullptr, D3DFMT_A8R8G8B8, 32, nullptr, &whole, FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(fill_surface_from_pixels(s, nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, 32, nullptr, nullptr,
                                       FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    // In turn: right edge past the surface, right before left, a negative left edge, bottom above
    // top.
    for (RECT bad : {RECT{0, 0, 9, 8}, RECT{4, 0, 3, 8}, RECT{-1, 0, 4, 4}, RECT{0, 5, 8, 4}})
        EXPECT_EQ(fill_surface_from_pixels(s, nullptr, &bad, picture.data(), D3DFMT_A8R8G8B8, 32, nullptr, &whole,
                                           FILTER_POINT, 0),
                  D3DERR_INVALIDCALL);
    EXPECT_EQ(fill_surface_from_pixels(s, nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, 32, nullptr, &whole, 6, 0),
              D3DERR_INVALIDCALL);
    // A signed source for a colour surface is a well-formed request that cannot be converted,
    // hence E_FAIL instead of D3DERR_INVALIDCALL; the pitch is 8 x 2 bytes.
    EXPECT_EQ(fill_surface_from_pixels(s, nullptr, nullptr, picture.data(), D3DFMT_V8U8, 16, nullptr, &whole,
                                       FILTER_POINT, 0),
              E_FAIL);
    EXPECT_EQ(fill_surface_from_surface(s, nullptr, nullptr, nullptr, nullptr, nullptr, FILTER_POINT, 0),
              D3DERR_INVALIDCALL);
    const RECT outside = {0, 0, 16, 16};
    EXPECT_EQ(fill_surface_from_surface(s, nullptr, nullptr, s, nullptr, &outside, FILTER_POINT, 0), D3DERR_INVALIDCALL);
}

// Every level resampled from the full picture: level 8 is the mean of the four corners, and level 7's first
// pixel the mean of (255, 255), (255, 0), (0, 255) and (0, 0).
TEST_F(SurfaceFillTest, EveryLevelLinearFromTheFullPicture)
{
    create(256, 256, 0, D3DFMT_A8R8G8B8);
    ASSERT_EQ(texture->GetLevelCount(), 9u);
    const std::vector<uint32_t> picture = coordinate_picture(256, 256);
    const RECT whole = {0, 0, 256, 256};
    for (UINT l = 0; l < 9; ++l)
        ASSERT_EQ(fill_surface_from_pixels(level(l), nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, 1024, nullptr,
                                           &whole, FILTER_LINEAR, 0),
                  S_OK);
    EXPECT_EQ(texel(0, 17, 200), picture[200 * 256 + 17]);  // same size: copied
    const uint32_t c00 = picture[0], c10 = picture[255], c01 = picture[255 * 256], c11 = picture[255 * 256 + 255];
    // Both levels start at source position 0 x ratio - 0.5 = -0.5, and with no nowrap flag set
    // that blends the last and first column and row evenly, whatever the ratio.
    for (UINT l : {7u, 8u})
        for (int shift : {0, 8, 16, 24}) {
            const uint32_t got = texel(l, 0, 0) >> shift & 0xFF;
            EXPECT_NEAR(static_cast<double>(got), mean4(c00, c10, c01, c11, shift), 1.0) << "level " << l;
        }
}

TEST_F(SurfaceFillTest, DestinationRectangleAndSurfaceSource)
{
    create(8, 8, 1, D3DFMT_A8R8G8B8);
    const std::vector<uint32_t> picture = coordinate_picture(4, 4);
    const RECT source = {0, 0, 4, 4};
    const RECT target = {2, 4, 6, 8};
    const std::vector<uint32_t> clear(64, 0x12345678u);
    const RECT full = {0, 0, 8, 8};
    ASSERT_EQ(fill_surface_from_pixels(level(0), nullptr, nullptr, clear.data(), D3DFMT_A8R8G8B8, 32, nullptr, &full,
                                       FILTER_NONE, 0),
              S_OK);
    ASSERT_EQ(fill_surface_from_pixels(level(0), nullptr, &target, picture.data(), D3DFMT_A8R8G8B8, 16, nullptr,
                                       &source, FILTER_POINT, 0),
              S_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            // No upper test on y is needed, as the target ends at the surface's own bottom edge,
            // 8. Pixel (2, 4) takes picture[0] and (5, 7) takes picture[15].
            const bool inside = x >= 2 && x < 6 && y >= 4;
            EXPECT_EQ(texel(0, x, y), inside ? picture[(y - 4) * 4 + x - 2] : 0x12345678u) << x << "," << y;
        }
    // Surface to surface, from a sub-rectangle to a whole R5G6B5 surface of the same size.
    IDirect3DTexture8* other = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &other), D3D_OK);
    IDirect3DSurface8* dest = nullptr;
    ASSERT_EQ(other->GetSurfaceLevel(0, &dest), D3D_OK);
    EXPECT_EQ(fill_surface_from_surface(dest, nullptr, nullptr, level(0), nullptr, &target, FILTER_POINT, 0), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(dest->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t v;
    std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + 1 * locked.Pitch + 3 * 2, 2);
    dest->UnlockRect();
    const uint32_t p = picture[1 * 4 + 3];
    // Each channel is scaled to its field's range and rounded to nearest before packing: 255
    // becomes 31 + 0.5, cut to 31, so it does not spill into the next field.
    const uint16_t want = static_cast<uint16_t>(((p >> 16 & 0xFF) * 31 / 255.0f + 0.5f)) << 11 |
                          static_cast<uint16_t>(((p >> 8 & 0xFF) * 63 / 255.0f + 0.5f)) << 5 |
                          static_cast<uint16_t>(((p & 0xFF) * 31 / 255.0f + 0.5f));
    EXPECT_EQ(v, want);
    dest->Release();
    other->Release();
}

TEST_F(SurfaceFillTest, BlockFormatsLockTheWholeSurface)
{
    create(8, 8, 0, D3DFMT_DXT1);  // 8, 4, 2, 1
    const std::vector<uint32_t> white(64, 0xFFFFFFFFu);
    const std::vector<uint32_t> black(64, 0xFF000000u);
    const RECT whole = {0, 0, 8, 8};
    ASSERT_EQ(fill_surface_from_pixels(level(0), nullptr, nullptr, white.data(), D3DFMT_A8R8G8B8, 32, nullptr, &whole,
                                       FILTER_POINT, 0),
              S_OK);
    const RECT corner = {4, 4, 8, 8};
    const RECT four = {0, 0, 4, 4};
    // The corner rectangle covers exactly one 4 x 4 block, so the three white blocks beside it
    // must survive the second write.
    ASSERT_EQ(fill_surface_from_pixels(level(0), nullptr, &corner, black.data(), D3DFMT_A8R8G8B8, 32, nullptr, &four,
                                       FILTER_POINT, 0),
              S_OK);
    // Read back through a surface-to-surface conversion into A8R8G8B8.
    IDirect3DTexture8* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
    IDirect3DSurface8* dest = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &dest), D3D_OK);
    ASSERT_EQ(fill_surface_from_surface(dest, nullptr, nullptr, level(0), nullptr, nullptr, FILTER_POINT, 0), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(dest->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, 4);
            // Exact comparison holds since pure black and white survive the 5:6:5 endpoints
            // without loss.
            EXPECT_EQ(v, x >= 4 && y >= 4 ? 0xFF000000u : 0xFFFFFFFFu) << x << "," << y;
        }
    dest->UnlockRect();
    dest->Release();
    plain->Release();
    // The 2 x 2 and 1 x 1 levels fill too (one block each, pixels past the edge ignored).
    EXPECT_EQ(build_lower_levels(texture, nullptr, 0, FILTER_BOX), S_OK);
}

TEST_F(SurfaceFillTest, LowerLevelsCascadeForBoxAndComeFromTheSourceOtherwise)
{
    create(4, 4, 0, D3DFMT_A8R8G8B8);  // 4, 2, 1
    const std::vector<uint32_t> picture = coordinate_picture(4, 4);
    const RECT whole = {0, 0, 4, 4};
    ASSERT_EQ(fill_surface_from_pixels(level(0), nullptr, nullptr, picture.data(), D3DFMT_A8R8G8B8, 16, nullptr, &whole,
                                       FILTER_NONE, 0),
              S_OK);
    EXPECT_EQ(build_lower_levels(nullptr, nullptr, 0, FILTER_BOX), D3DERR_INVALIDCALL);
    EXPECT_EQ(build_lower_levels(texture, nullptr, 3, FILTER_BOX), D3DERR_INVALIDCALL);
    // The default source level must act as level 0: level 1 is compared below with the picture
    // stored there. Its red at (0, 0) is (0 + 1 + 0 + 1 + 2) / 4 = 1.
    ASSERT_EQ(build_lower_levels(texture, nullptr, DEFAULT_VALUE, DEFAULT_VALUE), S_OK);  // box by default
    auto at = [&](UINT x, UINT y) { return picture[y * 4 + x]; };
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2; ++x)
            for (int shift : {0, 8, 16})
                EXPECT_EQ(texel(1, x, y) >> shift & 0xFF,
                          box4(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1), shift));
    // The cascade: level 2 is the box of level 1, not of level 0.
    for (int shift : {0, 8, 16})
        EXPECT_EQ(texel(2, 0, 0) >> shift & 0xFF, box4(texel(1, 0, 0), texel(1, 1, 0), texel(1, 0, 1), texel(1, 1, 1), shift));
    // Linear: every level from the source level; 4 -> 1 takes source pixels 3 and 0 on each axis.
    ASSERT_EQ(build_lower_levels(texture, nullptr, 0, FILTER_LINEAR), S_OK);
    // Red here is the mean of 0, 3, 0 and 3, that is 1.5, which mean4 cuts to 1; the tolerance
    // takes either rounding.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<double>(texel(2, 0, 0) >> shift & 0xFF),
                    mean4(picture[0], picture[3], picture[12], picture[15], shift), 1.0);
}

}  // namespace
