// Rasterisation: walks a set-up triangle's bounding box in 2 x 2 quads, evaluating its three 28.4 edge
// functions (top-left bias included) at the pixel centres, and hands covered quads to the fragment stage.
#include <algorithm>

#include "d3d8/pipeline/pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::d3d8::pipeline {

namespace {

constexpr uint8_t LANE_COUNT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Edge values of a quad's four lanes, stepped along a row of quads.
struct QuadEdges {
#if defined(__SSE2__)
    __m128i lanes[3];
    __m128i step[3];
    void start(const int32_t e[3], const TriangleSetup& t)
    {
        for (int k = 0; k < 3; ++k) {
            lanes[k] = _mm_add_epi32(_mm_set1_epi32(e[k]), _mm_setr_epi32(0, t.edge_dx[k], t.edge_dy[k],
                                                                           t.edge_dx[k] + t.edge_dy[k]));
            step[k] = _mm_set1_epi32(2 * t.edge_dx[k]);
        }
    }
    // Covered lanes: no edge value negative.
    unsigned mask() const
    {
        const __m128i any = _mm_or_si128(_mm_or_si128(lanes[0], lanes[1]), lanes[2]);
        return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(any))) & 0xFu;
    }
    void advance()
    {
        for (int k = 0; k < 3; ++k) {
            lanes[k] = _mm_add_epi32(lanes[k], step[k]);
        }
    }
#else
    int32_t lanes[3][4];
    int32_t step[3];
    void start(const int32_t e[3], const TriangleSetup& t)
    {
        for (int k = 0; k < 3; ++k) {
            lanes[k][0] = e[k];
            lanes[k][1] = e[k] + t.edge_dx[k];
            lanes[k][2] = e[k] + t.edge_dy[k];
            lanes[k][3] = e[k] + t.edge_dx[k] + t.edge_dy[k];
            step[k] = 2 * t.edge_dx[k];
        }
    }
    unsigned mask() const
    {
        unsigned m = 0;
        for (int lane = 0; lane < 4; ++lane) {
            m |= (lanes[0][lane] | lanes[1][lane] | lanes[2][lane]) >= 0 ? 1u << lane : 0u;
        }
        return m;
    }
    void advance()
    {
        for (int k = 0; k < 3; ++k) {
            for (int lane = 0; lane < 4; ++lane) {
                lanes[k][lane] += step[k];
            }
        }
    }
#endif
};

}  // namespace

// The columns of a row pair that may hold covered pixels, from the edge functions solved in double precision
// with a pixel of margin either side; the exact integer test still decides every pixel.
inline bool row_span(const TriangleSetup& t, const int32_t row[3], const double inverse_dx[3], int& first, int& last)
{
    double lo = t.min_x, hi = t.max_x + 1;
    for (int r = 0; r < 2; ++r) {
        double row_lo = t.min_x, row_hi = t.max_x + 1;
        for (int k = 0; k < 3; ++k) {
            const double e = static_cast<double>(row[k]) + r * static_cast<double>(t.edge_dy[k]);
            if (t.edge_dx[k] > 0) {
                row_lo = std::max(row_lo, t.min_x - e * inverse_dx[k]);
            } else if (t.edge_dx[k] < 0) {
                row_hi = std::min(row_hi, t.min_x - e * inverse_dx[k]);
            } else if (e < 0) {
                row_hi = row_lo - 1;  // this row lies outside the edge
            }
        }
        if (row_lo <= row_hi) {
            lo = r == 0 ? row_lo : std::min(lo, row_lo);
            hi = r == 0 ? row_hi : std::max(hi, row_hi);
        } else if (r == 0) {
            lo = t.max_x + 1;
            hi = t.min_x - 1;
        }
    }
    lo = std::max(lo - 1, static_cast<double>(t.min_x));
    hi = std::min(hi + 1, static_cast<double>(t.max_x));
    if (lo > hi) {
        return false;
    }
    first = static_cast<int>(lo) & ~1;
    last = static_cast<int>(hi);
    return true;
}

void rasterize(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, Stats& stats)
{
    const QuadShader shader = select_quad_shader(state);
    QuadBatch batch;
    uint64_t fragments = 0;
    int32_t row[3] = {t.edge_origin[0], t.edge_origin[1], t.edge_origin[2]};
    double inverse_dx[3];
    for (int k = 0; k < 3; ++k) {
        inverse_dx[k] = t.edge_dx[k] != 0 ? 1.0 / t.edge_dx[k] : 0.0;
    }
    for (int y = t.min_y; y <= t.max_y; y += 2) {
        // Lanes 2 and 3 lie on the next row; drop them past the bottom (and lanes 1 and 3 past the right).
        const unsigned row_mask = y + 1 <= t.max_y ? 0xFu : 0x3u;
        int first = 0, last = 0;
        if (row_span(t, row, inverse_dx, first, last)) {
            int32_t e[3];
            for (int k = 0; k < 3; ++k) {
                e[k] = row[k] + (first - t.min_x) * t.edge_dx[k];
            }
            QuadEdges edges;
            edges.start(e, t);
            for (int x = first; x <= last; x += 2, edges.advance()) {
                const unsigned column_mask = x + 1 <= t.max_x ? 0xFu : 0x5u;
                const unsigned mask = edges.mask() & row_mask & column_mask;
                if (mask != 0) {
                    fragments += LANE_COUNT[mask];
                    batch.x[batch.count] = x;
                    batch.y[batch.count] = y;
                    batch.mask[batch.count] = static_cast<uint8_t>(mask);
                    if (++batch.count == QUAD_BATCH_SIZE) {
                        shader.shade(state, target, t, batch);
                        batch.count = 0;
                    }
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            row[k] += 2 * t.edge_dy[k];
        }
    }
    if (batch.count != 0) {
        shader.shade(state, target, t, batch);
    }
    stats.fragments += fragments;
}

}  // namespace qv::d3d8::pipeline
