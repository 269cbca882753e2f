// Rasterisation: walks a set-up triangle's bounding box in 2 x 2 quads, evaluating its three 28.4 edge
// functions (top-left bias included) at the pixel centres, and hands covered quads to the fragment stage, except
// runs of quads the depth buffer already hides.
#include <algorithm>
#include <cmath>

#include "d3d8/pipeline/fragment_detail.h"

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
    void retreat()
    {
        for (int k = 0; k < 3; ++k) {
            lanes[k] = _mm_sub_epi32(lanes[k], step[k]);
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
    void retreat()
    {
        for (int k = 0; k < 3; ++k) {
            for (int lane = 0; lane < 4; ++lane) {
                lanes[k][lane] -= step[k];
            }
        }
    }
#endif
};

// Coarse depth rejection: before a run of quads goes to the fragment stage, the lowest depth the triangle can
// have there is compared with the highest depth stored under it; when every pixel would fail the depth test the
// run is dropped, so hidden surfaces cost no shading. The bound is conservative (the plane's float evaluation
// and the depth conversion can only round above it), so the pixels are exactly those of the per-lane test.
constexpr int COARSE_RUN_QUADS = 8;
// Relative bound on the float evaluation error of a plane (three roundings, with room to spare).
constexpr double PLANE_ERROR = 1.0 / (1 << 19);
constexpr double DEPTH_SLACK = 1e-9;

// The largest of `count` depths in each of two rows.
inline uint32_t farthest_depth(const uint16_t* row0, const uint16_t* row1, int count)
{
#if defined(__SSE2__)
    if (count == 2 * COARSE_RUN_QUADS) {
        // Unsigned maximum through the signed one: flip the top bit on the way in and out.
        const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        const auto load = [&](const uint16_t* p) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), flip);
        };
        __m128i m = _mm_max_epi16(_mm_max_epi16(load(row0), load(row0 + 8)), _mm_max_epi16(load(row1), load(row1 + 8)));
        m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(m, flip)) & 0xFFFF);
    }
#endif
    uint32_t farthest = 0;
    for (int c = 0; c < count; ++c) {
        farthest = std::max<uint32_t>(farthest, std::max(row0[c], row1[c]));
    }
    return farthest;
}

bool coarse_depth_switch = true;

class CoarseDepth {
public:
    CoarseDepth(const DrawState& state, const RenderTarget& target, const TriangleSetup& t)
        : target_(target), t_(t), plane_(t.planes[ATTR_Z])
    {
        enabled_ = coarse_depth_switch && state.z_test && target.depth != nullptr &&
                   (state.z_func == D3DCMP_LESSEQUAL || state.z_func == D3DCMP_LESS);
        strict_ = state.z_func == D3DCMP_LESS;
    }
    bool enabled() const { return enabled_; }

    // True when every pixel of the quads at columns [x, last_x + 1] of rows y and y + 1 fails the depth test.
    bool hidden(int x, int last_x, int y) const
    {
        // The fragment stage's own positions: every lane's lies between these corners, and the plane is linear.
        const float fx0 = static_cast<float>(x) - t_.x0;
        const float fx1 = (static_cast<float>(last_x) - t_.x0) + 1.0f;
        const float fy0 = static_cast<float>(y) - t_.y0;
        const float fy1 = fy0 + 1.0f;
        const double ax0 = static_cast<double>(plane_.dadx) * fx0, ax1 = static_cast<double>(plane_.dadx) * fx1;
        const double ay0 = static_cast<double>(plane_.dady) * fy0, ay1 = static_cast<double>(plane_.dady) * fy1;
        const double low = plane_.a0 + std::min(ax0, ax1) + std::min(ay0, ay1);
        const double size = std::abs(static_cast<double>(plane_.a0)) + std::max(std::abs(ax0), std::abs(ax1)) +
                            std::max(std::abs(ay0), std::abs(ay1));
        const double bound = low - size * PLANE_ERROR - DEPTH_SLACK;
        if (!(bound > 0.0)) {
            return false;  // depth 0 passes everything (and NaN planes are left to the exact test)
        }
        const uint32_t nearest = detail::to_depth(static_cast<float>(bound));
        const size_t pitch = static_cast<size_t>(target_.pitch);
        const uint16_t* row0 = target_.depth + static_cast<size_t>(y) * pitch;
        const uint16_t* row1 = row0 + pitch;
        const uint32_t farthest = farthest_depth(row0 + x, row1 + x, last_x + 2 - x);
        return strict_ ? nearest >= farthest : nearest > farthest;
    }

private:
    const RenderTarget& target_;
    const TriangleSetup& t_;
    const Plane& plane_;
    bool enabled_ = false;
    bool strict_ = false;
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

// Lanes 1 and 3 lie on the next column: dropped past the right of the box.
inline unsigned column_mask(const TriangleSetup& t, int x)
{
    return x + 1 <= t.max_x ? 0xFu : 0x5u;
}

void set_coarse_depth_enabled(bool enabled)
{
    coarse_depth_switch = enabled;
}

// The edge values of the quad at column x of the row pair whose values at the box's left are `row`.
inline QuadEdges edges_at(const TriangleSetup& t, const int32_t row[3], int x)
{
    int32_t e[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = row[k] + (x - t.min_x) * t.edge_dx[k];
    }
    QuadEdges edges;
    edges.start(e, t);
    return edges;
}

// The last whole quad of the run that starts with the whole quad at x, found from the right end of the row's
// span. Each lane's coverage along a row is one interval (its edge functions are linear in x), so every quad
// between two whole ones is whole too.
inline int last_whole_quad(const TriangleSetup& t, const int32_t row[3], int x, int last, unsigned row_mask)
{
    int end = last & ~1;
    QuadEdges probe = edges_at(t, row, end);
    while (end > x && (probe.mask() & row_mask & column_mask(t, end)) != 0xFu) {
        end -= 2;
        probe.retreat();
    }
    return end;
}

void rasterize(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, Stats& stats)
{
    const QuadShader shader = select_quad_shader(state);
    const CoarseDepth coarse(state, target, t);
    QuadBatch batch;
    uint64_t fragments = 0, hidden_quads = 0;
    int32_t row[3] = {t.edge_origin[0], t.edge_origin[1], t.edge_origin[2]};
    double inverse_dx[3];
    for (int k = 0; k < 3; ++k) {
        inverse_dx[k] = t.edge_dx[k] != 0 ? 1.0 / t.edge_dx[k] : 0.0;
    }
    for (int y = t.min_y; y <= t.max_y; y += 2) {
        // Lanes 2 and 3 lie on the next row; drop them past the bottom.
        const unsigned row_mask = y + 1 <= t.max_y ? 0xFu : 0x3u;
        int first = 0, last = 0;
        if (row_span(t, row, inverse_dx, first, last)) {
            QuadEdges edges = edges_at(t, row, first);
            // A visible run says the triangle is probably seen along this row pair: shade the rest untested.
            bool testing = coarse.enabled();
            int x = first;
            while (x <= last) {
                const unsigned mask = edges.mask() & row_mask & column_mask(t, x);
                if (mask != 0) {
                    fragments += LANE_COUNT[mask];
                    if (testing) {
                        const int run_last = std::min(x + 2 * (COARSE_RUN_QUADS - 1), last & ~1);
                        if (coarse.hidden(x, run_last, y)) {
                            // The whole run is dropped: only its coverage is counted.
                            ++hidden_quads;
                            for (x += 2, edges.advance(); x <= run_last; x += 2, edges.advance()) {
                                const unsigned covered = edges.mask() & row_mask & column_mask(t, x);
                                fragments += LANE_COUNT[covered];
                                hidden_quads += covered != 0;
                            }
                            continue;
                        }
                        testing = false;
                    }
                    if (mask == 0xFu && x + 2 <= last) {
                        // A whole quad: the run of whole quads it starts goes to the batch untested.
                        const int end = last_whole_quad(t, row, x, last, row_mask);
                        fragments += 4 * static_cast<uint64_t>((end - x) / 2);  // the first is counted above
                        while (x <= end) {
                            // As many as the batch has room for; the count kept in a register meanwhile.
                            const int room = QUAD_BATCH_SIZE - batch.count;
                            const int n = std::min(room, (end - x) / 2 + 1);
                            const int at = batch.count;
                            for (int q = 0; q < n; ++q) {
                                batch.x[at + q] = x + 2 * q;
                                batch.y[at + q] = y;
                                batch.mask[at + q] = 0xFu;
                            }
                            x += 2 * n;
                            batch.count = at + n;
                            if (batch.count == QUAD_BATCH_SIZE) {
                                shader.shade(state, target, t, batch);
                                batch.count = 0;
                            }
                        }
                        edges = edges_at(t, row, x);
                        continue;
                    }
                    batch.x[batch.count] = x;
                    batch.y[batch.count] = y;
                    batch.mask[batch.count] = static_cast<uint8_t>(mask);
                    if (++batch.count == QUAD_BATCH_SIZE) {
                        shader.shade(state, target, t, batch);
                        batch.count = 0;
                    }
                }
                x += 2;
                edges.advance();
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
    stats.hidden_quads += hidden_quads;
}

}  // namespace qv::d3d8::pipeline
