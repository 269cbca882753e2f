// Vertex, matrix and vector helpers against worked values: vertex scaling, the distance estimate, the angle wrap,
// the triangle normal's sign, the look-at identity, the projection's elements, aliasing products, normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "world/scene.h"

namespace {

// Checks the scene helpers one at a time, without a device or shared state, so the tests can run
// in any order. Results that must match to the last bit use exact comparison, while those that
// pass through trigonometry or square roots mostly get a small tolerance. Matrices follow the
// row-vector convention: a point multiplies from the left and translation is in row 3. The angle
// and multiplication tests also pin down the order of rounding, so a mathematically equal rewrite
// of a helper can still fail here.
TEST(SceneVertex, MakeVertexDividesPositionByTenAndPassesTheRest)
{
    SceneVertex v;
    make_vertex(v, -18, 40, -0.1f, 0x80112233u, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(v.x, -1.8f);
    EXPECT_FLOAT_EQ(v.y, 4.0f);
    EXPECT_FLOAT_EQ(v.z, -0.01f);
    EXPECT_EQ(v.diffuse, 0x80112233u);
    EXPECT_EQ(v.u, 0.5f);
    EXPECT_EQ(v.v, 0.25f);
    EXPECT_EQ(SCENE_VERTEX_FVF, 0x142u);
}

TEST(SceneHelpers, ApproxDistanceHalvesTheSmaller)
{
    struct Case {
        float a, b, expected;
    };
    // The larger value plus half the smaller: 3 and 4 give 4 + 1.5 = 5.5, where the true distance
    // is 5. The swapped pair checks symmetry, and exact comparison works because these sums are
    // representable in float.
    const Case cases[] = {{3, 4, 5.5f}, {4, 3, 5.5f}, {10, 10, 15}, {0, 0, 0}, {119, 0, 119}, {80, 80, 120}};
    for (const Case& c : cases) {
        EXPECT_EQ(approx_distance(c.a, c.b), c.expected) << c.a << ", " << c.b;
    }
}

TEST(SceneHelpers, WrapAngleStepsByTheSystemsFullTurn)
{
    // The period is the double 6.283, each step rounded to float.
    struct Case {
        float angle, expected;
    };
    // Expected values repeat the rounding after each step: -13 goes to -6.717, -0.434 and then
    // 5.849. Adding three turns at once could round differently and fail the exact comparison.
    const Case cases[] = {
        {-1, (float)(-1 + 6.283)},
        {7, (float)(7 - 6.283)},
        {0, 0},
        {-13, (float)((float)((float)(-13 + 6.283) + 6.283) + 6.283)},
        {6.283f, 6.283f},  // the float lies just below the double: already in range
        {3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        float a = c.angle;
        wrap_angle(a);
        EXPECT_EQ(a, c.expected) << c.angle;
        EXPECT_GE(a, 0.0f);
        // The limit is a double on purpose, as 6.283f is a valid result and would not be below
        // itself.
        EXPECT_LT(a, 6.283);
    }
    float minus_thirteen = -13;
    wrap_angle(minus_thirteen);
    EXPECT_NEAR(minus_thirteen, 5.849f, 1e-5f);
}

TEST(SceneHelpers, WrapAngleEndsForHugeAngles)
{
    // Neighbouring floats near 3e9 are 256 apart, so subtracting 6.283 rounds back to the same
    // number. A loop that merely subtracts would not end.
    float a = 3e9f;
    wrap_angle(a);
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 6.283);
}

TEST(SceneHelpers, TriangleNormalOfALevelTerrainTrianglePointsDown)
{
    // The edges from the first corner are (0, 0, -10) and (-10, 0, -10), whose cross product is
    // (0, 100, 0); the helper's normal has the opposite sign. Its length is twice the triangle's
    // area of 50, so it is not normalised.
    const Vector3 n = triangle_normal(Vector3(10, 0, 10), Vector3(10, 0, 0), Vector3(0, 0, 0));
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, -100.0f);
    EXPECT_EQ(n.z, 0.0f);
}

void expect_matrix_eq(const Matrix& m, const float (&expected)[16], float tolerance)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // expected is laid out row by row. A tolerance of 0 demands equality, though it still
            // accepts -0 for 0.
            EXPECT_NEAR(m.m[r][c], expected[r * 4 + c], tolerance) << "m[" << r << "][" << c << "]";
        }
    }
}

constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(SceneMatrix, LookAtFromOriginAlongZIsExactlyTheIdentity)
{
    Matrix m;
    matrix_look_at(m, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));
    expect_matrix_eq(m, IDENTITY, 0);
}

TEST(SceneMatrix, LookAtPutsTheTargetOnThePositiveZAxis)
{
    Matrix m;
    const Vector3 eye(5, 7, -3), target(-2, 1, 9);
    matrix_look_at(m, eye, target, Vector3(0, 1, 0));
    // One component of p as a row vector through m, with the translation from row 3.
    auto apply = [&](const Vector3& p, int c) {
        return p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    };
    EXPECT_NEAR(apply(eye, 0), 0, 1e-5);
    EXPECT_NEAR(apply(eye, 2), 0, 1e-5);
    EXPECT_NEAR(apply(target, 0), 0, 1e-4);
    EXPECT_NEAR(apply(target, 1), 0, 1e-4);
    // A view matrix keeps lengths, so the target's depth equals its distance from the eye: the
    // offset (-7, -6, 12) gives the square root of 229, about 15.13.
    const double distance = std::sqrt(7.0 * 7 + 6 * 6 + 12 * 12);
    EXPECT_NEAR(apply(target, 2), distance, 1e-4);
}

TEST(SceneMatrix, PerspectiveOfTheGame)
{
    Matrix m;
    // The cotangent of half the angle gives 1.73211, and dividing by 1.33 gives 1.30234. Depth
    // uses 250 / 249.9 = 1.0004, and -0.1 times that for the offset. The 1 in m[2][3] copies view
    // depth into w.
    matrix_perspective(m, 1.0471667f, 1.33f, 0.1f, 250);
    EXPECT_NEAR(m.m[1][1], 1.73211f, 1e-5);
    EXPECT_NEAR(m.m[0][0], 1.30234f, 1e-5);
    EXPECT_NEAR(m.m[2][2], 1.00040f, 1e-5);
    EXPECT_NEAR(m.m[3][2], -0.100040f, 1e-6);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_EQ(m.m[3][3], 0.0f);
    EXPECT_EQ(m.m[0][1], 0.0f);
    EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST(SceneMatrix, RotationYCarriesForwardToTheHeadingDirection)
{
    // Heading 0 looks along +z and a growing heading turns towards +x.
    const float headings[] = {0, 0.5f, 1.57075f, 3.1415f, -2};
    for (float h : headings) {
        Matrix m;
        matrix_rotation_y(m, h);
        // (0, 0, 1) * M is row 2.
        EXPECT_EQ(m.m[2][0], sinf(h));
        EXPECT_EQ(m.m[2][1], 0.0f);
        EXPECT_EQ(m.m[2][2], cosf(h));
    }
}

TEST(SceneMatrix, RotationXQuarterTurnLaysACardFlat)
{
    Matrix m;
    matrix_rotation_x(m, 1.5707963f);
    // (x, y, z) -> (x, -z, y): (1, 2, 3) -> (1, -3, 2).
    const float p[3] = {1, 2, 3};
    float out[3];
    for (int c = 0; c < 3; ++c) {
        out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
    }
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], -3, 1e-6);
    EXPECT_NEAR(out[2], 2, 1e-6);
}

TEST(SceneMatrix, MultiplyIntoAnOperandMatchesASeparateResult)
{
    Matrix a, b;
    for (int i = 0; i < 16; ++i) {
        // The two matrices are unsymmetrical and differ, so swapped operands or transposed indices
        // change the result.
        a.m[i / 4][i % 4] = (float)(i * 0.37 - 2);
        b.m[i / 4][i % 4] = (float)(3 - i * 0.21);
    }
    Matrix separate;
    matrix_multiply(separate, a, b);
    // Reference: the row-by-column sum, in order, in float.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Float addition is not associative, so the sum is built in this fixed order to allow
            // an exact comparison.
            float s = a.m[i][0] * b.m[0][j];
            s += a.m[i][1] * b.m[1][j];
            s += a.m[i][2] * b.m[2][j];
            s += a.m[i][3] * b.m[3][j];
            EXPECT_EQ(separate.m[i][j], s);
        }
    }
    // Writing straight into an operand would overwrite elements that later sums still need. The
    // three cases alias the left, the right and both operands.
    Matrix into_a = a, into_b = b, both = a;
    matrix_multiply(into_a, into_a, b);
    matrix_multiply(into_b, a, into_b);
    Matrix square;
    matrix_multiply(square, a, a);
    matrix_multiply(both, both, both);
    EXPECT_EQ(std::memcmp(&into_a, &separate, sizeof(Matrix)), 0);
    EXPECT_EQ(std::memcmp(&into_b, &separate, sizeof(Matrix)), 0);
    EXPECT_EQ(std::memcmp(&both, &square, sizeof(Matrix)), 0);
    const Matrix product = a * b;
    EXPECT_EQ(std::memcmp(&product, &separate, sizeof(Matrix)), 0);
}

TEST(SceneVector, NormalizeTable)
{
    struct Case {
        Vector3 in, expected;
    };
    // About 1.0000025, which is further from 1 than the 1e-6 allowed below, so normalising it by
    // mistake would be noticed.
    const float near_unit = std::sqrt(1.000005f);
    const Case cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {Vector3(0, 2, 0), Vector3(0, 1, 0)},
        {Vector3(near_unit, 0, 0), Vector3(near_unit, 0, 0)},  // within the tolerance: unchanged
        {Vector3(3, 0, 4), Vector3(0.6f, 0, 0.8f)},
        {Vector3(1e-6f, 0, 0), Vector3(0, 0, 0)},  // squared length below 1e-10
    };
    for (const Case& c : cases) {
        Vector3 out;
        vec3_normalize(out, c.in);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6);
    }
    Vector3 in_place(0, 0, 5);
    vec3_normalize(in_place, in_place);
    EXPECT_EQ(in_place.z, 1.0f);
    Vector3 cross;
    vec3_cross(cross, Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_EQ(cross.z, 1.0f);
}

}  // namespace
