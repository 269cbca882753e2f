// The built-in height table against its published figures, the height query and the shade at worked values,
// the fade by distance, and the terrain pass seen through a recording device: cull count, alpha, tint, shade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "game/game_context.h"
#include "recording_device.h"
#include "world/terrain.h"

namespace {

// Checks the height table first, then the functions that read heights and shades, and finally the
// triangles that draw_terrain emits. The table is indexed by row, which runs along z, and then by
// column, along x; grid index k lies at world coordinate 10 * k - 300, and heights are twice the
// stored value. The drawing tests share a fixture that runs the pass through the global game
// context and pairs the logged triangles into cells. Their expectations build on the table and
// shade functions, so a failure in the earlier tests should be looked at first.
int value_at(int row, int column)
{
    return (int)terrain_heights[row][column];
}

TEST(TerrainTable, ValueCountsMatchThePublishedFigures)
{
    int counts[7] = {};
    for (int j = 0; j < TERRAIN_SIZE; ++j) {
        for (int i = 0; i < TERRAIN_SIZE; ++i) {
            const float h = terrain_heights[j][i];
            // A fractional height would not survive the trip through int. These assertions stop
            // the test before a bad value can index outside counts.
            ASSERT_EQ(h, (float)(int)h) << "whole numbers only";
            ASSERT_GE(h, 0);
            ASSERT_LE(h, 6);
            ++counts[(int)h];
        }
    }
    // The counts add up to 3600, the 60 by 60 points of the table, so one altered height shifts
    // two of them.
    const int expected[7] = {3087, 274, 116, 74, 29, 12, 8};
    for (int v = 0; v < 7; ++v) {
        EXPECT_EQ(counts[v], expected[v]) << "value " << v;
    }
}

TEST(TerrainTable, ZeroRowsAndColumns)
{
    auto row_zero = [](int j) {
        for (int i = 0; i < TERRAIN_SIZE; ++i) {
            if (value_at(j, i) != 0) return false;
        }
        return true;
    };
    auto column_zero = [](int i) {
        for (int j = 0; j < TERRAIN_SIZE; ++j) {
            if (value_at(j, i) != 0) return false;
        }
        return true;
    };
    const std::vector<int> zero_rows = {0, 1, 8, 9, 10, 50, 57, 58, 59};
    const std::vector<int> zero_columns = {0, 1, 7, 8, 9, 10, 11, 12, 49, 57, 58, 59};
    std::vector<int> rows, columns;
    // One index serves both directions because the table is square. Scanning upwards yields the
    // lists in the ascending order that the expected vectors use.
    for (int k = 0; k < TERRAIN_SIZE; ++k) {
        if (row_zero(k)) rows.push_back(k);
        if (column_zero(k)) columns.push_back(k);
    }
    EXPECT_EQ(rows, zero_rows);
    EXPECT_EQ(columns, zero_columns);
}

TEST(TerrainTable, HighestPointsHillocksAndReachableValues)
{
    std::vector<std::pair<int, int>> highest;
    int non_zero = 0, reachable = 0;
    for (int j = 0; j < TERRAIN_SIZE; ++j) {
        for (int i = 0; i < TERRAIN_SIZE; ++i) {
            if (value_at(j, i) == 6) highest.emplace_back(j, i);
            if (value_at(j, i) != 0) {
                ++non_zero;
                // Adds 1 for a raised point whose indices both lie in 12 to 49, that is at world
                // coordinates -180 to 190. Of the 513 raised points 63 fall outside.
                reachable += j >= 12 && j <= 49 && i >= 12 && i <= 49;
            }
        }
    }
    // Pairs are (row, column) in scan order, so {18, 31} is the peak at x = 10, z = -120.
    const std::vector<std::pair<int, int>> expected = {{18, 31}, {19, 32}, {33, 38}, {33, 39},
                                                       {34, 54}, {44, 30}, {44, 31}, {45, 30}};
    EXPECT_EQ(highest, expected);
    EXPECT_EQ(non_zero, 513);
    EXPECT_EQ(reachable, 450);
    EXPECT_EQ(value_at(30, 30), 0);

    // Hillocks: groups of raised points touching along edges or corners.
    std::vector<int> label(TERRAIN_SIZE * TERRAIN_SIZE, -1);
    std::vector<int> sizes;
    // Flood fill: an unlabelled raised point starts a new group, and the stack spreads its number
    // to raised neighbours.
    for (int start = 0; start < TERRAIN_SIZE * TERRAIN_SIZE; ++start) {
        if (label[start] >= 0 || value_at(start / TERRAIN_SIZE, start % TERRAIN_SIZE) == 0) continue;
        const int id = (int)sizes.size();
        sizes.push_back(0);
        std::vector<int> stack = {start};
        label[start] = id;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            // Points are labelled when pushed, so each enters the stack once and is counted once
            // when popped.
            ++sizes[id];
            for (int dj = -1; dj <= 1; ++dj) {
                for (int di = -1; di <= 1; ++di) {
                    // Splits the flat index back into row and column: 1111 is row 18, column 31.
                    const int j = p / TERRAIN_SIZE + dj, i = p % TERRAIN_SIZE + di;
                    // Needed before forming q, since column -1 would otherwise turn into the last
                    // column of the row above.
                    if (j < 0 || i < 0 || j >= TERRAIN_SIZE || i >= TERRAIN_SIZE) continue;
                    const int q = j * TERRAIN_SIZE + i;
                    if (label[q] < 0 && value_at(j, i) != 0) {
                        label[q] = id;
                        stack.push_back(q);
                    }
                }
            }
        }
    }
    EXPECT_EQ(sizes.size(), 48u);
    EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), 1);
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 86);
}

TEST(TerrainHeight, WorkedValues)
{
    struct Case {
        float x, z, expected, tolerance;
    };
    // At (10, -120) the indices are 310 / 10 = 31 and 180 / 10 = 18, and the value 6 gives 12. At
    // (13, -117) the point lies on the diagonal between (31, 18) and (32, 19), both of value 6, so
    // the height stays 12.
    const Case cases[] = {
        {0, 0, 0, 0},
        {10, -120, 12, 0},          // grid point (31, 18), value 6
        {180, 180, 2, 0},           // grid point (48, 48), value 1
        {-180, -180, 0, 0},
        {12.2f, -116.8f, 11.8f, 1e-4f},   // upper triangle of cell (31, 18)
        {12.2f, -117.2f, 12.12f, 1e-4f},  // equal offsets: the lower triangle, above every corner
        {13, -117, 12, 1e-5f},            // on the diagonal
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(terrain_height(c.x, c.z), c.expected, c.tolerance) << c.x << ", " << c.z;
    }
}

TEST(TerrainHeight, GridPointsGiveTwiceTheirValue)
{
    for (int j = 12; j <= 48; ++j) {
        for (int i = 12; i <= 48; ++i) {
            const float x = (float)(10 * i - 300), z = (float)(10 * j - 300);
            // Exact comparison is possible because grid coordinates and doubled whole numbers are
            // representable in float.
            ASSERT_EQ(terrain_height(x, z), 2.0f * value_at(j, i)) << i << ", " << j;
        }
    }
}

TEST(TerrainShade, WorkedNormals)
{
    struct Case {
        float nx, ny, nz;
        int expected;
    };
    // The normals are passed unnormalised: a rise of 2 over a 10-unit cell gives 10 * 2 = 20 in x
    // against -100 in y. The falling slopes listed here get the same shade as level ground.
    const Case cases[] = {
        {0, -100, 0, 201},   // level
        {20, -100, 0, 223},  // rising by 2 along +x
        {-20, -100, 0, 201}, // falling along +x
        {0, -100, 20, 214},  // rising along +z
        {0, -100, -20, 201}, // falling along +z
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_shade(c.nx, c.ny, c.nz), c.expected) << c.nx << ", " << c.ny << ", " << c.nz;
    }
}

TEST(TerrainShade, AlphaByDistance)
{
    struct Case {
        float d;
        int alpha;
    };
    // The values fit 255 minus the whole part of (d - 84) * 255 / 36. At 100 that is 113.33, cut
    // to 113, leaving 142; up to 84 the ground is opaque.
    const Case cases[] = {{0, 255},  {84, 255},  {84.5f, 252}, {85, 248}, {90, 213},
                          {100, 142}, {110, 71}, {119, 8},     {119.5f, 4}, {107.5f, 89}, {117.5f, 18}};
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_alpha(c.d), c.alpha) << c.d;
    }
}

// The terrain pass drawn into a recording device from a given eye.
class TerrainPass : public ::testing::Test {
protected:
    // Packed colours of a cell's two triangles, alpha in the top byte, each taken from the
    // triangle's first vertex.
    struct Cell {
        uint32_t lower_colour, upper_colour;
    };
    RecordingDevice device;
    // Keyed by {i, j}, column first, the reverse of the table's index order.
    std::map<std::pair<int, int>, Cell> cells;

    void draw_from(float eye_x, float eye_z)
    {
        // Starts from a default context so that nothing set by an earlier test influences the
        // pass.
        game = GameContext{};
        game.device = &device;
        game.eye_x = eye_x;
        game.eye_z = eye_z;
        draw_terrain();
        // The device belongs to the fixture, so the global pointer is dropped before the fixture
        // goes away. Doing it ahead of the assertions matters, as a failing one returns from here
        // early.
        game.device = nullptr;
        const RecordedCall* lower = nullptr;
        for (const RecordedCall& r : device.calls) {
            if (r.call != Call::DrawPrimitiveUP) continue;
            ASSERT_EQ(r.a, (DWORD)D3DPT_TRIANGLEFAN);
            ASSERT_EQ(r.b, 1u);
            ASSERT_EQ(r.c, 24u);
            // Draws are taken in pairs, lower triangle first. Holding a pointer into calls is fine
            // because nothing is recorded during this loop.
            if (!lower) {
                lower = &r;
                continue;
            }
            // Lower triangle's third corner and upper's first are grid point (i, j).
            const SceneVertex& corner = r.vertices[0];
            EXPECT_EQ(corner.x, lower->vertices[2].x);
            EXPECT_EQ(corner.z, lower->vertices[2].z);
            // Inverts the grid spacing: a corner at x = -10 gives 290 / 10 = 29.
            const int i = ((int)corner.x + 300) / 10, j = ((int)corner.z + 300) / 10;
            cells[{i, j}] = Cell{lower->vertices[0].diffuse, r.vertices[0].diffuse};
            lower = nullptr;
        }
    }
    static int alpha_of(uint32_t c) { return (int)(c >> 24); }
};

TEST_F(TerrainPass, EyeAtTheOriginDraws384CellsWithTheirFade)
{
    draw_from(0, 0);
    ASSERT_GE(device.calls.size(), 3u);
    EXPECT_EQ(device.calls[0].call, Call::SetTransform);
    EXPECT_EQ(device.calls[0].a, (DWORD)D3DTS_WORLD);
    EXPECT_EQ(std::memcmp(&device.calls[0].matrix, IDENTITY_MATRIX, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(device.calls[1].call, Call::SetTexture);
    EXPECT_EQ(device.calls[2].call, Call::SetRenderState);
    EXPECT_EQ(device.calls[2].a, (DWORD)D3DRS_ALPHABLENDENABLE);
    EXPECT_EQ(device.calls[2].b, (DWORD)TRUE);

    EXPECT_EQ(cells.size(), 384u);
    EXPECT_EQ(device.count(Call::DrawPrimitiveUP), 768u);
    // Grid point 30 is at coordinate 0, so these are the four cells that meet under the eye.
    for (int i = 29; i <= 30; ++i) {
        for (int j = 29; j <= 30; ++j) {
            // Checked before the lookup because operator[] would insert an empty cell for a
            // missing key.
            ASSERT_TRUE(cells.count({i, j}));
            EXPECT_EQ(alpha_of(cells[{i, j}].lower_colour), 255);
        }
    }
    struct Expect {
        int i, j, alpha;  // alpha 0: not drawn
    };
    // The alphas match the distance estimate to the cell centre. Cell (19, 30) is centred at
    // (-105, 5), giving 105 + 2.5 = 107.5 and alpha 89; cell (17, 30) comes to 127.5 and is left
    // out.
    const Expect expected[] = {{19, 30, 89}, {18, 30, 18}, {41, 30, 18}, {17, 30, 0}, {42, 30, 0}};
    for (const Expect& e : expected) {
        if (e.alpha == 0) {
            EXPECT_FALSE(cells.count({e.i, e.j})) << e.i << ", " << e.j;
        } else {
            ASSERT_TRUE(cells.count({e.i, e.j})) << e.i << ", " << e.j;
            EXPECT_EQ(alpha_of(cells[{e.i, e.j}].lower_colour), e.alpha);
            EXPECT_EQ(alpha_of(cells[{e.i, e.j}].upper_colour), e.alpha);
        }
    }
    // Cell (29, 29) is level: shade 201 on both triangles, untinted.
    EXPECT_EQ((cells[{29, 29}].lower_colour & 0xffffff), 0xc9c9c9u);
    EXPECT_EQ((cells[{29, 29}].upper_colour & 0xffffff), 0xc9c9c9u);
}

TEST_F(TerrainPass, BorderLinesAreTintedOnceWholeLinesAcross)
{
    // This corner of the square brings lines along both axes into view, including the cell where
    // two of them cross.
    draw_from(-180, 180);
    int tinted = 0;
    for (const auto& [cell, colours] : cells) {
        const auto [i, j] = cell;
        const bool on_line = i == 11 || i == 48 || j == 11 || j == 48;
        for (uint32_t c : {colours.lower_colour, colours.upper_colour}) {
            const int red = (int)((c >> 16) & 0xff), green = (int)((c >> 8) & 0xff), blue = (int)(c & 0xff);
            EXPECT_EQ(green, blue);
            EXPECT_EQ(red - green, on_line ? 50 : 0) << i << ", " << j;
        }
        tinted += on_line;
    }
    // Makes sure the loop met border cells, since it would also pass if none had been drawn.
    EXPECT_GT(tinted, 20);
    ASSERT_TRUE(cells.count({11, 48}));  // on two lines, tinted by 50 only
    // 0xc9 is 201, the level shade, and 0x97 is 151: red is kept while green and blue lose 50. A
    // second tint would leave 101.
    EXPECT_EQ((cells[{11, 48}].lower_colour & 0xffffff), 0xc99797u);
}

TEST_F(TerrainPass, ShadeFollowsTheSlopeOfEachTriangle)
{
    // Around the peak at (31, 18) the shade of each triangle is that of its normal (10 rx, -100, 10 rz).
    draw_from(10, -120);
    // Takes column then row and swaps them for the table, doubling the value as the terrain does.
    auto y = [](int a, int b) { return 2.0f * terrain_heights[b][a]; };
    for (const auto& [cell, colours] : cells) {
        const auto [i, j] = cell;
        // The lower triangle uses corners (i, j), (i + 1, j) and (i + 1, j + 1), so its x slope
        // comes from row j and its z slope from column i + 1. The upper one goes through (i, j +
        // 1) and uses the opposite edges.
        const int lower = terrain_shade(10 * (y(i + 1, j) - y(i, j)), -100, 10 * (y(i + 1, j + 1) - y(i + 1, j)));
        const int upper = terrain_shade(10 * (y(i + 1, j + 1) - y(i, j + 1)), -100, 10 * (y(i, j + 1) - y(i, j)));
        // Red is compared because the border tint leaves it alone.
        ASSERT_EQ((int)((colours.lower_colour >> 16) & 0xff), lower & 0xff) << i << ", " << j;
        ASSERT_EQ((int)((colours.upper_colour >> 16) & 0xff), upper & 0xff) << i << ", " << j;
    }
}

TEST_F(TerrainPass, EyeOutsideTheSquareStaysInsideTheTable)
{
    // Grid position (10.5, 49.5): a view of about 12 cells would run past the table on both axes
    // unless limited.
    draw_from(-195, 195);
    EXPECT_GT(cells.size(), 0u);
    for (const auto& [cell, colours] : cells) {
        EXPECT_GE(cell.first, 0);
        // The last cell is 58 because its far corner uses grid point 59, the end of the table.
        EXPECT_LE(cell.first, 58);
        EXPECT_GE(cell.second, 0);
        EXPECT_LE(cell.second, 58);
    }
}

}  // namespace
