// The built-in mesh (a list of parts; part 0 is the sky prism) and the routine that draws one part scaled,
// rotated, placed and faded; plus the sky step of the frame, which centres part 0 on the camera eye.
#pragma once

#include <cstdint>

struct MeshPart {
    int16_t vertex_count;
    int16_t triangle_count;
};

constexpr int MESH_PART_COUNT = 2;
constexpr int MESH_VERTEX_COUNT = 34;
constexpr int MESH_TRIANGLE_COUNT = 32;

extern const MeshPart mesh_parts[MESH_PART_COUNT];
extern const double mesh_vertices[MESH_VERTEX_COUNT][3];
extern const double mesh_uvs[MESH_VERTEX_COUNT][2];
extern const int16_t mesh_triangles[MESH_TRIANGLE_COUNT][3];

// Draws part `part` with the texture bound by the caller: scaled by (sx, sy, sz) on the vertices, rotated about
// x, then y, then z, moved to (x, y, z); white with the low 8 bits of alpha (below 255 switches blending on).
void draw_mesh_part(float x, float y, float z, float rx, float ry, float rz, int8_t part, float sx, float sy, float sz,
                    int alpha);

constexpr float SKY_SCALE = 30;
// Binds the sky texture and draws part 0 around the eye, opaque.
void draw_sky();
