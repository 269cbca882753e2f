// Vertex building, matrix builders and product, vector helpers, angle wrap and the distance estimate.
// Every operation's result is a float before it is used again; decimal constants keep their written precision.
#include "world/scene.h"

#include <cmath>

namespace {
// For example, a corner at height 40 in model coordinates ends up 4 scene units high.
constexpr float MODEL_UNITS_PER_SCENE_UNIT = 10.0f;
// Squared lengths this close to 1 count as unit already.
constexpr double NORMALIZE_UNIT_TOLERANCE = 0.00001;
// Below this squared length a vector has no direction.
constexpr double NORMALIZE_MIN_LENGTH_SQUARED = 1e-10;

// The list is read row by row, so elements 12 to 14 become m[3][0..2], the translation. Builders
// can therefore write their matrices as they look on paper.
void set_rows(Matrix& out, const float (&rows)[16])
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] = rows[r * 4 + c];
        }
    }
}
}  // namespace

void make_vertex(SceneVertex& out, float x, float y, float z, uint32_t diffuse, float u, float v)
{
    out.x = x / MODEL_UNITS_PER_SCENE_UNIT;
    out.y = y / MODEL_UNITS_PER_SCENE_UNIT;
    out.z = z / MODEL_UNITS_PER_SCENE_UNIT;
    out.diffuse = diffuse;
    out.u = u;
    out.v = v;
}

void matrix_multiply(Matrix& out, const Matrix& a, const Matrix& b)
{
    // Formed aside, so out may alias either operand.
    Matrix result;
    // Each partial sum is stored in a float before the next product is added. Folding the four
    // products into one expression could change the rounding and so the low bits of the result.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a.m[i][0] * b.m[0][j];
            sum = sum + a.m[i][1] * b.m[1][j];
            sum = sum + a.m[i][2] * b.m[2][j];
            sum = sum + a.m[i][3] * b.m[3][j];
            result.m[i][j] = sum;
        }
    }
    out = result;
}

// With row vectors the leftmost factor acts first: tilt * turn * move tilts, then turns, then
// moves. Swapping factors changes the picture.
Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix out;
    matrix_multiply(out, a, b);
    return out;
}

void matrix_translation(Matrix& out, float x, float y, float z)
{
    set_rows(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}

// A positive angle turns +y towards +z; a quarter turn takes (0, 1, 0) to about (0, 0, 1).
void matrix_rotation_x(Matrix& out, float angle)
{
    const float s = sinf(angle);
    const float c = cosf(angle);
    set_rows(out, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

// A positive angle turns +z towards +x, and +x towards -z.
void matrix_rotation_y(Matrix& out, float angle)
{
    const float s = sinf(angle);
    const float c = cosf(angle);
    set_rows(out, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

// A positive angle turns +x towards +y.
void matrix_rotation_z(Matrix& out, float angle)
{
    const float s = sinf(angle);
    const float c = cosf(angle);
    set_rows(out, {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

namespace {
float dot(const Vector3& a, const Vector3& b)
{
    float sum = a.x * b.x;
    sum = sum + a.y * b.y;
    sum = sum + a.z * b.z;
    return sum;
}
}  // namespace

// Builds three perpendicular axes from the viewing direction. The eye must differ from the target
// and up must not be parallel to the view, or vec3_normalize returns a zero axis and the matrix
// collapses.
void matrix_look_at(Matrix& out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    Vector3 zaxis;
    vec3_normalize(zaxis, Vector3(target.x - eye.x, target.y - eye.y, target.z - eye.z));
    Vector3 xaxis;
    vec3_cross(xaxis, up, zaxis);
    // up need be neither unit length nor perpendicular to the view, so this cross product has to
    // be normalised. The next one needs no such step, as its inputs are already perpendicular unit
    // vectors.
    vec3_normalize(xaxis, xaxis);
    Vector3 yaxis;
    vec3_cross(yaxis, zaxis, xaxis);
    // The axes go into columns because a row vector times the matrix takes a dot product with each
    // column. The last row moves the eye to the origin.
    set_rows(out, {xaxis.x, yaxis.x, zaxis.x, 0,  //
                   xaxis.y, yaxis.y, zaxis.y, 0,  //
                   xaxis.z, yaxis.z, zaxis.z, 0,  //
                   -dot(xaxis, eye), -dot(yaxis, eye), -dot(zaxis, eye), 1});
}

// Depth maps near_plane to 0 and far_plane to 1 after division by w, which is the eye-space z.
// With planes 1 and 101, q is 1.01, and z = 101 gives (102.01 - 1.01) / 101 = 1. The planes must
// differ, and fovy and aspect must not be zero.
void matrix_perspective(Matrix& out, float fovy, float aspect, float near_plane, float far_plane)
{
    const float h = (float)(fovy * 0.5);
    const float yscale = cosf(h) / sinf(h);
    const float xscale = yscale / aspect;
    const float q = far_plane / (far_plane - near_plane);
    set_rows(out, {xscale, 0, 0, 0, 0, yscale, 0, 0, 0, 0, q, 1, 0, 0, -q * near_plane, 0});
}

// (3, 0, 4) has squared length 25, so it is scaled by 0.2 to (0.6, 0, 0.8). Vectors too short to
// have a direction become zero instead of being divided by almost nothing, so callers must expect
// a zero result.
void vec3_normalize(Vector3& out, const Vector3& in)
{
    float length_squared = in.x * in.x;
    length_squared = length_squared + in.y * in.y;
    length_squared = length_squared + in.z * in.z;
    const float off_unit = length_squared - 1;
    if (off_unit >= -NORMALIZE_UNIT_TOLERANCE && off_unit <= NORMALIZE_UNIT_TOLERANCE) {
        out = in;
    } else if (length_squared > NORMALIZE_MIN_LENGTH_SQUARED) {
        const float scale = 1 / sqrtf(length_squared);
        out = Vector3(in.x * scale, in.y * scale, in.z * scale);
    } else {
        out = Vector3(0, 0, 0);
    }
}

void vec3_cross(Vector3& out, const Vector3& a, const Vector3& b)
{
    // Built completely before out is written, so out may be either operand.
    const Vector3 result(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    out = result;
}

// 7 becomes about 0.717 and -1 becomes 5.283. The range is tested again after each step, which
// also catches a tiny negative angle whose sum rounds up to the full turn.
void wrap_angle(float& angle)
{
    for (;;) {
        float next;
        if (angle >= FULL_TURN) {
            next = (float)(angle - FULL_TURN);
        } else if (angle < 0) {
            next = (float)(angle + FULL_TURN);
        } else {
            return;
        }
        // Near 1e9, neighbouring floats are 64 apart, so subtracting 6.283 gives the same number
        // back.
        if (next == angle) {
            // So large that a step no longer changes it: finish in one go instead of spinning for ever.
            double wrapped = std::fmod((double)angle, FULL_TURN);
            // fmod keeps the sign of the angle, so a negative remainder needs one more turn.
            if (wrapped < 0) {
                wrapped += FULL_TURN;
            }
            angle = (float)wrapped;
            // Rounding to float can lift a remainder just below the full turn up to it, which
            // would break the half-open range.
            if (angle >= FULL_TURN) {
                angle = 0;
            }
            return;
        }
        angle = next;
    }
}

// Avoids a square root at the price of overestimating: 30 and 40 give 55, not 50. The result is
// never below the true distance and at most about 12 percent above it.
float approx_distance(float a, float b)
{
    if (a < b) {
        return a / 2 + b;
    }
    return b / 2 + a;
}

// Swapping two corners flips the normal, so winding matters to callers that use its sign. Its
// length is twice the triangle's area, and corners on one line give zero.
Vector3 triangle_normal(Vector3 p0, Vector3 p1, Vector3 p2)
{
    const Vector3 e(p1.x - p2.x, p1.y - p2.y, p1.z - p2.z);
    const Vector3 f(p0.x - p1.x, p0.y - p1.y, p0.z - p1.z);
    return Vector3(e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x);
}
