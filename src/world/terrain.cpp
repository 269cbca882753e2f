// The ground-height query over the built-in grid, the shade of a terrain triangle, and the terrain pass.
// Inputs are world positions and the camera eye of the game record; every cell is recomputed each frame.
#include "world/terrain.h"

#include <cstdlib>

#include "game/game_context.h"
#include "world/scene.h"
#include "world/sprite.h"

namespace {
// A grid of TERRAIN_SIZE points has one cell fewer per side, and a cell also reads the points at
// index + 1. This is the highest index for which that neighbour is still in the table.
constexpr int LAST_CELL = TERRAIN_SIZE - 2;
// The fixed light, summed-absolute-value unit length; doubles as written.
constexpr double LIGHT_X = 0.3;
constexpr double LIGHT_Y = -0.6;
constexpr double LIGHT_Z = 0.1;
constexpr int SHADE_SCALE = 1000;  // thousandths
constexpr int SHADE_FULL = 255;
// The summed difference between two unit-length vectors is at most 2, and half of it scales this
// range, so shades run from 255 down to about 120.
constexpr int SHADE_RANGE = 135;
constexpr int ALPHA_OPAQUE = 255;
constexpr int BYTE_MASK = 0xff;

// i runs along x and j along z, but the table is stored with z first; swapping the indices would
// mirror the ground about its diagonal.
float grid_height(int i, int j)
{
    return TERRAIN_HEIGHT_SCALE * terrain_heights[j][i];
}

// Outside the grid the query has no meaning; keep the lookup inside the table whatever is asked.
int16_t clamp_cell(int16_t index)
{
    if (index < 0) {
        return 0;
    }
    return index > LAST_CELL ? (int16_t)LAST_CELL : index;
}

// |trunc(v)| of a float, as the distance and shade tests take them.
int abs_trunc(float v)
{
    return std::abs((int)v);
}

// The tint is taken from green and blue only, so tinted cells look redder. Alpha 255, shade 200
// and tint 50 give 0xFFC89696.
uint32_t pack_terrain_colour(int alpha, int shade, int tint)
{
    const uint32_t grey = (uint32_t)(shade - tint) & BYTE_MASK;
    return (((uint32_t)alpha & BYTE_MASK) << 24) | (((uint32_t)shade & BYTE_MASK) << 16) | (grey << 8) | grey;
}

// Grid point (a, b) as a vertex: model coordinates are tenths, so world positions are passed times 10.
void grid_vertex(SceneVertex& out, int a, int b, float u, float v)
{
    // The factor 10 cancels the division in make_vertex. The diffuse colour stays 0 until
    // draw_terrain_triangle has computed the shade.
    make_vertex(out, (float)((TERRAIN_CELL * a - TERRAIN_OFFSET) * 10), grid_height(a, b) * 10,
                (float)((TERRAIN_CELL * b - TERRAIN_OFFSET) * 10), 0, u, v);
}

// The corners must already hold their positions, since the normal comes from them. All three get
// the same colour, which gives each triangle one flat shade.
void draw_terrain_triangle(SceneVertex (&corners)[3], int alpha, int tint)
{
    const Vector3 n = triangle_normal(Vector3(corners[0].x, corners[0].y, corners[0].z),
                                      Vector3(corners[1].x, corners[1].y, corners[1].z),
                                      Vector3(corners[2].x, corners[2].y, corners[2].z));
    const uint32_t colour = pack_terrain_colour(alpha, terrain_shade(n.x, n.y, n.z), tint);
    for (SceneVertex& corner : corners) {
        corner.diffuse = colour;
    }
    game.device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 1, corners, SCENE_VERTEX_STRIDE);
}
}  // namespace

// Finds the cell, picks one of its two triangles and solves that triangle's plane for the height
// at (x, z). The cell is split along the same diagonal as in draw_terrain, so the two must be
// changed together. The position itself is not clamped, so just outside the grid the edge cell's
// plane is extended.
float terrain_height(float x, float z)
{
    const float gx = x + TERRAIN_OFFSET;
    const float gz = z + TERRAIN_OFFSET;
    const int16_t ix = clamp_cell((int16_t)(int)(gx / TERRAIN_CELL));
    const int16_t iz = clamp_cell((int16_t)(int)(gz / TERRAIN_CELL));
    // Whole-unit offsets from the cell's low corner, used only to choose the triangle; the height
    // itself uses the unrounded gx and gz.
    const int16_t fx = (int16_t)((int)gx - TERRAIN_CELL * ix);
    const int16_t fz = (int16_t)((int)gz - TERRAIN_CELL * iz);

    const Vector3 a((float)(TERRAIN_CELL * ix), grid_height(ix, iz), (float)(TERRAIN_CELL * iz));
    const Vector3 b((float)(TERRAIN_CELL * (ix + 1)), grid_height(ix + 1, iz + 1), (float)(TERRAIN_CELL * (iz + 1)));
    // Equal offsets take the lower triangle.
    const Vector3 c = fx < fz ? Vector3((float)(TERRAIN_CELL * ix), grid_height(ix, iz + 1), (float)(TERRAIN_CELL * (iz + 1)))
                              : Vector3((float)(TERRAIN_CELL * (ix + 1)), grid_height(ix + 1, iz), (float)(TERRAIN_CELL * iz));
    // The sign of this normal does not matter here, because the final division by n.y cancels it.
    // n.y cannot be zero, as the three corners never lie on one line seen from above.
    const Vector3 n = triangle_normal(a, b, c);
    float plane = n.x * c.x;
    plane = plane + n.y * c.y;
    plane = plane + n.z * c.z;
    // The plane is n.x * x + n.y * y + n.z * z + d = 0. On flat ground of height 2, d is -2 * n.y
    // and the result is 2.
    const float d = -plane;
    float above = gx * n.x;
    above = above + gz * n.z;
    above = above + d;
    return -above / n.y;
}

// Scales the normal so its absolute components sum to 1, then darkens by its difference from the
// light. A flat drawn triangle has the normal (0, -1, 0) after scaling: the differences are 300,
// 400 and 100 thousandths, v is 0.8, and the shade is about 255 - 54 = 201.
int terrain_shade(float nx, float ny, float nz)
{
    const float s = (float)(abs_trunc(nx) + abs_trunc(ny) + abs_trunc(nz));
    float c[3] = {nx, ny, nz};
    for (float& component : c) {
        if (component != 0) {
            const float scaled = (float)abs_trunc(component) / s;
            // abs_trunc dropped the sign, so it is put back here; the comparison with the light
            // depends on it.
            component = component < 0 ? -scaled : scaled;
        }
    }
    const int t = abs_trunc((float)(LIGHT_X - c[0]) * SHADE_SCALE) + abs_trunc((float)(LIGHT_Y - c[1]) * SHADE_SCALE) +
                  abs_trunc((float)(LIGHT_Z - c[2]) * SHADE_SCALE);
    float v = (float)t;
    if (v != 0) {
        v = v / SHADE_SCALE;
    }
    return (int)(SHADE_FULL - v / 2 * SHADE_RANGE);
}

// Falls in a straight line from 255 at FADE_START to 0 at FADE_START + FADE_LENGTH; halfway it is
// 255 - 127 = 128. Beyond the end the result is negative and pack_terrain_colour would wrap it, so
// distant cells must be dropped first.
int terrain_alpha(float d)
{
    if (d <= FADE_START) {
        return ALPHA_OPAQUE;
    }
    return ALPHA_OPAQUE - (int)((d - FADE_START) * ALPHA_OPAQUE / FADE_LENGTH);
}

// The world matrix is the identity because grid_vertex already produces world positions.
void draw_terrain()
{
    IDirect3DDevice8* device = game.device;
    Matrix world;
    matrix_translation(world, 0, 0, 0);
    device->SetTransform(D3DTS_WORLD, world.d3d());
    device->SetTexture(0, game.textures[TEXTURE_TERRAIN]);
    // Blending is needed for the fading cells and is still on when the pass returns.
    // draw_mesh_part does not turn it off either, so later drawing inherits it.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    // Moves the eye into grid coordinates, where cell centres need no offset.
    const float eye_gx = game.eye_x + TERRAIN_OFFSET;
    const float eye_gz = game.eye_z + TERRAIN_OFFSET;
    const int half_cell = TERRAIN_CELL / 2;
    for (int i = 0; i <= LAST_CELL; ++i) {
        const float dx = (float)abs_trunc(eye_gx - (TERRAIN_CELL * i + half_cell));
        for (int j = 0; j <= LAST_CELL; ++j) {
            const float dz = (float)abs_trunc(eye_gz - (TERRAIN_CELL * j + half_cell));
            const float d = approx_distance(dx, dz);
            // The estimate decides, not the true distance: offsets of 80 and 80 give 120 and the
            // cell is skipped, though it is about 113 away. Cards use the same limit and estimate.
            if (d >= VIEW_RANGE) {
                continue;
            }
            const int alpha = terrain_alpha(d);
            const bool tinted = i == BORDER_LINE_LOW || i == BORDER_LINE_HIGH || j == BORDER_LINE_LOW ||
                                j == BORDER_LINE_HIGH;
            const int tint = tinted ? BORDER_TINT : 0;

            // Both triangles are wound the same way, so on level ground both normals point down,
            // as the light direction expects. Reversing one would change its shade and its
            // culling.
            SceneVertex lower[3];
            grid_vertex(lower[0], i + 1, j + 1, 1, 1);
            grid_vertex(lower[1], i + 1, j, 1, 0);
            grid_vertex(lower[2], i, j, 0, 0);
            draw_terrain_triangle(lower, alpha, tint);

            // u follows i and v follows j, so one whole texture image covers each cell and the two
            // halves meet along the diagonal without a seam.
            SceneVertex upper[3];
            grid_vertex(upper[0], i, j, 0, 0);
            grid_vertex(upper[1], i, j + 1, 0, 1);
            grid_vertex(upper[2], i + 1, j + 1, 1, 1);
            draw_terrain_triangle(upper, alpha, tint);
        }
    }
}
