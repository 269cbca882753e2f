// The vector quad shader against the scalar reference: the same scenes drawn both ways must match bit for bit
// (a game-like frame, and random triangles with Gouraud colours, blending, depth and every mip filter).
#include <gtest/gtest.h>

#include <random>

#include "../bench/platform/game_frame.h"
#include "d3d8/pipeline/pipeline.h"
#include "d3d8_support.h"

namespace qv::d3d8::test {
namespace {

// Parameter: the vector path under test (1 SSE2, 2 AVX2), against the scalar reference.
class SimdTest : public DeviceFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // The base goes first because its make() calls TearDown() virtually, which lands in the
        // override below and sets the level back to 2; a level chosen before this line would be
        // lost.
        DeviceFixture::SetUp();
        pipeline::set_simd_level(GetParam());
        // Reading the level back shows whether the request was taken; otherwise the test would
        // compare some other path than the one it is named for.
        if (pipeline::simd_level() != GetParam()) {
            GTEST_SKIP() << "this processor lacks the vector path";
        }
    }
    // The SIMD settings outlive the fixture, so they are put back here; GoogleTest calls this
    // after a skip in SetUp() too.
    void TearDown() override
    {
        pipeline::set_simd_enabled(true);
        pipeline::set_simd_level(2);
        DeviceFixture::TearDown();
    }
    // Returns a copy of the pixels, since the next successful Present overwrites the backend's
    // own.
    std::vector<uint32_t> render(bool simd, const std::function<void()>& scene)
    {
        pipeline::set_simd_enabled(simd);
        scene();
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        return backend.pixels;
    }
    // Compares whole 32-bit words, top byte included. `b` must be at least as long as `a`.
    static int differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        int count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            count += a[i] != b[i];
        }
        return count;
    }
};

TEST_P(SimdTest, GameFrameMatchesTheScalarReference)
{
    bench::GameFrame frame;
    ASSERT_TRUE(frame.create(device));
    const auto vector = render(true, [&] { frame.draw(device); });
    // Saved before the scalar pass replaces the backend's picture, and for one parameter only, as
    // both would write the same file name.
    if (GetParam() == 2) {
        maybe_save(backend, "game_frame");
    }
    const auto scalar = render(false, [&] { frame.draw(device); });
    // Released ahead of the checks, because a failing ASSERT_EQ leaves the test at once.
    frame.release();
    ASSERT_EQ(vector.size(), scalar.size());
    EXPECT_EQ(differences(vector, scalar), 0);
}

TEST_P(SimdTest, RandomTrianglesMatchTheScalarReference)
{
    // One fixed-seed generator feeds both textures and vertices, so an added or moved draw changes
    // everything after it.
    std::mt19937 random(99);
    IDirect3DTexture8* textures[2] = {};
    const UINT sizes[2][2] = {{64, 16}, {128, 128}};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(device->CreateTexture(sizes[k][0], sizes[k][1], 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &textures[k]),
                  D3D_OK);
        fill_with_noise(textures[k], random);
    }
    std::uniform_real_distribution<float> pos(-1.5f, 1.5f), depth(0.0f, 1.0f), tex(-3.0f, 3.0f), w(0.2f, 4.0f);
    std::vector<Vertex> vertices;
    for (int i = 0; i < 600; ++i) {
        const float wv = w(random);
        Vertex v = {pos(random), pos(random), depth(random), static_cast<DWORD>(random()), tex(random), tex(random)};
        // Vary w through a projection-like scale of the position (x, y, z) * w with w in z's place.
        v.x *= wv, v.y *= wv, v.z *= wv;
        vertices.push_back(v);
    }
    // With world and view at identity, depth is (0.9z + 0.05) / z: z = 2 gives 0.925 and z = 0.5
    // gives exactly 1. Below 0.5 the depth exceeds w, so such vertices fall outside the clip
    // volume and exercise clipping.
    D3DMATRIX projection{};
    projection._11 = projection._22 = 1.0f;
    projection._33 = 0.9f;
    projection._34 = 1.0f;  // w = z
    projection._43 = 0.05f;
    // Clears first and sets again each state it varies, so the second pass does not depend on what
    // the first left behind.
    const auto scene = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
        device->SetVertexShader(GAME_FVF);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        const DWORD mips[] = {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR};
        for (size_t i = 0; i + 3 <= vertices.size(); i += 3) {
            const size_t n = i / 3;
            device->SetTransform(D3DTS_PROJECTION, &projection);
            // The states cycle at different rates to mix their combinations. Triangle n = 17 takes
            // textures[1], no blending (17 / 2 = 8, even), depth on (17 / 4 = 4, 4 % 3 = 1) and
            // the point mip filter (17 / 12 = 1).
            device->SetTexture(0, n % 5 == 4 ? nullptr : textures[n % 2]);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, (n / 2) % 2 ? TRUE : FALSE);
            device->SetRenderState(D3DRS_ZENABLE, (n / 4) % 3 ? D3DZB_TRUE : D3DZB_FALSE);
            device->SetTextureStageState(0, D3DTSS_MIPFILTER, mips[(n / 12) % 3]);
            device->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, 0);
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, &vertices[i], sizeof(Vertex));
        }
    };
    const auto vector = render(true, scene);
    if (GetParam() == 2) {
        maybe_save(backend, "random_triangles");
    }
    const auto scalar = render(false, scene);
    EXPECT_EQ(differences(vector, scalar), 0);
    // Both passes need the textures, so they go last; the final triangle, n = 199, has already
    // left stage 0 without one.
    for (IDirect3DTexture8* t : textures) {
        t->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, SimdTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 1 ? "SSE2" : "AVX2"; });

}  // namespace
}  // namespace qv::d3d8::test
