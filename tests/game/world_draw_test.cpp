// The sky, the character cards and the title quad through a recording device: where the sky's vertices land,
// which faces pass the cull from inside the prism and around a card, the card's distance cull, the title's cover.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_context.h"
#include "recording_device.h"
#include "world/mesh.h"
#include "world/sprite.h"

namespace {

// Puts a recorder in game.device and a separate FakeTexture in each slot, so a test can run a draw
// function, read device.calls and tell by address which slot was bound.
class WorldDraw : public ::testing::Test {
protected:
    RecordingDevice device;
    FakeTexture textures[TEXTURE_SLOT_COUNT];

    void SetUp() override
    {
        // The reset has to come first, as it would wipe the device and texture pointers set below.
        game = GameContext{};
        game.device = &device;
        for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
            game.textures[slot] = &textures[slot];
        }
    }
    // game outlives the fixture, so its pointers to the device and textures are dropped before
    // those members are destroyed.
    void TearDown() override { game = GameContext{}; }

    // The result points into device.calls: fetch it after drawing, and do not use it once calls is
    // cleared or has grown.
    std::vector<const RecordedCall*> draws() const
    {
        std::vector<const RecordedCall*> out;
        for (const RecordedCall& r : device.calls) {
            if (r.call == Call::DrawPrimitiveUP) out.push_back(&r);
        }
        return out;
    }
    // Returns the latest world matrix recorded, or null if none was set. The pointer lasts only as
    // long as device.calls is left alone.
    const RecordedCall* last_world() const
    {
        const RecordedCall* world = nullptr;
        for (const RecordedCall& r : device.calls) {
            if (r.call == Call::SetTransform && r.a == D3DTS_WORLD) world = &r;
        }
        return world;
    }
};

TEST_F(WorldDraw, MeshTablesAreThePrism)
{
    EXPECT_EQ(mesh_parts[0].vertex_count, 34);
    EXPECT_EQ(mesh_parts[0].triangle_count, 32);
    // The second part is empty; a test below draws it to check that no primitive comes out.
    EXPECT_EQ(mesh_parts[1].vertex_count, 0);
    EXPECT_EQ(mesh_parts[1].triangle_count, 0);
    for (int v = 0; v < MESH_VERTEX_COUNT; ++v) {
        const double x = mesh_vertices[v][0], y = mesh_vertices[v][1], z = mesh_vertices[v][2];
        const double radius = std::sqrt(x * x + z * z);
        // A vertex lies either on the circle of radius 50 or on the axis itself. The tolerance
        // absorbs float rounding in the table.
        EXPECT_TRUE(std::fabs(radius - 50) < 1e-4 || radius < 1e-4) << v;
        EXPECT_EQ(std::fabs(y), 50.0) << v;
        // A flat projection along z.
        EXPECT_NEAR(mesh_uvs[v][0], (x + 50) / 100, 1e-6) << v;
        // v runs from -1 at y = 50 to 0 at y = -50, so it is negative over the height of the
        // prism.
        EXPECT_NEAR(mesh_uvs[v][1], -(y + 50) / 100, 1e-6) << v;
    }
}

// The table has radius and half height 50, so coordinates of 150 show a scale of 3 already applied
// to the vertices, while the world matrix stays the identity.
TEST_F(WorldDraw, SkyAroundTheOriginLandsWhereTheScaleSays)
{
    draw_sky();
    ASSERT_GE(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[0].call, Call::SetTexture);
    EXPECT_EQ(device.calls[0].texture, &textures[TEXTURE_SKY]);
    EXPECT_EQ(device.count(Call::SetRenderState), 0u) << "opaque: blending untouched";
    const RecordedCall* world = last_world();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(std::memcmp(&world->matrix, IDENTITY_MATRIX, sizeof(D3DMATRIX)), 0);

    const auto d = draws();
    // One call per triangle: the part's 32 triangles give 32 calls with a primitive count of 1 in
    // b.
    ASSERT_EQ(d.size(), 32u);
    // Triangle 0 starts at vertex 0, triangle 4 has vertex 7 second, triangle 5 vertex 11 third.
    EXPECT_EQ(d[0]->vertices[0].x, -150.0f);
    EXPECT_EQ(d[0]->vertices[0].y, 150.0f);
    // The table's z is a tiny remainder here and not zero; the tolerance is tight enough to tell
    // the two apart.
    EXPECT_NEAR(d[0]->vertices[0].z, 0.0000018f, 1e-9f);
    EXPECT_EQ(d[4]->vertices[1].x, 0.0f);
    EXPECT_EQ(d[4]->vertices[1].y, 150.0f);
    EXPECT_EQ(d[5]->vertices[2].y, -150.0f);
    EXPECT_EQ(d[5]->vertices[2].z, 0.0f);
    for (const RecordedCall* r : d) {
        EXPECT_EQ(r->b, 1u);
        for (const SceneVertex& v : r->vertices) {
            EXPECT_EQ(v.diffuse, 0xffffffffu);
        }
        // Every face looks inwards: seen from inside the prism each one is clockwise, so passes the cull.
        for (const Vector3 eye : {Vector3(0, 0, 0), Vector3(60, -100, -30), Vector3(-100, 120, 90)}) {
            // The eyes include points away from the centre, as a face could look right from the
            // middle alone. The last is about 134.5 from the axis, still within the radius of 150.
            EXPECT_TRUE(clockwise_from(Vector3(r->vertices[0].x, r->vertices[0].y, r->vertices[0].z),
                                       Vector3(r->vertices[1].x, r->vertices[1].y, r->vertices[1].z),
                                       Vector3(r->vertices[2].x, r->vertices[2].y, r->vertices[2].z), eye));
        }
    }
}

TEST_F(WorldDraw, MeshPartBlendAndRotation)
{
    draw_mesh_part(0, 0, 0, 0, 1.5707963f, 0, 0, 10, 10, 10, 128);
    // Alpha 128 costs one render state call, where the opaque sky made none.
    ASSERT_EQ(device.count(Call::SetRenderState), 1u);
    const auto d = draws();
    ASSERT_EQ(d.size(), 32u);
    // Alpha 128 becomes 0x80 in the top byte over white.
    EXPECT_EQ(d[0]->vertices[0].diffuse, 0x80ffffffu);
    // Triangle 10 begins with vertex 16 at (0, 50, 50); a quarter turn about y carries it to (50, 50, 0).
    const SceneVertex& v16 = d[10]->vertices[1];
    // Recorded vertices are as passed to the device, so the recorded world matrix is applied by
    // hand. The point keeps its distance of 50, so a scale argument of 10 means table size.
    const Vector3 p = transform_point(last_world()->matrix, v16.x, v16.y, v16.z);
    EXPECT_NEAR(p.x, 50, 1e-4);
    EXPECT_NEAR(p.y, 50, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);

    // Clearing invalidates d and v16, which refer into calls; nothing below uses them.
    device.calls.clear();
    draw_mesh_part(0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 255);  // the empty part
    // The world matrix is set even for an empty part; just the triangles are missing.
    EXPECT_EQ(device.count(Call::SetTransform), 1u);
    EXPECT_EQ(device.count(Call::DrawPrimitiveUP), 0u);
}

TEST_F(WorldDraw, CardCullByTruncatedDistanceEstimate)
{
    struct Case {
        float dx, dz;
        bool drawn;
    };
    // The limit of 120 applies to an estimate in whole units, not the true distance: 119.9 counts
    // as 119 and is drawn, while (80, 80), really 113.1 away, is culled and (79, 80) is not.
    const Case cases[] = {{119, 0, true}, {120, 0, false}, {80, 80, false}, {119.9f, 0, true},
                          {-119.9f, 0, true}, {0, -120, false}, {79, 80, true}};
    for (const Case& c : cases) {
        device.calls.clear();
        // An eye away from the origin shows that the distance is taken from the eye; the card is
        // placed relative to it.
        game.eye_x = 5;
        game.eye_z = -7;
        draw_sprite(5 + c.dx, 0, -7 + c.dz, 0, 0, 2);
        EXPECT_EQ(device.count(Call::DrawPrimitiveUP), c.drawn ? 2u : 0u) << c.dx << ", " << c.dz;
        if (!c.drawn) {
            // The cull comes before the texture and the matrix are set, so a skipped card leaves
            // the device state as it was.
            EXPECT_TRUE(device.calls.empty()) << "nothing set for a culled card";
        }
    }
}

TEST_F(WorldDraw, CardShowsItsFrontOrBackHalf)
{
    // Camera on the world -z side of a card at the origin.
    const Vector3 eye(0, 2, -10);
    game.eye_x = eye.x;
    game.eye_z = eye.z;
    struct Case {
        float heading;
        float seen_u_min;  // 0: left half (face A), 0.5: right half (face B)
    };
    // With the eye at -z, headings within a quarter turn of 0 show the right half of the image (0
    // and 1.0), and those beyond it the left half (3.1415 and -2.5).
    const Case cases[] = {{0, 0.5f}, {3.1415f, 0}, {1.0f, 0.5f}, {-2.5f, 0}};
    for (const Case& c : cases) {
        device.calls.clear();
        draw_sprite(0, 0, 0, 0, c.heading, 13);
        const auto d = draws();
        ASSERT_EQ(d.size(), 2u);
        const RecordedCall* texture_call = nullptr;
        for (const RecordedCall& r : device.calls) {
            if (r.call == Call::SetTexture) texture_call = &r;
        }
        ASSERT_NE(texture_call, nullptr);
        // Image numbers start one slot up: image 13 is in slot 14.
        EXPECT_EQ(texture_call->texture, &textures[14]) << "image 13 is the last slot";
        const D3DMATRIX& world = last_world()->matrix;
        int front_faces = 0;
        for (const RecordedCall* r : d) {
            // Four vertices as two triangles, (0, 1, 2) and (0, 2, 3).
            ASSERT_EQ(r->b, 2u);
            Vector3 p[4];
            // Starts at the largest u, so the minimum over the corners ends at 0 for the left half
            // and 0.5 for the right.
            float u_min = 1;
            for (int k = 0; k < 4; ++k) {
                p[k] = transform_point(world, r->vertices[k].x, r->vertices[k].y, r->vertices[k].z);
                u_min = std::min(u_min, r->vertices[k].u);
                EXPECT_EQ(r->vertices[k].diffuse, 0xffffffffu);
            }
            const bool front = clockwise_from(p[0], p[1], p[2], eye);
            // The card is flat, so both triangles of a face must agree on which way they look.
            EXPECT_EQ(front, clockwise_from(p[0], p[2], p[3], eye));
            if (front) {
                ++front_faces;
                EXPECT_EQ(u_min, c.seen_u_min) << c.heading;
                // Not mirrored: u grows towards the viewer's right.
                const bool u_grows_right = (p[3].x - p[0].x) * (r->vertices[3].u - r->vertices[0].u) *
                                               (eye.z < 0 ? -1 : 1) < 0;
                // Corners 0 and 3 are the ends of the top edge. From -z the viewer's right is +x,
                // so u must grow with x; the factor -1 turns that positive product into the
                // negative one tested for.
                EXPECT_TRUE(u_grows_right) << c.heading;
            }
        }
        // Exactly one face passes the cull: with none the card would vanish, with two both halves
        // would be drawn over each other.
        EXPECT_EQ(front_faces, 1) << c.heading;
    }
}

TEST_F(WorldDraw, CardGeometry)
{
    game.eye_x = 0;
    game.eye_z = 0;
    draw_sprite(3, 4, 5, 0, 0, 0);
    const auto d = draws();
    ASSERT_EQ(d.size(), 2u);
    // Each row is x, y, u, v. The card is 3.6 wide and 4 high, stands on y = 0 in its own space,
    // and this face uses the left half of the image.
    const float expected_a[4][4] = {{-1.8f, 4, 0.5f, 0}, {-1.8f, 0, 0.5f, 1}, {1.8f, 0, 0, 1}, {1.8f, 4, 0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(d[0]->vertices[k].x, expected_a[k][0]);
        EXPECT_FLOAT_EQ(d[0]->vertices[k].y, expected_a[k][1]);
        // The two faces sit 0.01 either side of the card's plane, so they do not coincide.
        EXPECT_FLOAT_EQ(d[0]->vertices[k].z, -0.01f);
        EXPECT_EQ(d[0]->vertices[k].u, expected_a[k][2]);
        EXPECT_EQ(d[0]->vertices[k].v, expected_a[k][3]);
        EXPECT_FLOAT_EQ(d[1]->vertices[k].z, 0.01f);
    }
    const D3DMATRIX& world = last_world()->matrix;
    // The position goes into the translation row alone; the vertices above are the same wherever
    // the card stands.
    EXPECT_EQ(world.m[3][0], 3.0f);
    EXPECT_EQ(world.m[3][1], 4.0f);
    EXPECT_EQ(world.m[3][2], 5.0f);
}

TEST_F(WorldDraw, TitleQuadCoversTheWindow)
{
    draw_title();
    // Just a texture and a draw: no matrix is set, so the quad depends on the transforms already
    // in place.
    ASSERT_EQ(device.calls.size(), 2u);
    EXPECT_EQ(device.calls[0].texture, &textures[TEXTURE_TITLE]);
    const RecordedCall& r = device.calls[1];
    ASSERT_EQ(r.b, 2u);
    Matrix projection;
    // The test projects the quad itself with a 60 degree view (1.0471667 radians) at 1.33. The
    // cover checked below holds for this projection, not for a wider one.
    matrix_perspective(projection, 1.0471667f, 1.33f, 0.1f, 250);
    float left = 0, right = 0, top = 0, bottom = 0;
    for (const SceneVertex& v : r.vertices) {
        // A perspective matrix puts the view depth in w, so dividing by z gives screen coordinates
        // where the window spans -1 to 1.
        const float ndc_x = v.x * projection.m[0][0] / v.z, ndc_y = v.y * projection.m[1][1] / v.z;
        left = std::min(left, ndc_x);
        right = std::max(right, ndc_x);
        bottom = std::min(bottom, ndc_y);
        top = std::max(top, ndc_y);
        EXPECT_EQ(v.diffuse, 0xffffffffu);
        // Upright and unmirrored: u 0 on the left, v 0 at the top.
        EXPECT_EQ(v.u, v.x > 0 ? 1.0f : 0.0f);
        EXPECT_EQ(v.v, v.y > 0 ? 0.0f : 1.0f);
    }
    // The edges must go strictly past 1 on each side, so that no strip of background shows at the
    // border.
    EXPECT_GT(right, 1);
    EXPECT_LT(left, -1);
    EXPECT_GT(top, 1);
    EXPECT_LT(bottom, -1);
    // Under 1 % of the image falls outside on each side.
    EXPECT_LT((right - 1) / (right - left), 0.01f);
    // An edge at 1.015 on both sides, for example, loses 0.015 / 2.03, about 0.7 %, and passes.
    EXPECT_LT((top - 1) / (top - bottom), 0.01f);
    // Clockwise from the eye, so it passes the cull.
    EXPECT_TRUE(clockwise_from(Vector3(r.vertices[0].x, r.vertices[0].y, r.vertices[0].z),
                               Vector3(r.vertices[1].x, r.vertices[1].y, r.vertices[1].z),
                               Vector3(r.vertices[2].x, r.vertices[2].y, r.vertices[2].z), Vector3(0, 0, 0)));
}

}  // namespace
