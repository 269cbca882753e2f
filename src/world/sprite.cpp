// Character cards and the title quad. A card is two faces a fiftieth of a unit apart: under counter-clockwise
// culling the front face shows the image's left half, the back face its right half, neither mirrored.
#include "world/sprite.h"

#include <cstdlib>

#include "game/game_context.h"
#include "world/scene.h"

namespace {
constexpr uint32_t OPAQUE_WHITE = 0xffffffff;

struct CardCorner {
    float x, y, u, v;  // x, y in tenths
};
constexpr float FACE_A_Z = -0.1f;  // tenths: the face seen from the card's local +z side
constexpr float FACE_B_Z = 0.1f;
constexpr CardCorner FACE_A[4] = {{-18, 40, 0.5f, 0}, {-18, 0, 0.5f, 1}, {18, 0, 0, 1}, {18, 40, 0, 0}};
constexpr CardCorner FACE_B[4] = {{18, 40, 1, 0}, {18, 0, 1, 1}, {-18, 0, 0.5f, 1}, {-18, 40, 0.5f, 0}};

struct TitleCorner {
    float x, y, z, u, v;  // tenths
};
// Eye space at depth 4.1, just wider than the view (+-3.148 by +-2.367 there).
constexpr TitleCorner TITLE_QUAD[4] = {
    {32, 24, 41, 1, 0}, {32, -24, 41, 1, 1}, {-32, -24, 41, 0, 1}, {-32, 24, 41, 0, 0}};

constexpr UINT QUAD_TRIANGLES = 2;

void draw_face(SceneVertex (&quad)[4], const CardCorner (&face)[4], float z)
{
    for (int k = 0; k < 4; ++k) {
        make_vertex(quad[k], face[k].x, face[k].y, z, OPAQUE_WHITE, face[k].u, face[k].v);
    }
    game.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, QUAD_TRIANGLES, quad, SCENE_VERTEX_STRIDE);
}
}  // namespace

void draw_sprite(float x, float y, float z, float rx, float ry, int8_t image)
{
    const float dx = (float)std::abs((int)(x - game.eye_x));
    const float dz = (float)std::abs((int)(z - game.eye_z));
    if (approx_distance(dx, dz) >= VIEW_RANGE) {
        return;
    }
    IDirect3DDevice8* device = game.device;
    Matrix tilt, turn, move;
    matrix_rotation_x(tilt, rx);
    matrix_rotation_y(turn, ry);
    matrix_translation(move, x, y, z);
    const Matrix world = tilt * turn * move;
    device->SetTransform(D3DTS_WORLD, world.d3d());

    // Images beyond the table bind no texture rather than reading past it.
    const int slot = image + CHARACTER_IMAGE_SLOT_OFFSET;
    const bool known = slot >= 0 && slot < TEXTURE_SLOT_COUNT;
    device->SetTexture(0, known ? game.textures[slot] : nullptr);

    SceneVertex quad[4];
    draw_face(quad, FACE_A, FACE_A_Z);
    draw_face(quad, FACE_B, FACE_B_Z);
}

void draw_title()
{
    game.device->SetTexture(0, game.textures[TEXTURE_TITLE]);
    SceneVertex quad[4];
    for (int k = 0; k < 4; ++k) {
        const TitleCorner& c = TITLE_QUAD[k];
        make_vertex(quad[k], c.x, c.y, c.z, OPAQUE_WHITE, c.u, c.v);
    }
    game.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, QUAD_TRIANGLES, quad, SCENE_VERTEX_STRIDE);
}
