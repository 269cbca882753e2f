// Binning: set-up triangles gathered in batches with the draw state they need, each batch indexed by the screen
// tiles its triangles touch. In: triangles in submission order; out: per-tile lists in that same order.
#pragma once

#include <cstdint>
#include <vector>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

// Tiles are square and a multiple of two pixels, so no 2 x 2 quad crosses a tile edge.
constexpr int TILE_SIZE_LOG2 = 6;
constexpr int TILE_SIZE = 1 << TILE_SIZE_LOG2;
// A tile holds whole groups of depth blocks, so only the thread drawing a tile reads and writes their records.
static_assert(TILE_SIZE % (DEPTH_BLOCK * BLOCK_GROUP) == 0);

// The tile grid over a render target of any size (the last column and row may be partly outside it).
struct TileGrid {
    int columns = 0;
    int rows = 0;
    int count() const { return columns * rows; }
};

TileGrid tile_grid_for(int width, int height);

// A clear of part of the target, run by each tile it touches before the tile's triangles of the same batch.
struct TileClear {
    bool colour = false;
    bool depth = false;
    uint32_t pixel = 0;    // opaque X8R8G8B8
    uint16_t value = 0;    // depth
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // inside the target, x2 and y2 exclusive
};

// Written by the calling thread until it is submitted, then only read (by the workers) until the flush.
struct TileBatch {
    struct Triangle {
        TriangleSetup setup;
        uint32_t state;  // index into `states`
    };
    std::vector<DrawState> states;
    std::vector<Triangle> triangles;
    std::vector<TileClear> clears;      // run before the triangles, in order
    // Per tile, its triangles: indices tile_triangles[tile_start[t]] up to tile_triangles[tile_start[t + 1]].
    std::vector<uint32_t> tile_start;
    std::vector<uint32_t> tile_triangles;
    std::vector<uint8_t> tile_clears;   // per tile: touched by any clear of the batch

    bool empty() const { return triangles.empty() && clears.empty(); }
    void reset();
    // Builds the per-tile lists; the grid must cover the target the triangles were set up for.
    void index(const TileGrid& grid);
    bool touches(int tile) const
    {
        return tile_clears[static_cast<size_t>(tile)] != 0 ||
               tile_start[static_cast<size_t>(tile)] != tile_start[static_cast<size_t>(tile) + 1];
    }
    // Runs the batch's work for one tile (its clears, then its triangles in order).
    void run_tile(int tile, const TileGrid& grid, const RenderTarget& target, Stats& stats) const;
};

// Clears a rectangle of the target (the calling thread's clear, and each tile's share of a binned one;
// clear.cpp).
void clear_rect(const RenderTarget& target, const TileClear& clear);

}  // namespace qv::d3d8::pipeline
