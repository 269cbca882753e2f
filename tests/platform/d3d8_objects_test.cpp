// The software device's objects: creation, caps and formats, texture level chains and memory, locking,
// UpdateTexture, reference counts and teardown, clear, present and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

// Every format a texture may be asked for, with its bytes per texel (0: 4 x 4 blocks of block_bytes).
struct FormatCase {
    D3DFORMAT format;
    UINT bytes_per_texel;
    // Zero marks a format stored texel by texel. Any other value makes the layout test count pitch
    // and rows in 4 x 4 blocks, so exactly one of the two sizes is non-zero in a row of the table.
    UINT block_bytes;
};

// The same table fills the widest configuration and drives the loops that check it, so a row added
// here must also be creatable at every size and in every pool the layout test tries.
const FormatCase ALL_FORMATS[] = {
    {D3DFMT_R8G8B8, 3, 0},     {D3DFMT_A8R8G8B8, 4, 0},   {D3DFMT_X8R8G8B8, 4, 0}, {D3DFMT_R5G6B5, 2, 0},
    {D3DFMT_X1R5G5B5, 2, 0},   {D3DFMT_A8P8, 2, 0},       {D3DFMT_P8, 1, 0},       {D3DFMT_A1R5G5B5, 2, 0},
    {D3DFMT_A4R4G4B4, 2, 0},   {D3DFMT_R3G3B2, 1, 0},     {D3DFMT_A8, 1, 0},       {D3DFMT_A8R3G3B2, 2, 0},
    {D3DFMT_X4R4G4B4, 2, 0},   {D3DFMT_L8, 1, 0},         {D3DFMT_A8L8, 2, 0},     {D3DFMT_A4L4, 1, 0},
    {D3DFMT_V8U8, 2, 0},       {D3DFMT_L6V5U5, 2, 0},     {D3DFMT_X8L8V8U8, 4, 0}, {D3DFMT_Q8W8V8U8, 4, 0},
    {D3DFMT_V16U16, 4, 0},     {D3DFMT_W11V11U10, 4, 0},  {D3DFMT_UYVY, 2, 0},     {D3DFMT_YUY2, 2, 0},
    {D3DFMT_DXT1, 0, 8},       {D3DFMT_DXT2, 0, 16},      {D3DFMT_DXT3, 0, 16},    {D3DFMT_DXT4, 0, 16},
    {D3DFMT_DXT5, 0, 16},
};

// Starts from the default configuration so that only the list of texture formats differs; it is
// emptied first so that no default format appears twice.
DeviceConfig config_with_every_format()
{
    DeviceConfig config = default_device_config();
    config.texture_formats.clear();
    for (const FormatCase& f : ALL_FORMATS) {
        config.texture_formats.push_back(f.format);
    }
    return config;
}

using ObjectsTest = DeviceFixture;

// Asks three objects with a narrow, a full and the default list about each format, then has the
// fixture's device create a texture of it. The query and the creation must agree, or a game that
// picks its format by asking would fail when it creates the texture.
TEST_F(ObjectsTest, CheckDeviceFormatAnswersForTheConfiguredFormatsOnly)
{
    DeviceConfig config = default_device_config();
    config.texture_formats = {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    IDirect3D8* narrow = create_direct3d(config);
    IDirect3D8* wide = create_direct3d(config_with_every_format());
    IDirect3D8* standard = create_direct3d(default_device_config());
    // These must be in the default list whatever else it holds. They are looked up from inside the
    // loop over ALL_FORMATS, so a format named here is only checked if it also has a row there.
    const std::vector<D3DFORMAT> required = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                             D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    for (const FormatCase& f : ALL_FORMATS) {
        SCOPED_TRACE(f.format);
        const auto check = [&](IDirect3D8* object) {
            return object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                             D3DRTYPE_TEXTURE, f.format);
        };
        const bool in_narrow = f.format == D3DFMT_A1R5G5B5 || f.format == D3DFMT_A4R4G4B4;
        EXPECT_EQ(check(narrow), in_narrow ? D3D_OK : D3DERR_NOTAVAILABLE);
        EXPECT_EQ(check(wide), D3D_OK);
        const auto& listed = default_device_config().texture_formats;
        const bool in_default = std::find(listed.begin(), listed.end(), f.format) != listed.end();
        EXPECT_EQ(check(standard), in_default ? D3D_OK : D3DERR_NOTAVAILABLE);
        if (std::find(required.begin(), required.end(), f.format) != required.end()) {
            EXPECT_TRUE(in_default);
        }
        // What CheckDeviceFormat accepts, CreateTexture creates.
        IDirect3DTexture8* texture = nullptr;
        const HRESULT created = device->CreateTexture(8, 8, 1, 0, f.format, D3DPOOL_MANAGED, &texture);
        // The two calls refuse an unlisted format with different codes: the query says it is not
        // available, the creation says the call is invalid.
        EXPECT_EQ(created, in_default ? D3D_OK : D3DERR_INVALIDCALL);
        // A refused creation leaves the pointer null, so only a texture that was really made is
        // released.
        if (texture) {
            texture->Release();
        }
    }
    // A missing format, a depth format, an index format and a number outside the table are refused
    // as texture formats.
    for (D3DFORMAT odd : {D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_INDEX16, static_cast<D3DFORMAT>(12345)}) {
        EXPECT_EQ(standard->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, odd),
                  D3DERR_NOTAVAILABLE);
    }
    // The format itself is one of the required ones, so it is the render target usage alone that
    // gets this refused.
    EXPECT_EQ(standard->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                          D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE);
    // There is only adapter 0. Any failure code will do here, since a failed HRESULT is negative.
    EXPECT_LT(standard->CheckDeviceFormat(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
              0);
    narrow->Release();
    wide->Release();
    standard->Release();
}

TEST_F(ObjectsTest, CapsAndDisplayModeDescribeATypicalDevice)
{
    D3DCAPS8 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(caps.AdapterOrdinal, 0u);
    // Only these bits are compared, so the device may report further texture capabilities without
    // failing the test.
    const DWORD wanted = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_PERSPECTIVE |
                         D3DPTEXTURECAPS_ALPHA;
    EXPECT_EQ(caps.TextureCaps & wanted, wanted);
    EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY, 0u);
    // BadTextureRequestsAreInvalidCalls relies on this limit: its width of 4096 must be refused.
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureHeight, 2048u);
    D3DDISPLAYMODE mode{}, adapter_mode{};
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &adapter_mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(adapter_mode.Format, D3DFMT_X8R8G8B8);
    IDirect3D8* parent = nullptr;
    // The call adds a reference to the object it hands out, which is why the parent is released at
    // the end although it is the fixture's own object.
    ASSERT_EQ(device->GetDirect3D(&parent), D3D_OK);
    EXPECT_EQ(parent, d3d);
    parent->Release();
}

// Creates every format in every size and pool with a level count of 0, which asks for the full
// chain, and checks each level's description against the pitch and memory that locking it gives.
TEST_F(ObjectsTest, EveryFormatGetsAFullChainWithItsLayout)
{
    make(config_with_every_format());
    struct Size {
        UINT width, height, levels;
    };
    // The chain halves the longer side down to 1, so the level count is its base-two logarithm
    // plus one: 256 gives 9, and 64 x 1 gives 7 (64, 32, 16, 8, 4, 2, 1).
    const Size sizes[] = {{256, 256, 9}, {128, 64, 8}, {1, 16, 5}, {64, 1, 7}, {8, 8, 4}};
    for (const FormatCase& f : ALL_FORMATS) {
        for (const Size& size : sizes) {
            for (D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM}) {
                SCOPED_TRACE(testing::Message() << f.format << " " << size.width << "x" << size.height << " pool "
                                                << pool);
                IDirect3DTexture8* texture = nullptr;
                ASSERT_EQ(device->CreateTexture(size.width, size.height, 0, 0, f.format, pool, &texture), D3D_OK);
                ASSERT_EQ(texture->GetLevelCount(), size.levels);
                for (UINT level = 0; level < size.levels; ++level) {
                    D3DSURFACE_DESC desc{};
                    ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
                    // The shorter side reaches 1 first and must stay there: 64 x 1 at level 3 is 8
                    // x 1, where the shift alone would give a height of 0.
                    const UINT w = std::max(1u, size.width >> level), h = std::max(1u, size.height >> level);
                    EXPECT_EQ(desc.Width, w);
                    EXPECT_EQ(desc.Height, h);
                    EXPECT_EQ(desc.Format, f.format);
                    EXPECT_EQ(desc.Pool, pool);
                    D3DLOCKED_RECT locked{};
                    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
                    UINT rows = h;
                    if (f.block_bytes) {
                        // Partly filled blocks count whole, so the 1 x 1 level of a DXT1 texture
                        // still has a pitch of (1 + 3) / 4 * 8 = 8 bytes. The pitch must be exact,
                        // with no padding.
                        EXPECT_EQ(static_cast<UINT>(locked.Pitch), (w + 3) / 4 * f.block_bytes);
                        rows = (h + 3) / 4;
                    } else {
                        // The pitch may be padded by up to three bytes, which leaves room for rows
                        // rounded up to four bytes: one R8G8B8 texel takes 3 bytes, and a pitch of
                        // 4 is accepted.
                        EXPECT_GE(static_cast<UINT>(locked.Pitch), w * f.bytes_per_texel);
                        EXPECT_LT(static_cast<UINT>(locked.Pitch), w * f.bytes_per_texel + 4);
                    }
                    // The size follows the rows as stored, so for block formats it is rows of
                    // blocks times the pitch, not texel rows.
                    EXPECT_EQ(desc.Size, rows * static_cast<UINT>(locked.Pitch));
                    // The whole level is writable (the sanitizer build checks the bounds).
                    std::memset(locked.pBits, 0xA5, static_cast<size_t>(locked.Pitch) * rows);
                    EXPECT_EQ(texture->UnlockRect(level), D3D_OK);
                }
                texture->Release();
            }
        }
    }
}

TEST_F(ObjectsTest, BadTextureRequestsAreInvalidCalls)
{
    IDirect3DTexture8* texture = nullptr;
    struct Bad {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // Each row spoils one thing in a request. A 16 x 16 texture has five levels (16, 8, 4, 2, 1),
    // so six are too many; the others are a zero side, a side over the limit, a format no texture
    // can have, the scratch pool and render target usage.
    const Bad cases[] = {
        {0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},      {16, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},     {4096, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 16, 1, 0, D3DFMT_D16, D3DPOOL_MANAGED},          {16, 16, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED},
        {16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH},     {16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                                               D3DPOOL_DEFAULT},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture),
                  D3DERR_INVALIDCALL);
        // One pointer serves all the cases and starts as null, so this also shows that no refused
        // call wrote to it and that there is nothing to release.
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(16, 16, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    // The five levels are numbered 0 to 4, so 5 is the first one out of range.
    EXPECT_EQ(texture->LockRect(5, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    // Unlocking a level that is not locked is an error, not a silent success.
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A level can be locked once at a time. The refused second lock must leave the first in force,
    // or the unlock that follows would fail.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    // Right and bottom are exclusive, so 17 reaches one texel past the 16 x 16 level, and a
    // rectangle whose left equals its right covers nothing. Both are refused, not clipped or
    // ignored.
    const RECT outside = {8, 8, 17, 12}, empty = {4, 4, 4, 8};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(ObjectsTest, LockedRectanglesPointAtTheirFirstTexel)
{
    // Some formats of the table need not be in the default list, so the device is made again with
    // all of them.
    make(config_with_every_format());
    struct RectCase {
        D3DFORMAT format;
        RECT rect;
        bool valid;
        // For block formats the rows are rows of blocks: DXT1 at left 4, top 8 starts at block row
        // 8 / 4 = 2 and byte 4 / 4 * 8 = 8. For the others it is the top row and left times the
        // texel size, as in 3 * 4 = 12 for A8R8G8B8.
        size_t offset_rows, offset_bytes;  // expected offset: rows of the pitch plus bytes
    };
    // The refused rows are block formats whose edges fall inside a block: a left edge of 2, and a
    // right edge of 6 that is neither a multiple of 4 nor the edge of the level. Formats stored by
    // texel take any edge.
    const RectCase cases[] = {
        {D3DFMT_A8R8G8B8, {3, 5, 10, 9}, true, 5, 12},   {D3DFMT_R5G6B5, {7, 2, 8, 3}, true, 2, 14},
        {D3DFMT_L8, {31, 31, 32, 32}, true, 31, 31},     {D3DFMT_R8G8B8, {1, 1, 2, 2}, true, 1, 3},
        {D3DFMT_DXT1, {4, 8, 12, 16}, true, 2, 8},       {D3DFMT_DXT5, {8, 4, 32, 32}, true, 1, 32},
        {D3DFMT_DXT3, {2, 0, 8, 4}, false, 0, 0},        {D3DFMT_DXT1, {0, 0, 6, 4}, false, 0, 0},
        {D3DFMT_YUY2, {2, 3, 6, 4}, true, 3, 4},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT whole{}, part{};
        // This lock only fetches the address of the first texel. It is undone at once because a
        // second lock would be refused, and the comparison below needs the level to stay at the
        // same address from one lock to the next.
        ASSERT_EQ(texture->LockRect(0, &whole, nullptr, D3DLOCK_READONLY), D3D_OK);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        const HRESULT result = texture->LockRect(0, &part, &c.rect, 0);
        if (c.valid) {
            ASSERT_EQ(result, D3D_OK);
            EXPECT_EQ(part.Pitch, whole.Pitch);
            EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits),
                      static_cast<ptrdiff_t>(c.offset_rows * whole.Pitch + c.offset_bytes));
            EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        } else {
            EXPECT_EQ(result, D3DERR_INVALIDCALL);
        }
        texture->Release();
    }
}

// Marks each level of a system memory texture with its own value, copies the chain to the default
// pool and looks for the marks there, then tries the pairs that must be refused.
TEST_F(ObjectsTest, UpdateTextureCopiesEveryLevelFromSystemMemory)
{
    IDirect3DTexture8 *source = nullptr, *dest = nullptr, *wrong = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &source), D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &dest), D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &wrong), D3D_OK);
    for (UINT level = 0; level < source->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(source->LockRect(level, &locked, nullptr, 0), D3D_OK);
        // Fills just the first row, one pitch long, which is enough for the single byte read back
        // later. The value differs by level (0x10 to 0x14 for the five levels of 16 x 8), so a
        // level copied to the wrong place would show.
        std::memset(locked.pBits, static_cast<int>(0x10 + level), locked.Pitch);
        source->UnlockRect(level);
    }
    EXPECT_EQ(device->UpdateTexture(source, dest), D3D_OK);
    for (UINT level = 0; level < dest->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(dest->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], 0x10 + level);
        dest->UnlockRect(level);
    }
    // The sizes and pools fit and only the format differs: the copy does not convert.
    EXPECT_EQ(device->UpdateTexture(source, wrong), D3DERR_INVALIDCALL);
    // The direction matters: the source has to be the system memory texture and the destination
    // the one in the default pool.
    EXPECT_EQ(device->UpdateTexture(dest, source), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->UpdateTexture(nullptr, dest), D3DERR_INVALIDCALL);
    source->Release();
    dest->Release();
    wrong->Release();
}

// Follows one texture's references through its surface: a surface handed out keeps the texture
// alive after the caller's own reference is gone, and the last release of the surface frees both.
TEST_F(ObjectsTest, SurfacesHoldTheirTextureAndCountsAddUp)
{
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &surface), D3D_OK);
    IDirect3DSurface8* again = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(2, &again), D3D_OK);
    // Asking twice for a level gives the same object, not a second one over the same memory. Each
    // request still adds a reference, so each needs its own release.
    EXPECT_EQ(again, surface);
    again->Release();
    texture->Release();  // the surface keeps it alive
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    // Level 2 of a 32-texel side is 32 >> 2 = 8 texels wide.
    EXPECT_EQ(desc.Width, 8u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // The last texel of the 8 x 8 level. Writing it after the texture's own release shows that the
    // memory is still there to its end.
    static_cast<uint32_t*>(locked.pBits)[63] = 0x12345678u;
    ASSERT_EQ(surface->UnlockRect(), D3D_OK);
    IDirect3DTexture8* container = nullptr;
    // The texture can still be reached through the surface, and the reference gained here must go
    // before the count at the end can reach 0.
    ASSERT_EQ(surface->GetContainer(&container), D3D_OK);
    container->Release();
    IDirect3DDevice8* owner = nullptr;
    ASSERT_EQ(surface->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    EXPECT_EQ(surface->Release(), 0u);  // frees surface and texture
}

TEST_F(ObjectsTest, BadArgumentsAreRefusedWithoutHarm)
{
    // Six floats make one vertex of 24 bytes, less than a triangle needs. That is enough because
    // each draw given this array has to be refused before it reads the vertices.
    const float vertex[6] = {};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex, 24), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 24), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertex, 24), D3DERR_INVALIDCALL);
    device->SetVertexShader(D3DFVF_NORMAL);  // no position
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, vertex, 24), D3DERR_INVALIDCALL);
    // This vertex format stays set to the end of the test, where the non-finite triangle is drawn
    // with it at a stride of 24 bytes.
    device->SetVertexShader(0x142);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, vertex, 8), D3DERR_INVALIDCALL);  // stride too small
    EXPECT_EQ(device->SetTexture(99, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTextureStageState(99, D3DTSS_COLOROP, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(100000), 0), D3DERR_INVALIDCALL);
    D3DMATRIX m{};
    EXPECT_EQ(device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(77), &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTransform(D3DTS_WORLD, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetTexture(0, nullptr), D3DERR_INVALIDCALL);
    // A count of two with no rectangles is a contradiction, while a count of zero with none means
    // the whole target.
    EXPECT_EQ(device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // D16 has none
    EXPECT_EQ(device->Reset(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetDirect3D(nullptr), D3DERR_INVALIDCALL);
    // With a single level, level 1 is out of range in the calls below, so some of them are wrong
    // in two ways at once.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture), D3D_OK);
    EXPECT_EQ(device->SetTexture(0, texture), D3DERR_INVALIDCALL);  // system memory cannot be sampled
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetSurfaceLevel(1, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(1, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetLevelDesc(1, nullptr), D3DERR_INVALIDCALL);
    texture->Release();
    // Non-finite positions are dropped, not drawn or crashed on.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each vertex has one bad coordinate, and between them they cover not-a-number and both
    // infinities.
    const float bad[3][6] = {{nan, 0, 0.5f, 0, 0, 0}, {inf, 1, 0.5f, 0, 0, 0}, {0, -inf, 0.5f, 0, 0, 0}};
    // Without culling, the triangle's winding cannot be what keeps it from being drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The call still succeeds: bad positions are a matter for the triangle, not an invalid
    // argument.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, bad, 24), D3D_OK);
}

// The game's teardown (textures, device, Direct3D) and the reverse, with a texture still bound.
TEST(ObjectsTeardown, EitherOrderIsSafe)
{
    // No fixture here, so the test sets its own backend. It must outlive every object made below
    // and be unset before it goes out of scope.
    CaptureBackend backend;
    platform::set_backend(&backend);
    for (int order = 0; order < 3; ++order) {
        IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p = windowed_present_parameters();
        IDirect3DDevice8* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        IDirect3DTexture8* textures[3] = {};
        for (IDirect3DTexture8*& t : textures) {
            ASSERT_EQ(device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        }
        // The bound texture is the one that could tie texture and device together: the device must
        // let go of it in every order, whether the caller's reference has gone already or is still
        // held.
        device->SetTexture(0, textures[1]);
        if (order == 0) {
            for (IDirect3DTexture8* t : textures) {
                t->Release();
            }
            EXPECT_EQ(device->Release(), 0u);
            EXPECT_EQ(d3d->Release(), 0u);
        } else if (order == 1) {
            // The device's count reaches 0 with three textures still alive, so textures do not
            // count as references to the device. Their later releases must still work.
            EXPECT_EQ(device->Release(), 0u);
            d3d->Release();  // the device's storage holds the object until the last texture goes
            for (IDirect3DTexture8* t : textures) {
                t->Release();
            }
        } else {
            // The third order drops the Direct3D object while the device is in use, and releases
            // the bound texture last of all.
            d3d->Release();
            device->Release();
            textures[0]->Release();
            textures[2]->Release();
            textures[1]->Release();
        }
    }
    platform::set_backend(nullptr);
}

TEST(ObjectsCreation, DeviceNeedsAnOpenWindowAndAcceptsEveryGameAttempt)
{
    CaptureBackend backend;
    // The count runs on across the tests of a process, so it is only compared as a difference.
    const uint64_t devices_before = devices_created();
    platform::set_backend(nullptr);
    // Without a backend the game's entry point gives no object at all, whereas create_direct3d
    // still does, which lets the test reach CreateDevice with no backend set.
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    IDirect3D8* d3d = create_direct3d(default_device_config());
    D3DPRESENT_PARAMETERS p = windowed_present_parameters();
    IDirect3DDevice8* device = nullptr;
    EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), 0);
    platform::set_backend(&backend);
    backend.open = false;
    EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), 0);
    EXPECT_EQ(device, nullptr);
    backend.open = true;
    // Hardware vertex processing, then software, then the reference device. Each must be accepted
    // and must report the type it was asked for, not the one it would prefer.
    const std::pair<D3DDEVTYPE, DWORD> attempts[] = {{D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
                                                     {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
                                                     {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING}};
    for (const auto& [type, flags] : attempts) {
        ASSERT_EQ(d3d->CreateDevice(0, type, nullptr, flags, &p, &device), D3D_OK);
        D3DCAPS8 caps{};
        device->GetDeviceCaps(&caps);
        EXPECT_EQ(caps.DeviceType, type);
        device->Release();
        device = nullptr;
    }
    // Flags of 0 name no kind of vertex processing, so the request is refused even with the window
    // open.
    EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), 0);
    // Three attempts succeeded and three calls failed (no backend, closed window, no flags). A
    // count of requests would therefore be off by three.
    EXPECT_EQ(devices_created(), devices_before + std::size(attempts)) << "only the devices handed out count";
    d3d->Release();
    platform::set_backend(nullptr);
}

// CreateDevice and Reset complete and check a presentation alike: what a zero leaves to the device is filled in,
// and what it cannot draw into is refused, by either call.
struct PresentCase {
    const char* name;
    // Spoils or varies one thing in a fresh copy of the windowed parameters, so a row states only
    // how it differs from what the game asks for.
    void (*change)(D3DPRESENT_PARAMETERS&);
    HRESULT expected;
    // The zeros in refused rows are fillers that nothing compares, because expect_completed runs
    // for accepted rows only.
    UINT width, height;  // as completed, when accepted
    D3DFORMAT format;
    UINT back_buffers;
};

const PresentCase PRESENT_CASES[] = {
    {"TheGameAsks", [](D3DPRESENT_PARAMETERS&) {}, D3D_OK, 640, 480, D3DFMT_X8R8G8B8, 1},
    {"ZeroSize", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferWidth = p.BackBufferHeight = 0; }, D3D_OK, 640, 480,
     D3DFMT_X8R8G8B8, 1},
    {"UnknownFormat", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_UNKNOWN; }, D3D_OK, 640, 480,
     D3DFMT_X8R8G8B8, 1},
    {"TwoBackBuffers", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 2; }, D3D_OK, 640, 480, D3DFMT_X8R8G8B8,
     2},
    {"SixteenBits", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3D_OK, 640, 480,
     D3DFMT_R5G6B5, 1},
    {"TooWide", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferWidth = 4097; }, D3DERR_INVALIDCALL, 0, 0,
     D3DFMT_UNKNOWN, 0},
    {"TooTall", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferHeight = 4097; }, D3DERR_INVALIDCALL, 0, 0,
     D3DFMT_UNKNOWN, 0},
    {"AlphaOnlyBackBuffer", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_A8; }, D3DERR_INVALIDCALL, 0,
     0, D3DFMT_UNKNOWN, 0},
    {"ColourDepthBuffer", [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_X8R8G8B8; },
     D3DERR_INVALIDCALL, 0, 0, D3DFMT_UNKNOWN, 0},
    {"Multisampled", [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES; },
     D3DERR_INVALIDCALL, 0, 0, D3DFMT_UNKNOWN, 0},
};

// Reads the caller's own structure after the call, since both calls write the completed values
// back into it; the last argument only names the call in a failure message.
void expect_completed(const PresentCase& c, const D3DPRESENT_PARAMETERS& p, const char* call)
{
    EXPECT_EQ(p.BackBufferWidth, c.width) << c.name << " by " << call;
    EXPECT_EQ(p.BackBufferHeight, c.height) << c.name << " by " << call;
    EXPECT_EQ(p.BackBufferFormat, c.format) << c.name << " by " << call;
    EXPECT_EQ(p.BackBufferCount, c.back_buffers) << c.name << " by " << call;
}

TEST_F(ObjectsTest, CreateDeviceAndResetCompleteAndCheckThePresentationAlike)
{
    for (const PresentCase& c : PRESENT_CASES) {
        D3DPRESENT_PARAMETERS created = windowed_present_parameters();
        c.change(created);
        IDirect3DDevice8* other = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &created,
                                    &other),
                  c.expected)
            << c.name;
        // A second untouched copy is needed because CreateDevice has filled in the first. Passing
        // that one on would hide a Reset that does not complete the zeros itself.
        D3DPRESENT_PARAMETERS reset = windowed_present_parameters();
        c.change(reset);
        // This changes the fixture's device for good when accepted, but every row gives the full
        // parameters again, so the order of the rows does not matter.
        EXPECT_EQ(device->Reset(&reset), c.expected) << c.name;
        if (c.expected == D3D_OK) {
            expect_completed(c, created, "CreateDevice");
            expect_completed(c, reset, "Reset");
            other->Release();
        } else {
            EXPECT_EQ(other, nullptr) << c.name;
            // A refused Reset leaves the device as it was.
            EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK) << c.name;
        }
    }
}

TEST_F(ObjectsTest, ClearPresentLoseAndReset)
{
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0), D3D_OK);
    // The right and bottom edges are exclusive: the band covers columns 100 to 109 and rows 50 to
    // 59, so the pixel at 109, 59 is red and the one at 110, 59 keeps the background.
    const D3DRECT band = {100, 50, 110, 60};
    ASSERT_EQ(device->Clear(1, &band, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(backend.width, 640);
    ASSERT_EQ(backend.height, 480);
    // The top byte is masked off because the back buffer's format, X8R8G8B8, gives it no meaning.
    EXPECT_EQ(backend.at(0, 0) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(backend.at(100, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(backend.at(109, 59) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(backend.at(110, 59) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(backend.at(639, 479) & 0xFFFFFF, 0x102030u);
    backend.fail_present = true;
    // A backend that cannot show the picture is reported as a lost device, the state a game
    // answers with Reset.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    backend.fail_present = false;
    D3DPRESENT_PARAMETERS p = windowed_present_parameters();
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The managed texture survives the reset.
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    texture->UnlockRect(0);
    // Scenes do not nest: a second begin and an end without a begin are both refused, and the
    // refused begin leaves the first scene open for the end that follows.
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    texture->Release();
    // A smaller back buffer presents its own size.
    make(default_device_config(), 320, 200);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The backend holds the size of the last picture it was given, so it has to change from the
    // 640 x 480 presented earlier.
    EXPECT_EQ(backend.width, 320);
    EXPECT_EQ(backend.height, 200);
}

}  // namespace
}  // namespace qv::d3d8::test
