// The software device's pipeline on small scenes with exact expected pixels: fill rule, culling, depth, blend,
// modulate, point and bilinear texels, mip selection, near-plane clipping, texel layouts, observer calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

// The reference loops scan this many pixels and the near-plane test turns pixels into eye rays
// with it, so both numbers must match the size of the picture the backend receives.
constexpr int W = 640, H = 480;

// Each test follows the same path: set states, draw through DrawPrimitiveUP, call present(), then
// read the backend's picture with rgb(). Reading before present() would look at a picture without
// the new draws.
class RenderTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        begin(0xFF000000u);
    }
    // Gives a pass a known start. Tests that loop over modes call it once per pass and must set
    // their own cull mode afterwards, because it puts culling back to none. Blend, filter and
    // texture states are not touched, so they carry over from one pass to the next.
    void begin(D3DCOLOR clear)
    {
        // A count of 0 with no rectangles clears the whole target. Depth 1.0 is the far end of the
        // range, so the first surface drawn at a pixel passes the less-or-equal test.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetVertexShader(GAME_FVF);
    }
    void draw(D3DPRIMITIVETYPE type, UINT count, const std::vector<Vertex>& v)
    {
        // A failed ASSERT leaves only this helper; the test records the failure and runs on.
        // ASSERT also needs a function returning void, which is why this helper and present()
        // return nothing.
        ASSERT_EQ(device->DrawPrimitiveUP(type, count, v.data(), sizeof(Vertex)), D3D_OK);
    }
    // An axis-aligned rectangle of screen pixels [x0, x1) x [y0, y1), clockwise, as a fan.
    void rect(float x0, float y0, float x1, float y1, float z, DWORD colour, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1)
    {
        // The fan makes triangles (0, 1, 2) and (0, 2, 3), which share the diagonal from top left
        // to bottom right. Under blending the fill rule must give each diagonal pixel to one of
        // them only, or it would be blended twice.
        draw(D3DPT_TRIANGLEFAN, 2,
             {screen_vertex(x0, y0, z, colour, u0, v0), screen_vertex(x1, y0, z, colour, u1, v0),
              screen_vertex(x1, y1, z, colour, u1, v1), screen_vertex(x0, y1, z, colour, u0, v1)});
    }
    void present()
    {
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    // Drops the alpha byte, so expected values are plain 24-bit RGB.
    uint32_t rgb(int x, int y) const { return backend.at(x, y) & 0xFFFFFFu; }
    // A texture whose levels are filled by fill(level, x, y) -> A8R8G8B8.
    IDirect3DTexture8* texture(UINT width, UINT height, UINT levels,
                               const std::function<uint32_t(UINT, UINT, UINT)>& fill)
    {
        // The caller owns the reference handed back and releases it at the end of the test.
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        // Asks the texture for its level count instead of using the argument, because 0 levels
        // requests the full chain down to 1 x 1.
        for (UINT level = 0; level < t->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            t->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            t->LockRect(level, &locked, nullptr, 0);
            for (UINT y = 0; y < desc.Height; ++y) {
                for (UINT x = 0; x < desc.Width; ++x) {
                    const uint32_t p = fill(level, x, y);
                    // Rows are stepped by the locked pitch, which may be larger than width * 4.
                    // The 32-bit value is copied in memory order, which on a little-endian machine
                    // is blue, green, red, alpha.
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &p, 4);
                }
            }
            t->UnlockRect(level);
        }
        return t;
    }
    // D3DTEXF_NONE as the mip filter keeps sampling on the base level; POINT picks one level and
    // LINEAR mixes two neighbouring ones.
    void filters(DWORD mag, DWORD min, DWORD mip)
    {
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, mag);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, min);
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
    }
    // Multiplies texture by diffuse in colour and in alpha alike, so a blended draw sees the
    // product of both alphas.
    void modulate()
    {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
};

// ---- Reference coverage: the top-left rule over exact 28.4 positions ------------------------------------
struct Fixed {
    int64_t x, y;  // 1/16 pixel
};

// Decides coverage with whole-number edge functions, so no rounding can blur the fill rule. For
// corners (0,0), (4,0), (0,4) in pixels, pixel (0,0) lies on the top and left edges and is
// covered, while (2,2) lies on the slanted right edge, gives side 0 there and is rejected.
bool covers(Fixed a, Fixed b, Fixed c, int px, int py)
{
    // Twice the signed area. With y pointing down it is positive for corners in clockwise order on
    // screen; zero means a degenerate triangle that covers nothing.
    int64_t area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0) {
        return false;
    }
    // Swapping two corners turns a counter-clockwise triangle clockwise, so inside is side >= 0
    // for either input order and the edge directions below keep their meaning.
    if (area < 0) {
        std::swap(b, c);
    }
    // The sample point is the whole pixel coordinate with no half-pixel offset: in Direct3D 8
    // pixel centres lie on integers.
    const Fixed p = {px * 16LL, py * 16LL};
    const Fixed corners[3] = {a, b, c};
    for (int e = 0; e < 3; ++e) {
        const Fixed s = corners[e], t = corners[(e + 1) % 3];
        const int64_t side = (t.x - s.x) * (p.y - s.y) - (t.y - s.y) * (p.x - s.x);
        if (side < 0) {
            return false;
        }
        // On the edge: only top edges (horizontal, interior below) and left edges (interior to the right).
        if (side == 0 && !((t.y - s.y) < 0 || ((t.y == s.y) && t.x > s.x))) {
            return false;
        }
    }
    return true;
}

// Every triangle adds 1 to blue, so the final value counts how often a pixel was drawn: a gap
// along a shared edge reads 0 and a double hit reads 2.
TEST_F(RenderTest, SharedEdgesCoverEveryPixelExactlyOnce)
{
    // A jittered grid of quarter-pixel-aligned points, split into triangles both ways, drawn additively.
    std::mt19937 random(7);
    // The offsets are in 1/16 pixel, so an inner point moves by at most 2.5 pixels. With a spacing
    // of 70 pixels the cells cannot fold over each other.
    std::uniform_int_distribution<int> jitter(-40, 40);
    constexpr int COLS = 9, ROWS = 7;
    Fixed grid[ROWS][COLS];
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLS; ++c) {
            // Border points stay put, so the outline is a plain rectangle from (40, 30) to (600,
            // 450), which holds 560 * 420 = 235200 pixels.
            const bool border = r == 0 || c == 0 || r == ROWS - 1 || c == COLS - 1;
            grid[r][c] = {(40 + c * 70) * 16LL + (border ? 0 : jitter(random)),
                          (30 + r * 70) * 16LL + (border ? 0 : jitter(random))};
        }
    }
    // With the depth test on, a rejected overlap could hide a pixel that two triangles both claim.
    // Additive blending shows it.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    std::vector<std::array<Fixed, 3>> triangles;
    for (int r = 0; r + 1 < ROWS; ++r) {
        for (int c = 0; c + 1 < COLS; ++c) {
            const Fixed a = grid[r][c], b = grid[r][c + 1], d = grid[r + 1][c], e = grid[r + 1][c + 1];
            // Neighbouring cells are cut along opposite diagonals, so shared edges slope both
            // ways. All four corner orders are clockwise on screen.
            if ((r + c) & 1) {
                triangles.push_back({a, b, e});
                triangles.push_back({a, e, d});
            } else {
                triangles.push_back({a, b, d});
                triangles.push_back({b, e, d});
            }
        }
    }
    for (const auto& t : triangles) {
        std::vector<Vertex> v;
        for (const Fixed& p : t) {
            // Sixteenths of a pixel in this range are exact in a float, so the device receives the
            // same positions that covers() works with.
            v.push_back(screen_vertex(p.x / 16.0f, p.y / 16.0f, 0.5f, 0xFF000001u));
        }
        draw(D3DPT_TRIANGLELIST, 1, v);
    }
    present();
    int covered = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int expected = 0;
            for (const auto& t : triangles) {
                expected += covers(t[0], t[1], t[2], x, y) ? 1 : 0;
            }
            // Checks the reference itself: the triangles tile the rectangle without overlap, so
            // two of them claiming one pixel would mean covers() is wrong, not the device.
            ASSERT_LE(expected, 1);
            ASSERT_EQ(rgb(x, y), static_cast<uint32_t>(expected)) << x << "," << y;
            covered += expected;
        }
    }
    // Guards against an empty scene, in which every expected value would be 0 and the loop would
    // prove nothing.
    EXPECT_GT(covered, 200000);
}

TEST_F(RenderTest, CullModesDropTheMatchingWinding)
{
    const std::vector<Vertex> clockwise = {screen_vertex(10, 10, 0.5f, 0xFFFF0000u),
                                           screen_vertex(50, 10, 0.5f, 0xFFFF0000u),
                                           screen_vertex(10, 50, 0.5f, 0xFFFF0000u)};
    const std::vector<Vertex> counter = {screen_vertex(110, 10, 0.5f, 0xFF00FF00u),
                                         screen_vertex(110, 50, 0.5f, 0xFF00FF00u),
                                         screen_vertex(150, 10, 0.5f, 0xFF00FF00u)};
    // The mode names the winding that is dropped, so D3DCULL_CCW keeps the clockwise triangle.
    const struct {
        DWORD mode;
        bool cw_drawn, ccw_drawn;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        // begin() must come before the cull mode is set, since it resets that mode to none.
        begin(0xFF000000u);
        device->SetRenderState(D3DRS_CULLMODE, c.mode);
        draw(D3DPT_TRIANGLELIST, 1, clockwise);
        draw(D3DPT_TRIANGLELIST, 1, counter);
        present();
        EXPECT_EQ(rgb(15, 15), c.cw_drawn ? 0xFF0000u : 0u) << c.mode;
        EXPECT_EQ(rgb(115, 15), c.ccw_drawn ? 0x00FF00u : 0u) << c.mode;
    }
}

TEST_F(RenderTest, StripAndFanKeepTheirWinding)
{
    // Dropping counter-clockwise faces makes winding visible. Strip vertices 1, 2, 3 taken as they
    // stand, (0,0), (40,40), (40,0), run counter-clockwise, so a device that did not flip every
    // second triangle would leave holes in the square checked below.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // A strip of four triangles and a fan of three, all clockwise on screen.
    draw(D3DPT_TRIANGLESTRIP, 4,
         {screen_vertex(0, 40, 0.5f, 0xFF0000FFu), screen_vertex(0, 0, 0.5f, 0xFF0000FFu),
          screen_vertex(40, 40, 0.5f, 0xFF0000FFu), screen_vertex(40, 0, 0.5f, 0xFF0000FFu),
          screen_vertex(80, 40, 0.5f, 0xFF0000FFu), screen_vertex(80, 0, 0.5f, 0xFF0000FFu)});
    // The fan turns around (200,100) and fills the top, right and bottom wedges of the square from
    // (150,50) to (250,150).
    draw(D3DPT_TRIANGLEFAN, 3,
         {screen_vertex(200, 100, 0.5f, 0xFF00FF00u), screen_vertex(150, 50, 0.5f, 0xFF00FF00u),
          screen_vertex(250, 50, 0.5f, 0xFF00FF00u), screen_vertex(250, 150, 0.5f, 0xFF00FF00u),
          screen_vertex(150, 150, 0.5f, 0xFF00FF00u)});
    present();
    for (int x = 0; x < 80; ++x) {
        for (int y = 0; y < 40; ++y) {
            ASSERT_EQ(rgb(x, y), 0x0000FFu) << x << "," << y;
        }
    }
    EXPECT_EQ(rgb(200, 60), 0x00FF00u);
    EXPECT_EQ(rgb(240, 100), 0x00FF00u);
    EXPECT_EQ(rgb(200, 140), 0x00FF00u);
    EXPECT_EQ(rgb(160, 100), 0u);  // the fan's open side
}

TEST_F(RenderTest, DepthTestKeepsTheNearerSurface)
{
    // Far first then near, and near first then far: the near colour wins both ways; equal depth lets the later
    // draw through (less-or-equal); with the test off the later draw always wins.
    rect(0, 0, 100, 100, 0.7f, 0xFFFF0000u);
    // Each pair overlaps on a 50-pixel strip, or fully in the equal-depth case, and uses its own
    // part of the screen, so no pair disturbs another's depth.
    rect(50, 0, 150, 100, 0.3f, 0xFF00FF00u);
    rect(200, 0, 300, 100, 0.3f, 0xFF00FF00u);
    rect(250, 0, 350, 100, 0.7f, 0xFFFF0000u);
    rect(400, 0, 500, 100, 0.5f, 0xFFFF0000u);
    rect(400, 0, 500, 100, 0.5f, 0xFF0000FFu);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    rect(0, 200, 100, 300, 0.3f, 0xFFFF0000u);
    rect(50, 200, 150, 300, 0.7f, 0xFF00FF00u);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // With depth writes off, the red square at 0.3 leaves the cleared 1.0 behind, so the green one
    // at 0.6 passes although it is farther away.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    rect(200, 200, 300, 300, 0.3f, 0xFFFF0000u);
    rect(200, 200, 300, 300, 0.6f, 0xFF00FF00u);
    present();
    EXPECT_EQ(rgb(75, 50), 0x00FF00u);
    EXPECT_EQ(rgb(25, 50), 0xFF0000u);
    EXPECT_EQ(rgb(275, 50), 0x00FF00u);
    EXPECT_EQ(rgb(325, 50), 0xFF0000u);
    EXPECT_EQ(rgb(450, 50), 0x0000FFu);
    EXPECT_EQ(rgb(75, 250), 0x00FF00u);
    EXPECT_EQ(rgb(250, 250), 0x00FF00u);  // no depth written by the first
}

TEST_F(RenderTest, SourceAlphaBlendArithmetic)
{
    const uint32_t dst = 0xFF4080C0u;
    const uint32_t sources[] = {0x00FF0000u, 0x80FF0000u, 0xFF00FF00u, 0x40123456u, 0xC0FFFFFFu, 0x01FEFDFCu};
    // The destination is the clear colour itself, so each tile blends over a known value.
    begin(dst);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (size_t i = 0; i < std::size(sources); ++i) {
        rect(i * 20.0f, 0, i * 20.0f + 20, 20, 0.5f, sources[i]);
    }
    present();
    for (size_t i = 0; i < std::size(sources); ++i) {
        // Worked case: 0x80FF0000 over 0x4080C0 has a = 128 / 255. Red is 255a + 64(1 - a) =
        // 159.9, green 128(1 - a) = 63.7 and blue 192(1 - a) = 95.6, which round to 0xA04060.
        const double a = (sources[i] >> 24) / 255.0;
        uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const double s = (sources[i] >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
            expected |= static_cast<uint32_t>(std::lround(s * a + d * (1.0 - a))) << shift;
        }
        EXPECT_EQ(rgb(static_cast<int>(i) * 20 + 10, 10), expected) << std::hex << sources[i];
    }
}

TEST_F(RenderTest, ModulatesTextureByDiffuseAndDiffuseAloneWithoutTexture)
{
    const uint32_t texel = 0xC080FF20u;
    IDirect3DTexture8* t = texture(4, 4, 1, [&](UINT, UINT, UINT) { return texel; });
    modulate();
    // The texture holds a single colour, so linear filtering must return that same colour and
    // cannot change the products below.
    filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const uint32_t diffuse[] = {0xFFFFFFFFu, 0xFF808080u, 0x80FF0040u, 0xFF000000u};
    device->SetTexture(0, t);
    for (size_t i = 0; i < std::size(diffuse); ++i) {
        rect(i * 20.0f, 0, i * 20.0f + 20, 20, 0.5f, diffuse[i]);
    }
    // The stage still asks for texture times diffuse. With nothing bound the expected result is
    // the diffuse colour unchanged, as if the texture were white.
    device->SetTexture(0, nullptr);
    rect(0, 40, 20, 60, 0.5f, 0xFF336699u);
    present();
    for (size_t i = 0; i < std::size(diffuse); ++i) {
        // Product of texel and diffuse, then blended over black by its alpha.
        const double alpha = std::lround((texel >> 24) * (diffuse[i] >> 24) / 255.0) / 255.0;
        uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            // Rounding happens twice, as in 8-bit channels: first the product, then the blend. For
            // diffuse 0x80FF0040 the alpha is round(192 * 128 / 255) = 96, red is 128 and blue
            // round(32 * 64 / 255) = 8; scaled by 96 / 255 they become 48 and 3, giving 0x300003.
            const long product = std::lround(((texel >> shift) & 0xFF) * ((diffuse[i] >> shift) & 0xFF) / 255.0);
            expected |= static_cast<uint32_t>(std::lround(product * alpha)) << shift;
        }
        EXPECT_EQ(rgb(static_cast<int>(i) * 20 + 10, 10), expected) << i;
    }
    EXPECT_EQ(rgb(10, 50), 0x336699u);
    t->Release();
}

// A 4 x 4 texture magnified onto 8 x 8 pixels: point picks texel floor(u * 4); bilinear blends at
// (u * 4 - 0.5), whose fractions here are 0 and 0.5, with wrapping at the edges.
TEST_F(RenderTest, PointAndBilinearTexelValues)
{
    // Red carries the column and green the row, so a wrong texel shows which way it was missed.
    // The steps of 64 keep all the blends here whole numbers, so the comparison can be exact.
    const auto value = [](UINT x, UINT y) { return 0xFF000000u | ((x * 64) << 16) | ((y * 64) << 8) | 0x10; };
    IDirect3DTexture8* t = texture(4, 4, 1, [&](UINT, UINT x, UINT y) { return value(x, y); });
    device->SetTexture(0, t);
    modulate();
    filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    rect(0, 0, 8, 8, 0.5f, 0xFFFFFFFFu);
    filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    rect(20, 0, 28, 8, 0.5f, 0xFFFFFFFFu);
    present();
    for (int py = 0; py < 8; ++py) {
        for (int px = 0; px < 8; ++px) {
            // Pixel px samples u = px / 8. For px = 2, s = 0.5 mixes columns 0 and 1 to red 32;
            // for px = 3, s = 1.0 gives column 1 alone, red 64; for px = 0, s = -0.5 mixes column
            // 3 with column 0 to red 96.
            const double u = px / 8.0, v = py / 8.0;
            EXPECT_EQ(rgb(px, py), value(static_cast<UINT>(u * 4), static_cast<UINT>(v * 4)) & 0xFFFFFF);
            const double s = u * 4 - 0.5, tt = v * 4 - 0.5;
            const int x0 = static_cast<int>(std::floor(s)), y0 = static_cast<int>(std::floor(tt));
            const double fx = s - x0, fy = tt - y0;
            uint32_t expected = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                // Adding 4 before the remainder turns column -1 into 3, and column 4 comes back as
                // 0, which is the wrap addressing expected at the edges.
                const auto c = [&](int x, int y) { return (value((x + 4) % 4, (y + 4) % 4) >> shift) & 0xFF; };
                const double top = c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx;
                const double bottom = c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx;
                expected |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
            }
            EXPECT_EQ(rgb(20 + px, py), expected) << px << "," << py;
        }
    }
    t->Release();
}

// Levels of one solid colour each; a quad showing the 64 x 64 texture on 64 / 2^k pixels reads level k.
TEST_F(RenderTest, MipLevelFollowsTheScreenFootprint)
{
    const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                0xFF00FFFFu, 0xFFFF00FFu, 0xFF808080u};
    // Asking for 0 levels builds the whole chain from 64 down to 1, which is seven levels, one for
    // each colour.
    IDirect3DTexture8* t = texture(64, 64, 0, [&](UINT level, UINT, UINT) { return colours[level]; });
    ASSERT_EQ(t->GetLevelCount(), 7u);
    device->SetTexture(0, t);
    modulate();
    for (DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        begin(0xFF000000u);
        filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, mip);
        float x = 0;
        for (int k = 0; k < 6; ++k) {
            // The level is log2 of texels per pixel: for k = 3 the quad is 8 pixels wide, each
            // pixel spans 8 texels, and log2(8) = 3. These levels are whole numbers, so POINT and
            // LINEAR must agree on them.
            const float size = static_cast<float>(64 >> k);
            rect(x, 100, x + size, 100 + size, 0.5f, 0xFFFFFFFFu);
            x += size + 8;
        }
        // Magnified: the base level.
        rect(300, 300, 428, 428, 0.5f, 0xFFFFFFFFu);
        // 64 texels on 64 / 2^1.5 pixels: halfway between levels 1 and 2 (linear), level 2 (point, rounded).
        const float between = 64.0f / std::pow(2.0f, 1.5f);
        // The quad is about 22.6 pixels wide, so a pixel spans 2.83 texels and the level is 1.5.
        // This is the one quad on which the two mip filters must differ.
        rect(500, 300, 500 + between, 300 + between, 0.5f, 0xFFFFFFFFu);
        present();
        // Walks the same positions as the drawing loop; both must advance by size + 8.
        x = 0;
        for (int k = 0; k < 6; ++k) {
            const int size = 64 >> k;
            EXPECT_EQ(rgb(static_cast<int>(x) + size / 2, 100 + size / 2), colours[k] & 0xFFFFFF)
                << "mip " << mip << " level " << k;
            x += size + 8;
        }
        EXPECT_EQ(rgb(360, 360), colours[0] & 0xFFFFFF);
        const uint32_t mid = rgb(510, 310);
        if (mip == D3DTEXF_POINT) {
            EXPECT_EQ(mid, colours[2] & 0xFFFFFF);
        } else {
            // green (level 1) and blue (level 2) in equal parts
            EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 128, 2);
            EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 2);
            EXPECT_EQ(mid >> 16, 0u);
        }
    }
    t->Release();
}

// A ground plane from behind the eye to far ahead, seen through the game's projection: the near-plane cut
// keeps what lies in front, with nothing drawn above the horizon or folded back.
TEST_F(RenderTest, NearPlaneClippingKeepsTheVisiblePart)
{
    const float fov = 1.0471667f, aspect = 1.33f, zn = 0.1f, zf = 250.0f;
    // q maps depth so that z = zn gives 0 and z = zf gives 1 after the divide by w, where w is the
    // eye-space z set by _34.
    const float yscale = std::cos(fov / 2) / std::sin(fov / 2), xscale = yscale / aspect, q = zf / (zf - zn);
    D3DMATRIX projection{};
    projection._11 = xscale;
    projection._22 = yscale;
    projection._33 = q;
    projection._34 = 1;
    projection._43 = -q * zn;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // The plane lies one unit below the eye and runs from 5 units behind it to 40 ahead, so two of
    // its corners have negative w and cannot be projected without clipping first.
    const float ground = -1.0f, half_width = 3.0f, z_near = -5.0f, z_far = 40.0f;
    // With culling on, the clipped polygon must also keep its winding, or the ground would vanish.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Clockwise as seen from above the plane.
    draw(D3DPT_TRIANGLEFAN, 2,
         {{-half_width, ground, z_far, 0xFFFFFFFFu, 0, 0}, {half_width, ground, z_far, 0xFFFFFFFFu, 0, 0},
          {half_width, ground, z_near, 0xFFFFFFFFu, 0, 0}, {-half_width, ground, z_near, 0xFFFFFFFFu, 0, 0}});
    // A triangle wholly behind the eye draws nothing.
    draw(D3DPT_TRIANGLELIST, 1,
         {{-1, 0, -2, 0xFFFF0000u, 0, 0}, {1, 0, -2, 0xFFFF0000u, 0, 0}, {0, 1, -3, 0xFFFF0000u, 0, 0}});
    present();
    maybe_save(backend, "near_plane");
    int mismatches = 0, drawn = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The eye ray through the pixel centre meets the plane at distance t along z.
            const double nx = (x - W / 2.0) / (W / 2.0) / xscale, ny = (H / 2.0 - y) / (H / 2.0) / yscale;
            bool inside = false, near_edge = false;
            // Only rays pointing down can meet the ground; the row at H / 2 has ny = 0 and counts
            // as horizon.
            if (ny < 0) {
                const double t = ground / ny, wx = nx * t, wz = t;
                // No near-plane check is needed: even the bottom row meets the ground at z of
                // about 1.74, well past zn.
                inside = std::fabs(wx) <= half_width && wz <= z_far;
                // Half a pixel either side of an edge is left to the rasteriser.
                const double slack = 0.02 * t;
                // The tolerance grows with distance because a far pixel covers more ground. It is
                // wider along z, where the plane is seen at a shallow angle: at z = 40 it is 0.8
                // across and 6.4 along.
                near_edge = std::fabs(std::fabs(wx) - half_width) < slack || std::fabs(wz - z_far) < slack * 8;
            }
            const bool lit = rgb(x, y) == 0xFFFFFFu;
            drawn += lit;
            if (lit != inside && !near_edge) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Keeps the comparison from passing on a picture that is nearly empty.
    EXPECT_GT(drawn, 20000);
    EXPECT_EQ(rgb(W / 2, H - 1), 0xFFFFFFu);  // right under the eye, from the part behind the near plane's cut
}

// Screen-space vertices (D3DFVF_XYZRHW | D3DFVF_DIFFUSE) cover exactly the pixels whose centres they enclose.
TEST_F(RenderTest, PreTransformedVerticesLandOnTheirPixels)
{
    struct ScreenVertex {
        float x, y, z, rhw;
        DWORD diffuse;
    };
    const DWORD colour = 0xFF20C040u;
    // Pixel centres are whole numbers, so x from 10.5 to 30.5 encloses 11 to 30. The edges at y =
    // 20 and y = 25 run through centres: the top one is included and the bottom one is not. The
    // rhw of 2 must not move or scale the positions.
    const ScreenVertex quad[4] = {{10.5f, 20.0f, 0.5f, 2.0f, colour}, {30.5f, 20.0f, 0.5f, 2.0f, colour},
                                  {30.5f, 25.0f, 0.5f, 2.0f, colour}, {10.5f, 25.0f, 0.5f, 2.0f, colour}};
    // Replaces the format set by begin(), which describes a different vertex layout and would
    // misread this struct.
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    present();
    for (int y = 15; y < 30; ++y) {
        for (int x = 5; x < 35; ++x) {
            const bool inside = x >= 11 && x <= 30 && y >= 20 && y < 25;
            ASSERT_EQ(rgb(x, y), inside ? colour & 0xFFFFFFu : 0u) << x << "," << y;
        }
    }
}

// Phong is expected to match Gouraud, while flat shading takes the colour of the triangle's first
// vertex, here red.
TEST_F(RenderTest, GouraudAndFlatShading)
{
    const std::vector<Vertex> triangle = {screen_vertex(100, 100, 0.5f, 0xFFFF0000u),
                                          screen_vertex(400, 100, 0.5f, 0xFF00FF00u),
                                          screen_vertex(100, 400, 0.5f, 0xFF0000FFu)};
    for (DWORD mode : {D3DSHADE_GOURAUD, D3DSHADE_PHONG, D3DSHADE_FLAT}) {
        begin(0xFF000000u);
        device->SetRenderState(D3DRS_SHADEMODE, mode);
        draw(D3DPT_TRIANGLELIST, 1, triangle);
        present();
        for (const auto& [x, y] : {std::pair{100, 100}, {200, 200}, {150, 300}, {349, 100}}) {
            // Weights of the three corners, which sum to 1. At (200,200) each is 1/3, so each
            // channel is 85; at (100,100) only the red corner counts.
            const double b1 = (x - 100) / 300.0, b2 = (y - 100) / 300.0, b0 = 1 - b1 - b2;
            uint32_t expected = 0xFF0000u;
            if (mode != D3DSHADE_FLAT) {
                expected = (static_cast<uint32_t>(std::lround(255 * b0)) << 16) |
                           (static_cast<uint32_t>(std::lround(255 * b1)) << 8) |
                           static_cast<uint32_t>(std::lround(255 * b2));
            }
            const uint32_t got = rgb(x, y);
            // One step of tolerance per channel allows for rounding in the interpolation.
            for (int shift = 0; shift < 24; shift += 8) {
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF),
                            1)
                    << mode << " at " << x << "," << y;
            }
        }
    }
}

// Bytes written through LockRect in each format's little-endian layout read back as the colour they encode.
TEST_F(RenderTest, TexelLayoutOfEveryFormat)
{
    // The two extra formats join the configured list before the device is made. begin() runs again
    // afterwards so that the clear and the base states apply to that device.
    DeviceConfig config = default_device_config();
    config.texture_formats.push_back(D3DFMT_R8G8B8);
    config.texture_formats.push_back(D3DFMT_YUY2);
    make(config);
    begin(0xFF000000u);
    struct LayoutCase {
        D3DFORMAT format;
        std::vector<uint8_t> texel;  // one texel (or one 4 x 4 block), repeated over the texture
        uint32_t expected;           // RGB seen through point sampling, channels widened by bit replication
    };
    // Bit replication fills the low bits from the high ones: 4-bit 9 becomes 0x99 and 5-bit 31
    // becomes 255. Alpha is not compared, so the opaque and X variants differ only in how their
    // bytes are laid out.
    const LayoutCase cases[] = {
        {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0xFF}, 0x102030u},
        {D3DFMT_X8R8G8B8, {0x33, 0x22, 0x11, 0x00}, 0x112233u},
        {D3DFMT_R8G8B8, {0x03, 0x02, 0x01}, 0x010203u},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFF0000u},           // 0xF800: red
        {D3DFMT_R5G6B5, {0xE0, 0x07}, 0x00FF00u},           // 0x07E0: green
        {D3DFMT_X1R5G5B5, {0x1F, 0x00}, 0x0000FFu},         // 0x001F: blue
        {D3DFMT_A1R5G5B5, {0x00, 0xFC}, 0xFF0000u},         // 0xFC00: opaque red
        {D3DFMT_A4R4G4B4, {0xF0, 0xF0}, 0x00FF00u},         // 0xF0F0: alpha 15, red 0, green 15, blue 0
        {D3DFMT_X4R4G4B4, {0x84, 0x02}, 0x228844u},         // 0x0284
        {D3DFMT_R3G3B2, {0xE3}, 0xFF00FFu},                 // red 7, green 0, blue 3
        {D3DFMT_L8, {0x7B}, 0x7B7B7Bu},
        {D3DFMT_A8L8, {0x40, 0xFF}, 0x404040u},
        {D3DFMT_A4L4, {0xF9}, 0x999999u},
        // DXT1: colour 0 red, colour 1 blue, every index 0 (red) / every index 1 (blue).
        {D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xFF0000u},
        {D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55}, 0x0000FFu},
        // DXT5: opaque alpha block, then the colour block of green with index 0.
        {D3DFMT_DXT5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0}, 0x00FF00u},
        // YUY2: Y 235, U 128, V 128 is white.
        {D3DFMT_YUY2, {235, 128, 235, 128}, 0xFFFFFFu},
    };
    filters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    // Takes the texel alone, so the picture shows the decoded colour without any diffuse factor.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Holds the references until the picture has been checked, so no texture is released between
    // its draw and Present.
    std::vector<IDirect3DTexture8*> made;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const LayoutCase& c = cases[i];
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, c.format, D3DPOOL_MANAGED, &t), D3D_OK) << c.format;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5;
        // One unit is what c.texel describes. An 8 x 8 DXT texture is two rows of two 4 x 4
        // blocks, and its pitch spans a row of blocks; a YUY2 unit of four bytes holds two pixels,
        // so four fill a row; in the other formats a unit is one texel.
        const UINT rows = block ? 2 : 8, units = block ? 2 : (c.format == D3DFMT_YUY2 ? 4 : 8);
        for (UINT y = 0; y < rows; ++y) {
            for (UINT x = 0; x < units; ++x) {
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.texel.size(),
                            c.texel.data(), c.texel.size());
            }
        }
        t->UnlockRect(0);
        device->SetTexture(0, t);
        // An 8-pixel quad over 8 texels shows one texel per pixel, and the step of 10 leaves a gap
        // between cases.
        rect(i * 10.0f, 0, i * 10.0f + 8, 8, 0.5f, 0xFFFFFFFFu);
        made.push_back(t);
    }
    device->SetTexture(0, nullptr);
    present();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rgb(static_cast<int>(i) * 10 + 4, 4), cases[i].expected) << "case " << i << " format "
                                                                           << cases[i].format;
    }
    for (IDirect3DTexture8* t : made) {
        t->Release();
    }
}

// Writes each callback as a short word in one list, so both the order and the number of calls can
// be compared. State calls add the number of the state and draws their primitive count; other
// arguments are left out.
class RecordingObserver : public DeviceObserver {
public:
    std::vector<std::string> calls;
    void on_clear(DWORD, D3DCOLOR, float, DWORD) override { calls.push_back("clear"); }
    void on_begin_scene() override { calls.push_back("begin"); }
    void on_end_scene() override { calls.push_back("end"); }
    void on_present(HRESULT) override { calls.push_back("present"); }
    void on_set_render_state(D3DRENDERSTATETYPE s, DWORD) override { calls.push_back("rs" + std::to_string(s)); }
    void on_set_texture_stage_state(DWORD, D3DTEXTURESTAGESTATETYPE t, DWORD) override
    {
        calls.push_back("tss" + std::to_string(t));
    }
    void on_set_transform(D3DTRANSFORMSTATETYPE, const D3DMATRIX&) override { calls.push_back("transform"); }
    void on_set_vertex_shader(DWORD) override { calls.push_back("shader"); }
    void on_set_texture(DWORD, IDirect3DBaseTexture8*) override { calls.push_back("texture"); }
    void on_draw_primitive_up(D3DPRIMITIVETYPE, UINT count, const void*, UINT) override
    {
        calls.push_back("draw" + std::to_string(count));
    }
};

TEST_F(RenderTest, ObserverSeesEveryCallInOrder)
{
    RecordingObserver observer;
    // Registered after SetUp has run, so the fixture's own clear and state calls are not in the
    // list.
    set_device_observer(&observer);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    // An all-zero matrix is enough, since this test looks at the calls and not at the pixels.
    D3DMATRIX m{};
    device->SetTransform(D3DTS_WORLD, &m);
    device->SetVertexShader(GAME_FVF);
    device->SetTexture(0, nullptr);
    rect(0, 0, 10, 10, 0.5f, 0xFFFFFFFFu);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // The observer is a local object, so it must be unhooked before the test returns, or later
    // device calls could reach it after its lifetime.
    set_device_observer(nullptr);
    // 22 is D3DRS_CULLMODE and 18 is D3DTSS_MIPFILTER; draw2 comes from the two-triangle fan in
    // rect(). A call reported twice, or one extra state change made inside the device, would break
    // the match.
    const std::vector<std::string> expected = {"clear", "begin", "rs22", "tss18", "transform", "shader",
                                               "texture", "draw2", "end", "present"};
    EXPECT_EQ(observer.calls, expected);
}

}  // namespace
}  // namespace qv::d3d8::test
