// The tiled device on worker threads against the device on the calling thread: every scene must give the same
// bytes at every thread count (the game-like frame, small blended triangles piled across tile edges, textures
// changed and released between draws, clears of regions, targets of odd sizes), and no thread outlives it.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "../bench/platform/game_frame.h"
#include "d3d8/device.h"
#include "d3d8/pipeline/tiles.h"
#include "d3d8/pipeline/workers.h"
#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

// The threads of this process, from /proc.
int process_threads()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

struct Size {
    UINT width, height;
};

// A scene drawn on a device of a given size; it may make and release its own textures.
using Scene = std::function<void(IDirect3DDevice8*, const Size&)>;

class ThreadsTest : public DeviceFixture, public ::testing::WithParamInterface<int> {
protected:
    // Each test makes its devices itself, with the thread count it is about.
    void SetUp() override {}
    ~ThreadsTest() override { set_render_threads(0); }
    // The presented picture of `scene` drawn with `threads` rendering threads.
    std::vector<uint32_t> render(int threads, const Size& size, const Scene& scene)
    {
        set_render_threads(threads);
        make(default_device_config(), size.width, size.height);
        EXPECT_EQ(software_device(device)->render_threads(), threads == 1 ? 0 : threads);
        scene(device, size);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return backend.pixels;
    }
    void expect_same_at_every_count(const Size& size, const Scene& scene)
    {
        const std::vector<uint32_t> reference = render(1, size, scene);
        const std::vector<uint32_t> threaded = render(GetParam(), size, scene);
        ASSERT_EQ(reference.size(), static_cast<size_t>(size.width) * size.height);
        ASSERT_EQ(threaded.size(), reference.size());
        size_t differing = 0, first = reference.size();
        for (size_t i = 0; i < reference.size(); ++i) {
            if (reference[i] != threaded[i]) {
                first = differing++ == 0 ? i : first;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at (" << first % size.width << ", " << first / size.width << ")";
    }
};

void common_state(IDirect3DDevice8* device)
{
    device->SetVertexShader(GAME_FVF);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
}

IDirect3DTexture8* noise_texture(IDirect3DDevice8* device, UINT size, uint32_t seed)
{
    IDirect3DTexture8* texture = nullptr;
    if (device->CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) != D3D_OK) {
        return nullptr;
    }
    std::mt19937 random(seed);
    fill_with_noise(texture, random);
    return texture;
}

// Many small translucent triangles, each around a tile corner or edge, piled on one another: every pixel's
// result depends on the order of its blends.
void piled_triangles(IDirect3DDevice8* device, const Size& size)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-12.0f, 12.0f), depth(0.0f, 1.0f);
    IDirect3DTexture8* texture = noise_texture(device, 32, 3);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    common_state(device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const int columns = static_cast<int>(size.width) / pipeline::TILE_SIZE + 1;
    const int rows = static_cast<int>(size.height) / pipeline::TILE_SIZE + 1;
    for (int i = 0; i < 3000; ++i) {
        const float cx = static_cast<float>((i % columns) * pipeline::TILE_SIZE);
        const float cy = static_cast<float>(((i / columns) % rows) * pipeline::TILE_SIZE);
        const float z = depth(random);
        const DWORD colour = (static_cast<DWORD>(random()) & 0x00FFFFFFu) | ((40u + (i % 160)) << 24);
        Vertex v[3];
        for (Vertex& corner : v) {
            corner = screen_vertex(cx + jitter(random), cy + jitter(random), z, colour, jitter(random) / 8,
                                   jitter(random) / 8, static_cast<float>(size.width), static_cast<float>(size.height));
        }
        device->SetTexture(0, i % 3 == 0 ? nullptr : texture);
        device->SetRenderState(D3DRS_ZENABLE, i % 4 == 0 ? D3DZB_FALSE : D3DZB_TRUE);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

// A quad over the whole target in one colour and depth.
void full_quad(IDirect3DDevice8* device, const Size& size, DWORD colour, float z)
{
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const Vertex quad[4] = {screen_vertex(0, 0, z, colour, 0, 0, w, h), screen_vertex(w, 0, z, colour, 4, 0, w, h),
                            screen_vertex(w, h, z, colour, 4, 3, w, h), screen_vertex(0, h, z, colour, 0, 3, w, h)};
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
}

// A texture's texels rewritten between two draws that bind it, and a texture released while draws that used
// it may still be pending: each draw shows the texels it was drawn with.
void texture_changed_between_draws(IDirect3DDevice8* device, const Size& size)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    common_state(device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    IDirect3DTexture8* texture = noise_texture(device, 16, 1);
    device->SetTexture(0, texture);
    full_quad(device, size, 0x80FFFFFFu, 0.5f);
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked{};
        texture->LockRect(level, &locked, nullptr, 0);
        static_cast<uint32_t*>(locked.pBits)[0] ^= 0x00FFFFFFu;
        texture->UnlockRect(level);
    }
    full_quad(device, size, 0x80FFFFFFu, 0.4f);
    IDirect3DTexture8* other = noise_texture(device, 64, 2);
    device->SetTexture(0, other);
    full_quad(device, size, 0x60FFFFFFu, 0.3f);
    device->SetTexture(0, nullptr);
    other->Release();  // the last reference, with its draw perhaps not yet run
    texture->Release();
}

// Clears of regions (crossing tiles, outside the target, empty) between draws.
void clears_between_draws(IDirect3DDevice8* device, const Size& size)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF334455u, 1.0f, 0);
    common_state(device);
    full_quad(device, size, 0xFF00FF00u, 0.5f);
    const D3DRECT rects[3] = {{30, 20, 200, 150}, {-10, 100, 70, 1000}, {90, 90, 90, 95}};
    device->Clear(3, rects, D3DCLEAR_TARGET, 0xFFFF0000u, 0.0f, 0);
    const D3DRECT depth_only = {100, 0, 400, 300};
    device->Clear(1, &depth_only, D3DCLEAR_ZBUFFER, 0, 0.2f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    full_quad(device, size, 0x800000FFu, 0.3f);
}

// Triangles larger than a tile over a target whose last tiles are cut at odd columns and rows: whole tiles
// inside them, hidden layers behind them, and translucent ones on top.
void large_triangles(IDirect3DDevice8* device, const Size& size)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    common_state(device);
    IDirect3DTexture8* texture = noise_texture(device, 64, 5);
    device->SetTexture(0, texture);
    full_quad(device, size, 0xFFFFFFFFu, 0.5f);
    full_quad(device, size, 0xFF80FF80u, 0.7f);  // hidden wholly
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const struct {
        float x0, y0, x1, y1, x2, y2, z;
        DWORD colour;
    } triangles[] = {{-20, -10, w + 30, 5, 10, h + 40, 0.4f, 0xC0FF8040u},
                     {w, 0, w, h, 3, h - 1, 0.45f, 0x80FFFFFFu},
                     {0.5f, 0.5f, w - 0.5f, 1.5f, w - 1.5f, h - 0.5f, 0.6f, 0xFF00FFFFu},
                     {7.3f, h - 2, w + 100, -50, w - 3, h, 0.3f, 0x60FFFFFFu}};
    for (const auto& t : triangles) {
        const Vertex v[3] = {screen_vertex(t.x0, t.y0, t.z, t.colour, 0, 0, w, h),
                             screen_vertex(t.x1, t.y1, t.z, t.colour, 3, 0, w, h),
                             screen_vertex(t.x2, t.y2, t.z, t.colour, 0, 2, w, h)};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex));
    }
    device->SetTexture(0, nullptr);
    texture->Release();
}

void game_frame(IDirect3DDevice8* device, const Size&)
{
    bench::GameFrame frame;
    ASSERT_TRUE(frame.create(device));
    frame.draw(device);
    frame.release();
}

TEST_P(ThreadsTest, GameFrame)
{
    expect_same_at_every_count({640, 480}, game_frame);
}

TEST_P(ThreadsTest, GameFrameAtThreeTimesTheSize)
{
    expect_same_at_every_count({1920, 1440}, game_frame);
}

TEST_P(ThreadsTest, SmallBlendedTrianglesPiledAcrossTileEdges)
{
    expect_same_at_every_count({640, 480}, piled_triangles);
}

TEST_P(ThreadsTest, OddSizedTargetWithPartTiles)
{
    expect_same_at_every_count({333, 257}, piled_triangles);
}

TEST_P(ThreadsTest, LargeTrianglesOverWholeAndCutTiles)
{
    expect_same_at_every_count({333, 257}, large_triangles);
    expect_same_at_every_count({640, 480}, large_triangles);
}

TEST_P(ThreadsTest, TextureChangedAndReleasedBetweenDraws)
{
    expect_same_at_every_count({640, 480}, texture_changed_between_draws);
}

TEST_P(ThreadsTest, ClearsOfRegionsBetweenDraws)
{
    expect_same_at_every_count({640, 480}, clears_between_draws);
}

// Reset in the middle of pending work finishes it, stops the workers and starts new ones over the new buffers.
TEST_P(ThreadsTest, ResetAndReleaseLeaveNoThreadBehind)
{
    const int before = process_threads();
    set_render_threads(GetParam());
    make(default_device_config());
    const int expected_workers = GetParam() == 1 ? 0 : GetParam();
    EXPECT_EQ(process_threads(), before + expected_workers);
    common_state(device);
    full_quad(device, {640, 480}, 0xFFFFFFFFu, 0.5f);
    D3DPRESENT_PARAMETERS p = windowed_present_parameters(320, 240);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(process_threads(), before + expected_workers);
    EXPECT_EQ(software_device(device)->target().width, 320);
    common_state(device);
    full_quad(device, {320, 240}, 0xFF00FF00u, 0.5f);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(backend.at(160, 120), 0xFF00FF00u);
    DeviceFixture::TearDown();
    EXPECT_EQ(process_threads(), before);
}

// Reading the buffers through the device is a flush point: the pixels are there without a Present.
TEST_P(ThreadsTest, ReadingTheTargetWaitsForPendingDraws)
{
    set_render_threads(GetParam());
    make(default_device_config());
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    common_state(device);
    full_quad(device, {640, 480}, 0xFF123456u, 0.25f);
    const pipeline::RenderTarget& target = software_device(device)->target();
    EXPECT_EQ(target.color[240 * target.pitch + 320], 0xFF123456u);
    EXPECT_EQ(target.depth[479 * target.pitch + 639], static_cast<uint16_t>(0.25f * 65535.0f + 0.5f));
    EXPECT_EQ(software_device(device)->stats().fragments, 640u * 480u);
}

// QV_THREADS chooses the count when nothing else does; what is not a whole number from 1 to 256 is ignored.
TEST(RenderThreadCount, FromTheEnvironmentWhenNotChosen)
{
    const int machine = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 256);
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"3", 3}, {"1", 1}, {"256", 256}, {"0", machine}, {"257", machine}, {"4x", machine},
                 {"", machine}, {"-2", machine}};
    const char* outer = std::getenv("QV_THREADS");
    const std::string saved = outer != nullptr ? outer : "";
    set_render_threads(0);
    for (const auto& c : cases) {
        setenv("QV_THREADS", c.value, 1);
        EXPECT_EQ(render_thread_count(), c.expected) << "QV_THREADS=\"" << c.value << "\"";
    }
    set_render_threads(5);
    EXPECT_EQ(render_thread_count(), 5);  // the explicit choice wins
    set_render_threads(0);
    unsetenv("QV_THREADS");
    EXPECT_EQ(render_thread_count(), machine);
    if (outer != nullptr) {
        setenv("QV_THREADS", saved.c_str(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadsTest, ::testing::Values(1, 2, 3, 8, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace qv::d3d8::test
