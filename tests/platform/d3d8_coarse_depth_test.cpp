// Coarse depth rejection against the per-lane depth test: scenes of occluders and triangles behind, in front,
// coplanar with and crossing them must give the same pixels with the coarse test on and off, at any thread
// count and on every path, and the coarse test must actually drop the hidden quads and whole hidden blocks.
#include <gtest/gtest.h>

#include <random>

#include "d3d8/device.h"
#include "d3d8/pipeline/pipeline.h"
#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

struct CoarseCase {
    const char* name;
    DWORD z_func;
    bool simd;
    int threads;
};

class CoarseDepthTest : public DeviceFixture, public ::testing::WithParamInterface<CoarseCase> {
protected:
    // Not in TearDown: making the device calls TearDown first, so the device would get the default count.
    ~CoarseDepthTest() override { set_render_threads(0); }
    void SetUp() override
    {
        set_render_threads(GetParam().threads);
        DeviceFixture::SetUp();
        pipeline::set_simd_enabled(GetParam().simd);
    }
    void TearDown() override
    {
        pipeline::set_coarse_depth_enabled(true);
        pipeline::set_simd_enabled(true);
        DeviceFixture::TearDown();
    }

    struct Picture {
        std::vector<uint32_t> pixels;
        uint64_t hidden_quads = 0;
        uint64_t hidden_blocks = 0;
    };

    Picture render(bool coarse, const std::vector<Vertex>& occluders, const std::vector<Vertex>& triangles)
    {
        pipeline::set_coarse_depth_enabled(coarse);
        software_device(device)->reset_stats();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
        device->SetVertexShader(GAME_FVF);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZFUNC, GetParam().z_func);
        device->SetTexture(0, nullptr);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(occluders.size() / 3), occluders.data(),
                                sizeof(Vertex));
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3), triangles.data(),
                                sizeof(Vertex));
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const pipeline::Stats& stats = software_device(device)->stats();
        return {backend.pixels, stats.hidden_quads, stats.hidden_blocks};
    }
};

// Two screen-covering triangles at depth z, one colour.
void add_screen_quad(std::vector<Vertex>& out, float z, DWORD colour)
{
    const Vertex a = screen_vertex(0, 0, z, colour), b = screen_vertex(640, 0, z, colour);
    const Vertex c = screen_vertex(0, 480, z, colour), d = screen_vertex(640, 480, z, colour);
    out.insert(out.end(), {a, b, c, b, d, c});
}

TEST_P(CoarseDepthTest, HiddenQuadsAreDroppedAndThePixelsStayTheSame)
{
    constexpr float OCCLUDER_Z = 0.5f;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-100.0f, 740.0f), y(-100.0f, 580.0f), small(-6.0f, 6.0f);
    std::vector<Vertex> occluders;
    add_screen_quad(occluders, OCCLUDER_Z, 0xFF808080u);
    // A sloped occluder over the left half: the stored depth varies across the runs.
    occluders.push_back(screen_vertex(0, 0, 0.2f, 0xFF406080u));
    occluders.push_back(screen_vertex(320, 0, 0.8f, 0xFF406080u));
    occluders.push_back(screen_vertex(0, 480, 0.45f, 0xFF406080u));

    std::vector<Vertex> triangles;
    // The depth at and around the occluder's (equal depth passes LESSEQUAL and fails LESS), the depth one
    // step of the 16-bit buffer either side, well behind, and crossing it with a steep slope.
    const float one_step = 1.0f / 65535.0f;
    const float depths[][3] = {{OCCLUDER_Z, OCCLUDER_Z, OCCLUDER_Z},
                               {OCCLUDER_Z + one_step, OCCLUDER_Z + one_step, OCCLUDER_Z + one_step},
                               {OCCLUDER_Z - one_step, OCCLUDER_Z - one_step, OCCLUDER_Z - one_step},
                               {0.9f, 0.95f, 0.99f},
                               {0.1f, 0.9f, 0.5f},
                               {OCCLUDER_Z, OCCLUDER_Z + 0.01f, OCCLUDER_Z - 0.01f}};
    for (int i = 0; i < 240; ++i) {
        const float* z = depths[i % 6];
        const float cx = x(random), cy = y(random);
        const float spread = i % 3 == 0 ? 300.0f : 40.0f;
        const DWORD colour = static_cast<DWORD>(random()) | 0x80000000u;
        for (int k = 0; k < 3; ++k) {
            triangles.push_back(
                screen_vertex(cx + spread * small(random) / 6.0f, cy + spread * small(random) / 6.0f, z[k], colour));
        }
    }
    // Whole-screen quads exactly on the occluder and just behind it.
    add_screen_quad(triangles, OCCLUDER_Z, 0xC0FF0000u);
    add_screen_quad(triangles, OCCLUDER_Z + one_step, 0xC000FF00u);

    const Picture exact = render(false, occluders, triangles);
    const Picture coarse = render(true, occluders, triangles);
    EXPECT_EQ(exact.hidden_quads, 0u);
    EXPECT_EQ(exact.hidden_blocks, 0u);
    EXPECT_GT(coarse.hidden_quads, 10000u);
    EXPECT_GT(coarse.hidden_blocks, 100u);
    ASSERT_EQ(exact.pixels.size(), coarse.pixels.size());
    int differences = 0;
    for (size_t i = 0; i < exact.pixels.size(); ++i) {
        differences += exact.pixels[i] != coarse.pixels[i];
    }
    EXPECT_EQ(differences, 0);
}

const CoarseCase CASES[] = {
    {"LessEqualVector", D3DCMP_LESSEQUAL, true, 1}, {"LessEqualScalar", D3DCMP_LESSEQUAL, false, 1},
    {"LessScalar", D3DCMP_LESS, false, 1},          {"LessEqualVectorThreads", D3DCMP_LESSEQUAL, true, 4},
    {"LessScalarThreads", D3DCMP_LESS, false, 4},
};

INSTANTIATE_TEST_SUITE_P(CoarseDepth, CoarseDepthTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CoarseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv::d3d8::test
