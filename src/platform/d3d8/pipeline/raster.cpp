// Rasterisation: walks a set-up triangle's bounding box in 2 x 2 quads, evaluating its three 28.4 edge
// functions (top-left bias included) at the pixel centres, and hands covered quads to the fragment stage.
#include <bit>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

void rasterize(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, Stats& stats)
{
    const QuadShader shader = select_quad_shader(state);
    (void)target;
    uint64_t fragments = 0;
    int32_t row[3] = {t.edge_origin[0], t.edge_origin[1], t.edge_origin[2]};
    for (int y = t.min_y; y <= t.max_y; y += 2) {
        // Lanes 2 and 3 lie on the next row; drop them past the bottom.
        const unsigned row_mask = y + 1 <= t.max_y ? 0xFu : 0x3u;
        int32_t e[3] = {row[0], row[1], row[2]};
        for (int x = t.min_x; x <= t.max_x; x += 2) {
            unsigned mask = 0;
            const unsigned column_mask = x + 1 <= t.max_x ? 0xFu : 0x5u;
            const int32_t l0 = e[0] | e[1] | e[2];
            const int32_t l1 = (e[0] + t.edge_dx[0]) | (e[1] + t.edge_dx[1]) | (e[2] + t.edge_dx[2]);
            const int32_t l2 = (e[0] + t.edge_dy[0]) | (e[1] + t.edge_dy[1]) | (e[2] + t.edge_dy[2]);
            const int32_t l3 = (e[0] + t.edge_dx[0] + t.edge_dy[0]) | (e[1] + t.edge_dx[1] + t.edge_dy[1]) |
                               (e[2] + t.edge_dx[2] + t.edge_dy[2]);
            // A lane is covered when no edge value is negative (sign bit clear in the OR of all three).
            mask = (l0 >= 0 ? 1u : 0u) | (l1 >= 0 ? 2u : 0u) | (l2 >= 0 ? 4u : 0u) | (l3 >= 0 ? 8u : 0u);
            mask &= row_mask & column_mask;
            if (mask != 0) {
                fragments += static_cast<unsigned>(std::popcount(mask));
                shader.shade(state, target, t, x, y, mask);
            }
            for (int k = 0; k < 3; ++k) {
                e[k] += 2 * t.edge_dx[k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            row[k] += 2 * t.edge_dy[k];
        }
    }
    stats.fragments += fragments;
}

}  // namespace qv::d3d8::pipeline
