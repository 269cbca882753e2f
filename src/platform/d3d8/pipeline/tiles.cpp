// Binning of set-up triangles into screen tiles, and the run of one tile's share of a batch: clears, then each
// triangle clipped to the tile by its bounds. The pixels a tile draws are exactly the whole triangle's there.
#include "d3d8/pipeline/tiles.h"

#include <algorithm>

namespace qv::d3d8::pipeline {

// Divides a render target into square tiles and replays a recorded batch one tile at a time.
// TileBatch is filled with states, triangles and clears, then index builds the per-tile lists, and
// run_tile draws a tile from them through rasterize_in_rect. The same grid must be given to index
// and run_tile, and index must run again after the batch changes. Within a tile all clears come
// before all triangles, so a batch can only hold clears that precede its drawing.
TileGrid tile_grid_for(int width, int height)
{
    TileGrid grid;
    // Rounds up, so a partly covered last column still gets a tile; zero or negative sizes give
    // none.
    grid.columns = (std::max(width, 0) + TILE_SIZE - 1) >> TILE_SIZE_LOG2;
    grid.rows = (std::max(height, 0) + TILE_SIZE - 1) >> TILE_SIZE_LOG2;
    return grid;
}

// Setup bounds are inclusive while x1 and y1 are exclusive, hence the - 1 below. setup_triangle
// puts the corner on even pixels, and an even x0 and y0 keep that alignment.
void rasterize_in_rect(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup, int x0, int y0,
                       int x1, int y1, Stats& stats)
{
    TriangleSetup part = setup;
    part.min_x = std::max(setup.min_x, x0);
    part.min_y = std::max(setup.min_y, y0);
    part.max_x = std::min(setup.max_x, x1 - 1);
    part.max_y = std::min(setup.max_y, y1 - 1);
    if (part.min_x > part.max_x || part.min_y > part.max_y) {
        return;
    }
    // The edge values move to the new corner; the planes keep their anchor, so every pixel's attributes are the
    // same arithmetic as in the whole triangle.
    for (int k = 0; k < 3; ++k) {
        // The products are formed in 64 bits so that no single term overflows; only the sum at the
        // new corner has to fit in 32. An origin of -100 with a step of 16 moved 10 pixels becomes
        // 60.
        part.edge_origin[k] = static_cast<int32_t>(int64_t{setup.edge_origin[k]} +
                                                   int64_t{part.min_x - setup.min_x} * setup.edge_dx[k] +
                                                   int64_t{part.min_y - setup.min_y} * setup.edge_dy[k]);
    }
    rasterize(state, target, part, stats);
}

void TileBatch::reset()
{
    states.clear();
    triangles.clear();
    clears.clear();
    tile_start.clear();
    tile_triangles.clear();
    tile_clears.clear();
}

// Afterwards tile k owns the entries of tile_triangles from tile_start[k] up to, but not
// including, tile_start[k + 1].
void TileBatch::index(const TileGrid& grid)
{
    const size_t tiles = static_cast<size_t>(grid.count());
    tile_start.assign(tiles + 1, 0);
    tile_clears.assign(tiles, 0);
    // Gives an inclusive tile range. A box wholly outside the grid ends up with its first index
    // above its last, so the loops over it do nothing.
    const auto tile_range = [&](int min_x, int min_y, int max_x, int max_y, int& c0, int& r0, int& c1, int& r1) {
        c0 = std::max(min_x, 0) >> TILE_SIZE_LOG2;
        r0 = std::max(min_y, 0) >> TILE_SIZE_LOG2;
        c1 = std::min(max_x >> TILE_SIZE_LOG2, grid.columns - 1);
        r1 = std::min(max_y >> TILE_SIZE_LOG2, grid.rows - 1);
    };
    for (const TileClear& clear : clears) {
        int c0, r0, c1, r1;
        tile_range(clear.x1, clear.y1, clear.x2 - 1, clear.y2 - 1, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                // Only a flag: run_tile goes through the clears itself and drops those that miss
                // the tile.
                tile_clears[static_cast<size_t>(r) * grid.columns + c] = 1;
            }
        }
    }
    // Two passes, counting then placing, keep each tile's list in submission order.
    for (const Triangle& t : triangles) {
        int c0, r0, c1, r1;
        tile_range(t.setup.min_x, t.setup.min_y, t.setup.max_x, t.setup.max_y, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                // Counting one slot late lets the running sum turn counts into starts: counts 2,
                // 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5.
                ++tile_start[static_cast<size_t>(r) * grid.columns + c + 1];
            }
        }
    }
    for (size_t i = 0; i < tiles; ++i) {
        tile_start[i + 1] += tile_start[i];
    }
    tile_triangles.resize(tile_start[tiles]);
    // A separate copy serves as write cursors, leaving tile_start intact for run_tile.
    std::vector<uint32_t> fill(tile_start.begin(), tile_start.end() - 1);
    for (size_t i = 0; i < triangles.size(); ++i) {
        int c0, r0, c1, r1;
        tile_range(triangles[i].setup.min_x, triangles[i].setup.min_y, triangles[i].setup.max_x,
                   triangles[i].setup.max_y, c0, r0, c1, r1);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                // Binning goes by bounding box, so a tile may list a triangle that covers none of
                // its pixels.
                tile_triangles[fill[static_cast<size_t>(r) * grid.columns + c]++] = static_cast<uint32_t>(i);
            }
        }
    }
}

void TileBatch::run_tile(int tile, const TileGrid& grid, const RenderTarget& target, Stats& stats) const
{
    const int x0 = (tile % grid.columns) * TILE_SIZE, y0 = (tile / grid.columns) * TILE_SIZE;
    // Tiles at the right and bottom edges are cut to the target's size.
    const int x1 = std::min(x0 + TILE_SIZE, target.width), y1 = std::min(y0 + TILE_SIZE, target.height);
    if (tile_clears[static_cast<size_t>(tile)] != 0) {
        // Clears run in recorded order, so where two overlap the later one wins.
        for (const TileClear& clear : clears) {
            TileClear part = clear;
            part.x1 = std::max(clear.x1, x0);
            part.y1 = std::max(clear.y1, y0);
            part.x2 = std::min(clear.x2, x1);
            part.y2 = std::min(clear.y2, y1);
            if (part.x1 < part.x2 && part.y1 < part.y2) {
                clear_rect(target, part);
            }
        }
    }
    for (uint32_t i = tile_start[static_cast<size_t>(tile)]; i < tile_start[static_cast<size_t>(tile) + 1]; ++i) {
        const Triangle& t = triangles[tile_triangles[i]];
        rasterize_in_rect(states[t.state], target, t.setup, x0, y0, x1, y1, stats);
    }
}

}  // namespace qv::d3d8::pipeline
