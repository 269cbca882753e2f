// The tiled device on worker threads against the device on the calling thread: each scene, drawn first on the
// calling thread and checked to show what it must (its coverage and the colours it can be worked out to have),
// must give the same bytes on 2, 3, 8 and 16 threads (the game-like frame, small blended triangles piled across
// tile edges, textures changed and released between draws, clears of regions, targets of odd sizes); and no
// worker outlives its device.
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

// A presented picture, X8R8G8B8 words row by row.
struct Picture {
    Size size;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * size.width + x] & 0xFFFFFFu; }
};

// What a scene's one-thread picture must show before other pictures are held to it: a blank or half-drawn
// reference would let every comparison pass.
using ContentCheck = std::function<void(const Picture&)>;

// Draws on the device made for each test, with the thread count it is about.
class ThreadsDevice : public DeviceFixture {
protected:
    void SetUp() override {}
    ~ThreadsDevice() override { set_render_threads(0); }
    // The presented picture of `scene` drawn with `threads` rendering threads.
    Picture render(int threads, const Size& size, const Scene& scene)
    {
        set_render_threads(threads);
        make(default_device_config(), size.width, size.height);
        EXPECT_EQ(software_device(device)->render_threads(), threads == 1 ? 0 : threads);
        scene(device, size);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return {size, backend.pixels};
    }
};

// Thread counts that split the work: one is the picture all are held to.
class ThreadsTest : public ThreadsDevice, public ::testing::WithParamInterface<int> {
protected:
    void expect_same_as_one_thread(const Size& size, const Scene& scene, const ContentCheck& check)
    {
        const Picture reference = render(1, size, scene);
        ASSERT_EQ(reference.pixels.size(), static_cast<size_t>(size.width) * size.height);
        {
            SCOPED_TRACE("the one-thread picture");
            check(reference);
        }
        if (HasFailure()) return;
        const Picture threaded = render(GetParam(), size, scene);
        ASSERT_EQ(threaded.pixels.size(), reference.pixels.size());
        size_t differing = 0, first = reference.pixels.size();
        for (size_t i = 0; i < reference.pixels.size(); ++i) {
            if (reference.pixels[i] != threaded.pixels[i]) {
                first = differing++ == 0 ? i : first;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at (" << first % size.width << ", " << first / size.width << ")";
    }
};

// Thread counts for the workers' lifetime, the calling thread alone among them.
class WorkerThreads : public ThreadsDevice, public ::testing::WithParamInterface<int> {};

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

// A rectangle of screen pixels [x0, x1) x [y0, y1), its edges half a pixel off the pixel centres.
void screen_rect(IDirect3DDevice8* device, const Size& size, float x0, float y0, float x1, float y1, float z,
                 DWORD colour)
{
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const Vertex quad[4] = {screen_vertex(x0, y0, z, colour, 0, 0, w, h), screen_vertex(x1, y0, z, colour, 0, 0, w, h),
                            screen_vertex(x1, y1, z, colour, 0, 0, w, h), screen_vertex(x0, y1, z, colour, 0, 0, w, h)};
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
}

// Rectangles larger than a tile, with edges at odd columns and rows, over a target whose last tiles are cut:
// tiles wholly inside them, layers wholly hidden behind, and a translucent one on top.
struct LargeRects {
    static constexpr float BASE_Z = 0.5f;
    static constexpr DWORD BASE = 0xFF808080u, HIDDEN = 0xFF80FF80u, FRONT = 0xFFFF8040u, BEHIND = 0xFF00FFFFu,
                           VEIL = 0x80FFFFFFu;
    // The front rectangle's and the veil's pixels, first column and row included, last excluded.
    static int front_x0() { return 11; }
    static int front_y0() { return 8; }
    static int front_x1(const Size& s) { return static_cast<int>(s.width) - 20; }
    static int front_y1(const Size& s) { return static_cast<int>(s.height) - 3; }
    static int veil_x0(const Size& s) { return static_cast<int>(s.width) / 3 + 1; }
    static int veil_y0(const Size& s) { return static_cast<int>(s.height) / 2 + 1; }
};

void large_rects(IDirect3DDevice8* device, const Size& size)
{
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
    common_state(device);
    device->SetTexture(0, nullptr);
    full_quad(device, size, LargeRects::BASE, LargeRects::BASE_Z);
    full_quad(device, size, LargeRects::HIDDEN, 0.7f);
    screen_rect(device, size, LargeRects::front_x0() - 0.5f, LargeRects::front_y0() - 0.5f,
                LargeRects::front_x1(size) - 0.5f, LargeRects::front_y1(size) - 0.5f, 0.4f, LargeRects::FRONT);
    screen_rect(device, size, 0.5f, 0.5f, w - 0.5f, h - 0.5f, 0.6f, LargeRects::BEHIND);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    screen_rect(device, size, LargeRects::veil_x0(size) - 0.5f, LargeRects::veil_y0(size) - 0.5f, w + 10, h + 10, 0.3f,
                LargeRects::VEIL);
}

// Every pixel of the rectangles worked out: grey, orange inside the front rectangle, and under the veil a blend
// of white at alpha 0x80: 255 x 128/255 + d x 127/255 rounded, 0x80 -> 0xC0, 0x40 -> 0xA0, 0xFF -> 0xFF.
void check_large_rects(const Picture& p)
{
    const Size& s = p.size;
    size_t wrong = 0, first = 0;
    for (int y = 0; y < static_cast<int>(s.height); ++y) {
        for (int x = 0; x < static_cast<int>(s.width); ++x) {
            const bool front = x >= LargeRects::front_x0() && x < LargeRects::front_x1(s) &&
                               y >= LargeRects::front_y0() && y < LargeRects::front_y1(s);
            const bool veil = x >= LargeRects::veil_x0(s) && y >= LargeRects::veil_y0(s);
            const uint32_t expected = front ? (veil ? 0xFFC0A0u : 0xFF8040u) : (veil ? 0xC0C0C0u : 0x808080u);
            if (p.at(x, y) != expected && wrong++ == 0) first = static_cast<size_t>(y) * s.width + x;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at (" << first % s.width << ", " << first / s.width << ")";
}

void game_frame(IDirect3DDevice8* device, const Size&)
{
    bench::GameFrame frame;
    ASSERT_TRUE(frame.create(device));
    frame.draw(device);
    frame.release();
}

// How many pixels of a picture are `colour`, and how many colours it has.
struct Census {
    size_t of_colour = 0, colours = 0;
};

Census census(const Picture& picture, uint32_t colour)
{
    Census c;
    std::vector<uint32_t> sorted;
    for (uint32_t p : picture.pixels) {
        c.of_colour += (p & 0xFFFFFFu) == colour;
        sorted.push_back(p & 0xFFFFFFu);
    }
    std::sort(sorted.begin(), sorted.end());
    c.colours = static_cast<size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    return c;
}

// The game-like frame: the sky prism around the eye covers every pixel, so none keeps the clear black, and
// its textures' patterns (no two neighbouring texels alike) give the picture colours by the hundred thousand.
void check_game_frame(const Picture& p)
{
    constexpr size_t MIN_COLOURS = 100000;
    const Census c = census(p, 0x000000u);
    EXPECT_EQ(c.of_colour, 0u) << "pixels the sky left uncovered";
    EXPECT_GT(c.colours, MIN_COLOURS);
}

// The piled triangles: every corner of each triangle lies within 12 pixels of a tile corner on both axes, so a
// pixel outside those boxes keeps the clear colour; each box inside the target holds some 30 triangles and so
// covered pixels, in colours blended from the random ones.
void check_piled_triangles(const Picture& p)
{
    constexpr int JITTER = 12;
    constexpr uint32_t CLEAR = 0x102030u;
    const int columns = static_cast<int>(p.size.width) / pipeline::TILE_SIZE + 1;
    const int rows = static_cast<int>(p.size.height) / pipeline::TILE_SIZE + 1;
    size_t stray = 0, empty_boxes = 0;
    for (int y = 0; y < static_cast<int>(p.size.height); ++y) {
        for (int x = 0; x < static_cast<int>(p.size.width); ++x) {
            const int dx = std::abs(x - (x + pipeline::TILE_SIZE / 2) / pipeline::TILE_SIZE * pipeline::TILE_SIZE);
            const int dy = std::abs(y - (y + pipeline::TILE_SIZE / 2) / pipeline::TILE_SIZE * pipeline::TILE_SIZE);
            stray += (dx > JITTER || dy > JITTER) && p.at(x, y) != CLEAR;
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            bool covered = false;
            for (int y = std::max(0, row * pipeline::TILE_SIZE - JITTER);
                 y < std::min<int>(p.size.height, row * pipeline::TILE_SIZE + JITTER); ++y) {
                for (int x = std::max(0, column * pipeline::TILE_SIZE - JITTER);
                     x < std::min<int>(p.size.width, column * pipeline::TILE_SIZE + JITTER); ++x) {
                    covered = covered || p.at(x, y) != CLEAR;
                }
            }
            empty_boxes += !covered;
        }
    }
    EXPECT_EQ(stray, 0u) << "pixels drawn away from every tile corner";
    EXPECT_EQ(empty_boxes, 0u) << "tile corners with nothing drawn";
    EXPECT_GT(census(p, CLEAR).colours, 1000u);
}

// Three quads over the whole target, each blended with a noise texture: nothing keeps the clear black, and the
// noise shows in thousands of colours.
void check_textured_quads(const Picture& p)
{
    const Census c = census(p, 0x000000u);
    EXPECT_EQ(c.of_colour, 0u);
    EXPECT_GT(c.colours, 1000u);
}

// Every pixel of the clears scene worked out: the opaque green quad everywhere; red where the two clear
// rectangles reach inside the target (the third is empty); then the half-transparent blue quad at depth 0.3,
// which passes the depth test (less or equal) over the green quad's 0.5 but not inside the rectangle whose
// depth was cleared to 0.2. Alpha 0x80 = 128/255 leaves blue 255 x 128/255 = 0x80 and the colour under it
// 255 x 127/255 = 0x7F.
void check_clears(const Picture& p)
{
    size_t wrong = 0, first = 0;
    for (int y = 0; y < static_cast<int>(p.size.height); ++y) {
        for (int x = 0; x < static_cast<int>(p.size.width); ++x) {
            const bool red = (x >= 30 && x < 200 && y >= 20 && y < 150) || (x < 70 && y >= 100);
            const bool deep = x >= 100 && x < 400 && y < 300;
            const uint32_t expected = deep ? (red ? 0xFF0000u : 0x00FF00u) : (red ? 0x7F0080u : 0x007F80u);
            if (p.at(x, y) != expected && wrong++ == 0) first = static_cast<size_t>(y) * p.size.width + x;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at (" << first % p.size.width << ", " << first / p.size.width << ")";
}

TEST_P(ThreadsTest, GameFrame)
{
    expect_same_as_one_thread({640, 480}, game_frame, check_game_frame);
}

TEST_P(ThreadsTest, GameFrameAtThreeTimesTheSize)
{
    expect_same_as_one_thread({1920, 1440}, game_frame, check_game_frame);
}

TEST_P(ThreadsTest, SmallBlendedTrianglesPiledAcrossTileEdges)
{
    expect_same_as_one_thread({640, 480}, piled_triangles, check_piled_triangles);
}

TEST_P(ThreadsTest, OddSizedTargetWithPartTiles)
{
    expect_same_as_one_thread({333, 257}, piled_triangles, check_piled_triangles);
}

TEST_P(ThreadsTest, LargeRectanglesOverWholeAndCutTiles)
{
    expect_same_as_one_thread({333, 257}, large_rects, check_large_rects);
    expect_same_as_one_thread({640, 480}, large_rects, check_large_rects);
}

TEST_P(ThreadsTest, TextureChangedAndReleasedBetweenDraws)
{
    expect_same_as_one_thread({640, 480}, texture_changed_between_draws, check_textured_quads);
}

TEST_P(ThreadsTest, ClearsOfRegionsBetweenDraws)
{
    expect_same_as_one_thread({640, 480}, clears_between_draws, check_clears);
}

// Reset in the middle of pending work finishes it, stops the workers and starts new ones over the new buffers.
TEST_P(WorkerThreads, ResetAndReleaseLeaveNoThreadBehind)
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
TEST_P(WorkerThreads, ReadingTheTargetWaitsForPendingDraws)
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

// QV_THREADS chooses the count when nothing else does; what is not a whole number from 1 to 256, written as
// digits alone, is said once on one line and ignored.
TEST(RenderThreadCount, FromTheEnvironmentWhenNotChosen)
{
    const int machine = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 256);
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"3", 3}, {"1", 1}, {"256", 256}, {"0", machine}, {"257", machine}, {"4x", machine},
                 {"", machine}, {"-2", machine}, {" 4", machine}, {"4 ", machine}, {"+4", machine},
                 {"99999999999999999999", machine}};
    const char* outer = std::getenv("QV_THREADS");
    const std::string saved = outer != nullptr ? outer : "";
    set_render_threads(0);
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        setenv("QV_THREADS", c.value, 1);
        EXPECT_EQ(render_thread_count(), c.expected) << "QV_THREADS=\"" << c.value << "\"";
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // One line for the first bad value, none for the others (another test may have had its line already).
    EXPECT_TRUE(said.empty() || said == "QV_THREADS=\"0\" is not a whole number from 1 to 256; ignored\n") << said;
    set_render_threads(5);
    EXPECT_EQ(render_thread_count(), 5);  // the explicit choice wins
    set_render_threads(0);
    unsetenv("QV_THREADS");
    EXPECT_EQ(render_thread_count(), machine);
    if (outer != nullptr) {
        setenv("QV_THREADS", saved.c_str(), 1);
    }
}

std::string thread_count_name(const ::testing::TestParamInfo<int>& info)
{
    return std::to_string(info.param) + "Threads";
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadsTest, ::testing::Values(2, 3, 8, 16), thread_count_name);
INSTANTIATE_TEST_SUITE_P(Counts, WorkerThreads, ::testing::Values(1, 2, 3, 8, 16), thread_count_name);

}  // namespace
}  // namespace qv::d3d8::test
