// Drawing a part of the built-in mesh, one triangle per draw call, and the sky that follows the eye.
// Reads the mesh tables, the device and texture table of the game record; sets only world, texture and blending.
#include "world/mesh.h"

#include "game/game_context.h"
#include "world/scene.h"

namespace {
constexpr int ALPHA_MASK = 0xff;
constexpr int ALPHA_OPAQUE = 255;
constexpr uint32_t WHITE_RGB = 0x00ffffff;
constexpr int8_t SKY_PART = 0;
}  // namespace

void draw_mesh_part(float x, float y, float z, float rx, float ry, float rz, int8_t part, float sx, float sy, float sz,
                    int alpha)
{
    IDirect3DDevice8* device = game.device;
    Matrix rot_x, rot_y, rot_z, move;
    matrix_rotation_x(rot_x, rx);
    matrix_rotation_y(rot_y, ry);
    matrix_rotation_z(rot_z, rz);
    matrix_translation(move, x, y, z);
    const Matrix world = rot_x * rot_y * rot_z * move;
    device->SetTransform(D3DTS_WORLD, world.d3d());

    const int alpha_byte = alpha & ALPHA_MASK;
    if (alpha_byte != ALPHA_OPAQUE) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    const uint32_t colour = ((uint32_t)alpha_byte << 24) | WHITE_RGB;

    // A part outside the table draws nothing rather than reading past it.
    if (part < 0 || part >= MESH_PART_COUNT) {
        return;
    }
    int vertex_base = 0;
    int first_triangle = 0;
    for (int p = 0; p < part; ++p) {
        vertex_base += mesh_parts[p].vertex_count;
        first_triangle += mesh_parts[p].triangle_count;
    }
    const int end_triangle = first_triangle + mesh_parts[part].triangle_count;
    for (int t = first_triangle; t < end_triangle; ++t) {
        SceneVertex corners[3];
        for (int k = 0; k < 3; ++k) {
            const int v = vertex_base + mesh_triangles[t][k];
            const double* p = mesh_vertices[v];
            make_vertex(corners[k], (float)(p[0] * sx), (float)(p[1] * sy), (float)(p[2] * sz), colour,
                        (float)mesh_uvs[v][0], (float)mesh_uvs[v][1]);
        }
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, corners, SCENE_VERTEX_STRIDE);
    }
}

void draw_sky()
{
    game.device->SetTexture(0, game.textures[TEXTURE_SKY]);
    draw_mesh_part(game.eye_x, game.eye_y, game.eye_z, 0, 0, 0, SKY_PART, SKY_SCALE, SKY_SCALE, SKY_SCALE,
                   ALPHA_OPAQUE);
}
