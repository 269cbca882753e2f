// The one vertex format, the matrix and vector types and their builders, and the small numeric helpers shared
// by movement and drawing. All single precision, rounded to float after every operation, rows are row vectors.
#pragma once

#include <cstdint>

#include "d3d8/types.h"

// Angles: 3.1415 is the half turn. These decimal constants are doubles on purpose: an operation between a float
// and one of them is done in double and rounded back to float, as the game always did.
constexpr double DEGREE = 0.01745277777777778;  // 3.1415 / 180
constexpr double HALF_TURN = 3.1415;
constexpr double FULL_TURN = 6.283;
constexpr float QUARTER_TURN = 1.57075f;

// Flexible vertex format of SceneVertex: D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1.
constexpr DWORD SCENE_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Every drawn vertex; handed to the device unchanged (24 bytes).
struct SceneVertex {
    float x, y, z;
    uint32_t diffuse;  // D3DCOLOR: alpha 24-31, red 16-23, green 8-15, blue 0-7
    float u, v;
};
static_assert(sizeof(SceneVertex) == 24, "SceneVertex is the device's 24-byte stride");
constexpr UINT SCENE_VERTEX_STRIDE = sizeof(SceneVertex);

// Model coordinates come in tenths of a scene unit.
void make_vertex(SceneVertex& out, float x, float y, float z, uint32_t diffuse, float u, float v);

struct Vector3 {
    float x = 0, y = 0, z = 0;
    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

// 4 x 4, row-major, row vectors (p' = p * M), translation in m[3][0..2]. Undefined until a builder writes it.
struct Matrix {
    float m[4][4];
    // The layout SetTransform takes.
    const D3DMATRIX* d3d() const { return reinterpret_cast<const D3DMATRIX*>(m); }
};
static_assert(sizeof(Matrix) == sizeof(D3DMATRIX), "Matrix is passed to SetTransform as it stands");

// out = a * b (a applied first); out may be a, b or both.
void matrix_multiply(Matrix& out, const Matrix& a, const Matrix& b);
Matrix operator*(const Matrix& a, const Matrix& b);

void matrix_translation(Matrix& out, float x, float y, float z);
void matrix_rotation_x(Matrix& out, float angle);
void matrix_rotation_y(Matrix& out, float angle);
void matrix_rotation_z(Matrix& out, float angle);
// Left-handed view looking from eye to target.
void matrix_look_at(Matrix& out, const Vector3& eye, const Vector3& target, const Vector3& up);
// Left-handed perspective projection; fovy in radians.
void matrix_perspective(Matrix& out, float fovy, float aspect, float near_plane, float far_plane);

// out may be in. A vector within 0.00001 of unit squared length comes back unchanged.
void vec3_normalize(Vector3& out, const Vector3& in);
void vec3_cross(Vector3& out, const Vector3& a, const Vector3& b);

// Brings a finite angle into [0, 6.283) by whole steps of 6.283.
void wrap_angle(float& angle);
// max + min / 2, for a and b at least 0.
float approx_distance(float a, float b);
// (p1 - p2) x (p0 - p1), not normalised.
Vector3 triangle_normal(Vector3 p0, Vector3 p1, Vector3 p2);
