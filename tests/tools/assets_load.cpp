// The generated files through the game's own loader on the default software device, with the game's
// arguments: each becomes a texture with its full mip chain, decoded in the intended format, and its top
// level holds the painted picture (exactly for the lossless formats, closely for JPEG and DXT5).
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets/game_assets.h"
#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "texture/texture.h"

using namespace qv::assets;

namespace {

// GoogleTest builds a new fixture for each test, so the files are generated and the device created
// afresh before each one.
class AssetsLoad : public ::testing::Test {
protected:
    qv::platform::HeadlessBackend backend;
    // Both pointers start null because TearDown also runs after a failed ASSERT in SetUp, when
    // either may still be unset.
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    std::vector<AssetFile> files;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(make_game_files(files, error)) << error;
        qv::platform::set_backend(&backend);
        ASSERT_TRUE(backend.window_open() || backend.open_window("assets test", 640, 480));
        d3d = qv::d3d8::create_direct3d(qv::d3d8::default_device_config());
        ASSERT_NE(d3d, nullptr);
        device = qv::d3d8::create_windowed_device(d3d);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // The device goes before the object it was made from. The backend is unregistered last,
        // while the member it points to still exists.
        if (device) device->Release();
        if (d3d) d3d->Release();
        qv::platform::set_backend(nullptr);
    }
};

// The decoded format each file format must give (the readers' output table).
D3DFORMAT decoded_format(FileFormat f) {
    // This is compared with the format reported in ImageInfo, not with the texture's own, which
    // the loads here request as A8R8G8B8. A file format not listed falls to the default and is
    // then expected to carry alpha too.
    switch (f) {
    case FileFormat::PNG_RGB: return D3DFMT_X8R8G8B8;
    case FileFormat::BMP24:
    case FileFormat::BARE_DIB24: return D3DFMT_R8G8B8;
    case FileFormat::PPM:
    case FileFormat::JPEG: return D3DFMT_X8R8G8B8;
    case FileFormat::DDS_DXT5: return D3DFMT_DXT5;
    default: return D3DFMT_A8R8G8B8;
    }
}

// DXT5 is named separately because it holds alpha although its decoded format is not A8R8G8B8.
bool has_alpha(FileFormat f) { return decoded_format(f) == D3DFMT_A8R8G8B8 || f == FileFormat::DDS_DXT5; }
bool lossless(FileFormat f) { return f != FileFormat::JPEG && f != FileFormat::DDS_DXT5; }

// Halves the longer side down to 1, counting levels: 256 by 64 goes 256, 128 and so on to 1, which
// makes 9.
UINT full_chain(UINT w, UINT h) {
    UINT levels = 1;
    for (UINT m = w > h ? w : h; m > 1; m /= 2) ++levels;
    return levels;
}

}  // namespace

TEST_F(AssetsLoad, EveryFileLoadsInItsFormatWithTheFullMipChainAndThePaintedPixels) {
    // Fixes the count first, so that the loop cannot pass on a short or empty list.
    ASSERT_EQ(files.size(), size_t(GAME_FILE_COUNT));
    for (const AssetFile& f : files) {
        SCOPED_TRACE(f.name);
        ImageInfo info{};
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(load_texture_from_memory(device, f.bytes.data(), UINT(f.bytes.size()), 0, 0, 0, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, &info,
                                           nullptr, &texture),
                  S_OK);
        EXPECT_EQ(info.format, decoded_format(f.format));
        EXPECT_EQ(info.width, UINT(f.source.width));
        EXPECT_EQ(info.height, UINT(f.source.height));
        UINT full = full_chain(info.width, info.height);
        // ImageInfo describes the file and GetLevelCount the texture. A DDS file brings its whole
        // chain and the others a single picture, yet the texture must end with a full chain either
        // way.
        EXPECT_EQ(info.mip_levels, f.format == FileFormat::DDS_DXT5 ? full : 1u);
        EXPECT_EQ(texture->GetLevelCount(), full);

        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Width, info.width);
        EXPECT_EQ(desc.Height, info.height);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        long error_sum = 0;
        int worst = 0;
        for (int y = 0; y < f.source.height; ++y) {
            // Locked rows lie Pitch bytes apart, which may be more than width times 4, while the
            // source picture is packed without gaps.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            for (int x = 0; x < f.source.width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    // Where the format has no alpha, channel 3 must read 255 whatever alpha was
                    // painted.
                    int want = c == 3 && !has_alpha(f.format) ? 255 : f.source.bgra[(size_t(y) * f.source.width + x) * 4 + c];
                    int d = std::abs(int(row[x * 4 + c]) - want);
                    error_sum += d;
                    if (d > worst) worst = d;
                }
            }
        }
        texture->UnlockRect(0);
        texture->Release();
        // The mean runs over all four channels: a 256 by 256 picture has 262144 bytes, so its
        // errors must add up to less than 786432.
        double mean = double(error_sum) / (double(f.source.width) * f.source.height * 4);
        // One wrong byte fails a lossless format, while the lossy ones are held to the mean alone.
        if (lossless(f.format)) {
            EXPECT_EQ(worst, 0);
        } else {
            EXPECT_LT(mean, 3.0);
        }
    }
}

// Every side is a power of two, so each level of a box-filtered chain is exactly half the one above (or 1)
// and the box filter's halving path, not the triangle filter, makes the game's levels.
TEST_F(AssetsLoad, EverySideIsAPowerOfTwoSoBoxChainsHalveExactly) {
    for (const AssetFile& f : files) {
        SCOPED_TRACE(f.name);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(load_texture_from_memory(device, f.bytes.data(), UINT(f.bytes.size()), 0, 0, 0, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, FILTER_BOX, FILTER_BOX, 0, nullptr,
                                           nullptr, &texture),
                  S_OK);
        // Clearing the lowest set bit leaves zero just for a power of two: 64 & 63 is 0, but 96 &
        // 95 is 64.
        EXPECT_EQ(f.source.width & (f.source.width - 1), 0);
        EXPECT_EQ(f.source.height & (f.source.height - 1), 0);
        D3DSURFACE_DESC above{};
        ASSERT_EQ(texture->GetLevelDesc(0, &above), D3D_OK);
        EXPECT_EQ(above.Width, UINT(f.source.width));
        EXPECT_EQ(above.Height, UINT(f.source.height));
        for (UINT level = 1; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC d{};
            ASSERT_EQ(texture->GetLevelDesc(level, &d), D3D_OK);
            // The sides are judged separately, since the shorter one reaches 1 first and stays
            // there: 4 by 1, 2 by 1, 1 by 1. A side of 5 followed by 2 would fail.
            EXPECT_TRUE(2 * d.Width == above.Width || (d.Width == 1 && above.Width == 1)) << level;
            EXPECT_TRUE(2 * d.Height == above.Height || (d.Height == 1 && above.Height == 1)) << level;
            above = d;
        }
        texture->Release();
    }
}
