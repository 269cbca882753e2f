// Render scale: the device draws the program's 640 x 480 picture into an N-times target. Coverage at every scale,
// 1 included, is the exact coverage of the triangles under the fill rule, at scale N that of the same triangles
// drawn N times larger; shared edges stay seamless, clear rectangles,
// pre-transformed positions and texture detail follow the target, and "auto" follows the picture on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

constexpr int W = 640, H = 480;
constexpr DWORD RHW_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD ONE_STEP = 0xFF010101u;  // additive: each cover adds one to every channel

struct RhwVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};

struct Point {
    float x, y;  // back-buffer pixels, on the 1/16 grid
};

// Exact coverage of pixel centre (px, py) by a triangle under the top-left rule, positions in 1/16 pixel.
bool covers(const Point* t, float k, int px, int py)
{
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = static_cast<int64_t>(t[i].x * k * 16.0f);
        y[i] = static_cast<int64_t>(t[i].y * k * 16.0f);
    }
    const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) {
        return false;
    }
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    for (int e = 0; e < 3; ++e) {
        const int s = e, t2 = (e + 1) % 3;
        const int64_t side = (x[t2] - x[s]) * (py * 16LL - y[s]) - (y[t2] - y[s]) * (px * 16LL - x[s]);
        const bool top_left = (y[t2] - y[s]) < 0 || (y[t2] == y[s] && x[t2] > x[s]);
        if (side < 0 || (side == 0 && !top_left)) {
            return false;
        }
    }
    return true;
}

// Triangles with edges at every slope, shared edges, sub-pixel corners and corners on the back buffer's edges.
const std::vector<std::vector<Point>> SCENE = {
    {{10.5f, 12.25f}, {200.0f, 30.0625f}, {60.75f, 150.5f}},
    {{300.0f, 40.0f}, {420.5f, 40.0f}, {420.5f, 200.125f}},
    {{300.0f, 40.0f}, {420.5f, 200.125f}, {300.0f, 200.125f}},
    {{500.0625f, 300.0f}, {639.5f, 260.5f}, {610.25f, 470.0f}},
    {{20.0f, 400.0f}, {250.0f, 330.875f}, {130.3125f, 479.0f}},
    {{250.0f, 330.875f}, {130.3125f, 479.0f}, {330.0f, 460.0f}},
};

class RenderScale : public DeviceFixture {
protected:
    void open(int scale, UINT width = W, UINT height = H)
    {
        DeviceConfig config = default_device_config();
        config.render_scale = scale;
        make(config, width, height);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
    // The scene through the transforms (identity: clip space from screen positions) or pre-transformed,
    // every position times `k` in a back buffer of width x height.
    void draw_scene(bool pretransformed, float k, float width, float height)
    {
        for (const auto& t : SCENE) {
            if (pretransformed) {
                std::vector<RhwVertex> v;
                for (const Point& p : t) {
                    v.push_back({p.x * k, p.y * k, 0.5f, 1.0f, ONE_STEP, 0.0f, 0.0f});
                }
                device->SetVertexShader(RHW_FVF);
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(RhwVertex)), D3D_OK);
            } else {
                std::vector<Vertex> v;
                for (const Point& p : t) {
                    v.push_back(screen_vertex(p.x * k, p.y * k, 0.5f, ONE_STEP, 0.0f, 0.0f, width, height));
                }
                device->SetVertexShader(GAME_FVF);
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(Vertex)), D3D_OK);
            }
        }
    }
    std::vector<uint32_t> present()
    {
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return backend.pixels;
    }
};

struct ScaleCase {
    int scale;
    bool pretransformed;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << "scale " << c.scale << (c.pretransformed ? ", pre-transformed" : "");
}

class ScaledCoverage : public RenderScale, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaledCoverage, IsTheCoverageOfTheSameTrianglesDrawnLarger)
{
    const auto [n, pretransformed] = GetParam();
    const float k = static_cast<float>(n);
    open(n);
    draw_scene(pretransformed, 1.0f, W, H);
    const std::vector<uint32_t> scaled = present();
    ASSERT_EQ(backend.width, W * n);
    ASSERT_EQ(backend.height, H * n);

    if (n > 1) {
        open(1, W * n, H * n);
        draw_scene(pretransformed, k, W * k, H * k);
        const std::vector<uint32_t> larger = present();
        ASSERT_EQ(scaled, larger);
    }

    int covered = 0;
    for (int y = 0; y < H * n; ++y) {
        for (int x = 0; x < W * n; ++x) {
            int expected = 0;
            for (const auto& t : SCENE) {
                expected += covers(t.data(), k, x, y) ? 1 : 0;
            }
            covered += expected;
            ASSERT_EQ(scaled[static_cast<size_t>(y) * W * n + x] & 0xFFu, static_cast<uint32_t>(expected))
                << "pixel " << x << ", " << y;
        }
    }
    EXPECT_GT(covered, 50000 * n * n);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledCoverage,
                         ::testing::Values(ScaleCase{1, false}, ScaleCase{1, true}, ScaleCase{2, false},
                                           ScaleCase{2, true}, ScaleCase{3, false}, ScaleCase{3, true},
                                           ScaleCase{4, false}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             return "Scale" + std::to_string(info.param.scale) +
                                    (info.param.pretransformed ? "_Pretransformed" : "_Transformed");
                         });

TEST_F(RenderScale, TheTitleQuadCoversEveryPixelOnceAtEveryScale)
{
    for (int n = 1; n <= MAX_RENDER_SCALE; ++n) {
        open(n);
        // The whole back buffer as one fan of two triangles, as the title is drawn.
        const std::vector<Vertex> quad = {screen_vertex(0, 0, 0.5f, ONE_STEP), screen_vertex(W, 0, 0.5f, ONE_STEP),
                                          screen_vertex(W, H, 0.5f, ONE_STEP), screen_vertex(0, H, 0.5f, ONE_STEP)};
        device->SetVertexShader(GAME_FVF);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(Vertex)), D3D_OK);
        const std::vector<uint32_t> picture = present();
        ASSERT_EQ(picture.size(), static_cast<size_t>(W * n) * (H * n));
        for (size_t i = 0; i < picture.size(); ++i) {
            ASSERT_EQ(picture[i] & 0xFFFFFFu, 0x010101u) << "scale " << n << ", pixel " << i % (W * n) << ", "
                                                         << i / (W * n);
        }
    }
}

TEST_F(RenderScale, ClearRectanglesAreInBackBufferPixels)
{
    open(3);
    const D3DRECT r = {10, 20, 30, 40};
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0), D3D_OK);
    // Rectangles reaching past the back buffer, or inside out, clear only what lies inside it.
    const D3DRECT outside[2] = {{600, 470, 100000, 100000}, {50, 50, 40, 60}};
    ASSERT_EQ(device->Clear(2, outside, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
    present();
    for (int y = 0; y < H * 3; ++y) {
        for (int x = 0; x < W * 3; ++x) {
            const bool first = x >= 30 && x < 90 && y >= 60 && y < 120;
            const bool corner = x >= 1800 && y >= 1410;
            const uint32_t expected = first ? 0x123456u : corner ? 0x00FF00u : 0u;
            ASSERT_EQ(backend.at(x, y) & 0xFFFFFFu, expected) << x << ", " << y;
        }
    }
}

TEST_F(RenderScale, TextureDetailIsChosenForTheLargerTarget)
{
    // A 64 x 64 texture whose levels are red, green, blue ... drawn over 32 x 32 back-buffer pixels: a
    // footprint of two texels a pixel at scale 1 (level 1), one at scale 2 (level 0).
    const uint32_t level_colour[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                     0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu};
    const struct {
        int scale;
        uint32_t expected;
    } cases[] = {{1, level_colour[1]}, {2, level_colour[0]}, {4, level_colour[0]}};
    for (const auto& c : cases) {
        open(c.scale);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        for (UINT level = 0; level < t->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            t->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < desc.Height; ++y) {
                for (UINT x = 0; x < desc.Width; ++x) {
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &level_colour[level], 4);
                }
            }
            t->UnlockRect(level);
        }
        device->SetTexture(0, t);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
        const RhwVertex quad[4] = {{100, 100, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                   {132, 100, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                                   {132, 132, 0.5f, 1, 0xFFFFFFFFu, 1, 1},
                                   {100, 132, 0.5f, 1, 0xFFFFFFFFu, 0, 1}};
        device->SetVertexShader(RHW_FVF);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(RhwVertex)), D3D_OK);
        present();
        EXPECT_EQ(backend.at(116 * c.scale, 116 * c.scale), c.expected) << "scale " << c.scale;
        device->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST(MatchingRenderScale, IsTheSmallestTargetAtLeastAsTallAsThePicture)
{
    const struct {
        int picture_h, expected;
    } cases[] = {{0, 1}, {240, 1}, {480, 1}, {481, 2}, {960, 2}, {1080, 3}, {1440, 3}, {2160, 4}, {10000, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(matching_render_scale(c.picture_h, H), c.expected) << "picture height " << c.picture_h;
    }
}

// A backend whose picture on screen has a chosen height.
class ScreenBackend : public CaptureBackend {
public:
    int shown_height = 0;
    int presented_height() const override { return shown_height; }
};

TEST(RenderScaleAuto, FollowsThePictureOnScreenFromTheNextFrame)
{
    ScreenBackend backend;
    backend.shown_height = 1080;  // a 1920 x 1080 screen in fullscreen
    platform::set_backend(&backend);
    DeviceConfig config = default_device_config();
    config.render_scale = AUTO_RENDER_SCALE;
    IDirect3D8* d3d = create_direct3d(config);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice8* device = create_windowed_device(d3d);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device_render_scale(device), 3);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend.width, 1920);
    backend.shown_height = 480;  // back to a 640 x 480 window
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend.width, 1920);  // that frame was drawn at the old scale
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend.width, 640);
    EXPECT_EQ(device_render_scale(device), 1);
    device->Release();
    d3d->Release();
    platform::set_backend(nullptr);
}

TEST(RenderScaleSetting, DevicesOfDirect3DCreate8TakeIt)
{
    for (const auto& [set, taken] : {std::pair{2, 2}, {AUTO_RENDER_SCALE, AUTO_RENDER_SCALE}, {9, 1}, {-1, 1}}) {
        set_render_scale(set);
        EXPECT_EQ(default_device_config().render_scale, taken) << "set " << set;
    }
    set_render_scale(1);
    EXPECT_EQ(default_device_config().render_scale, 1);
}

}  // namespace
}  // namespace qv::d3d8::test
