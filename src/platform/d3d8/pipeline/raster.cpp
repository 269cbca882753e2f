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
        blocks_ = target.depth != nullptr && target.block_far != nullptr;
    }
    bool enabled() const { return enabled_; }
    bool blocks() const { return blocks_; }

    // Bounds of the depth the fragment stage gives any pixel of columns [c0, c1] and rows [r0, r1]: its own
    // positions lie between these corners and the plane is linear, so its least and greatest values are at the
    // corners, and the float evaluation and the conversion can only round within the margins. False when the
    // lower bound is no more than 0 (depth 0 passes everything, and NaN planes are left to the exact test).
    bool nearest_depth(int c0, int c1, int r0, int r1, uint32_t& nearest) const
    {
        double low, high;
        range<false>(c0, c1, r0, r1, low, high);
        if (!(low > 0.0)) {
            return false;
        }
        nearest = detail::to_depth(static_cast<float>(low));
        return true;
    }
    uint32_t farthest_written(int c0, int c1, int r0, int r1) const
    {
        double low, high;
        range<true>(c0, c1, r0, r1, low, high);
        return high < 1.0 ? detail::to_depth(static_cast<float>(high)) : 0xFFFFu;  // NaN too
    }

    // Whether a depth no nearer than `nearest` fails the test wherever the stored depth is at most `stored`.
    bool fails(uint32_t nearest, uint32_t stored) const { return strict_ ? nearest >= stored : nearest > stored; }

    uint32_t& block_record(int column, int row) const
    {
        return target_.block_far[block_record_index(target_.block_groups, column, row)];
    }
    uint32_t block_far(int column, int row) const { return block_record(column, row) & BLOCK_DEPTH_MASK; }

    // The greatest depth stored in a block now, which its record then holds.
    uint32_t rescan_block(int column, int row) const
    {
        const int left = column << DEPTH_BLOCK_LOG2, top = row << DEPTH_BLOCK_LOG2;
        const int width = std::min(DEPTH_BLOCK, target_.width - left);
        const int bottom = std::min(top + DEPTH_BLOCK, target_.height);
        const size_t pitch = static_cast<size_t>(target_.pitch);
        uint32_t far = 0;
        for (int y = top; y < bottom; y += 2) {
            const uint16_t* row0 = target_.depth + static_cast<size_t>(y) * pitch + left;
            // A last odd row pairs with itself.
            far = std::max(far, farthest_depth(row0, y + 1 < bottom ? row0 + pitch : row0, width));
        }
        block_record(column, row) = far;
        return far;
    }

    // True when every pixel of the quads at columns [x, last_x + 1] of rows y and y + 1 fails the depth test.
    bool hidden(int x, int last_x, int y) const
    {
        uint32_t nearest;
        if (!nearest_depth(x, last_x + 1, y, y + 1, nearest)) {
            return false;
        }
        // The blocks' records first (a run lies in one row of blocks, across two at most); the stored depths
        // only when they do not tell.
        if (blocks_) {
            const int row = y >> DEPTH_BLOCK_LOG2;
            uint32_t far = block_far(x >> DEPTH_BLOCK_LOG2, row);
            far = std::max<uint32_t>(far, block_far((last_x + 1) >> DEPTH_BLOCK_LOG2, row));
            if (fails(nearest, far)) {
                return true;
            }
        }
        const size_t pitch = static_cast<size_t>(target_.pitch);
        const uint16_t* row0 = target_.depth + static_cast<size_t>(y) * pitch;
        const uint16_t* row1 = row0 + pitch;
        return fails(nearest, farthest_depth(row0 + x, row1 + x, last_x + 2 - x));
    }

private:
    template <bool HIGH>
    void range(int c0, int c1, int r0, int r1, double& low, double& high) const
    {
        const float fx0 = static_cast<float>(c0) - t_.x0, fx1 = static_cast<float>(c1) - t_.x0;
        const float fy0 = static_cast<float>(r0) - t_.y0, fy1 = static_cast<float>(r1) - t_.y0;
        const double ax0 = static_cast<double>(plane_.dadx) * fx0, ax1 = static_cast<double>(plane_.dadx) * fx1;
        const double ay0 = static_cast<double>(plane_.dady) * fy0, ay1 = static_cast<double>(plane_.dady) * fy1;
        const double size = std::abs(static_cast<double>(plane_.a0)) + std::max(std::abs(ax0), std::abs(ax1)) +
                            std::max(std::abs(ay0), std::abs(ay1));
        const double margin = size * PLANE_ERROR + DEPTH_SLACK;
        if (HIGH) {
            high = plane_.a0 + std::max(ax0, ax1) + std::max(ay0, ay1) + margin;
        } else {
            low = plane_.a0 + std::min(ax0, ax1) + std::min(ay0, ay1) - margin;
        }
    }

    const RenderTarget& target_;
    const TriangleSetup& t_;
    const Plane& plane_;
    bool enabled_ = false;
    bool strict_ = false;
    bool blocks_ = false;
};

// The depth blocks a box touches, and the part of the box in one of them.
struct BlockSpan {
    int column0, row0, column1, row1;
    explicit BlockSpan(const TriangleSetup& t)
        : column0(t.min_x >> DEPTH_BLOCK_LOG2), row0(t.min_y >> DEPTH_BLOCK_LOG2),
          column1(t.max_x >> DEPTH_BLOCK_LOG2), row1(t.max_y >> DEPTH_BLOCK_LOG2)
    {
    }
};

// Whether the triangle fails the depth test in every block its box touches; the count of blocks in `blocks`.
bool hidden_in_every_block(const TriangleSetup& t, const CoarseDepth& coarse, uint64_t& blocks)
{
    const BlockSpan span(t);
    for (int row = span.row0; row <= span.row1; ++row) {
        const int r0 = std::max(t.min_y, row << DEPTH_BLOCK_LOG2);
        const int r1 = std::min(t.max_y, (row << DEPTH_BLOCK_LOG2) + DEPTH_BLOCK - 1);
        for (int column = span.column0; column <= span.column1; ++column) {
            const int c0 = std::max(t.min_x, column << DEPTH_BLOCK_LOG2);
            const int c1 = std::min(t.max_x, (column << DEPTH_BLOCK_LOG2) + DEPTH_BLOCK - 1);
            uint32_t nearest;
            if (!coarse.nearest_depth(c0, c1, r0, r1, nearest)) {
                return false;
            }
            if (!coarse.fails(nearest, coarse.block_far(column, row)) &&
                ((coarse.block_record(column, row) & BLOCK_STALE) == 0 ||
                 !coarse.fails(nearest, coarse.rescan_block(column, row)))) {
                return false;
            }
        }
    }
    blocks += static_cast<uint64_t>(span.column1 - span.column0 + 1) * static_cast<uint64_t>(span.row1 - span.row0 + 1);
    return true;
}

// After a draw that writes depth, the records of the blocks it touched. Under LESS and LESSEQUAL a write only
// lowers a depth, so a record stays true and may only have gone stale; any other test may raise a depth up to
// the triangle's farthest.
void update_blocks(const DrawState& state, const TriangleSetup& t, const CoarseDepth& coarse)
{
    const bool lowering = state.z_func == D3DCMP_LESSEQUAL || state.z_func == D3DCMP_LESS;
    const BlockSpan span(t);
    for (int row = span.row0; row <= span.row1; ++row) {
        for (int column = span.column0; column <= span.column1; ++column) {
            uint32_t& record = coarse.block_record(column, row);
            if (!lowering) {
                const int left = column << DEPTH_BLOCK_LOG2, top = row << DEPTH_BLOCK_LOG2;
                const uint32_t written = coarse.farthest_written(
                    std::max(left, t.min_x), std::min(left + DEPTH_BLOCK - 1, t.max_x), std::max(top, t.min_y),
                    std::min(top + DEPTH_BLOCK - 1, t.max_y));
                record = std::max(record & BLOCK_DEPTH_MASK, written);
            }
            record |= BLOCK_STALE;
        }
    }
}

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

namespace {

// Appends a run of n quads of one mask at columns x, x + 2, ... of the row pair at y; the batch has room.
// Entries past the run may be written too (within the arrays): they lie past the batch's count.
inline void append_run(QuadBatch& batch, int x, int y, int n, unsigned mask)
{
    const int at = batch.count;
    int q = 0, m = 0;
#if defined(__SSE2__)
    const __m128i ys = _mm_set1_epi32(y);
    __m128i xs = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 2, 4, 6));
    for (; q + 4 <= n; q += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&batch.x[at + q]), xs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&batch.y[at + q]), ys);
        xs = _mm_add_epi32(xs, _mm_set1_epi32(8));
    }
    constexpr int MASKS_PER_STORE = 16;
    const __m128i masks = _mm_set1_epi8(static_cast<char>(mask));
    for (; m < n && at + m + MASKS_PER_STORE <= QUAD_BATCH_SIZE; m += MASKS_PER_STORE) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&batch.mask[at + m]), masks);
    }
#endif
    for (; q < n; ++q) {
        batch.x[at + q] = x + 2 * q;
        batch.y[at + q] = y;
    }
    for (; m < n; ++m) {
        batch.mask[at + m] = static_cast<uint8_t>(mask);
    }
    batch.count = at + n;
}

// Whether every pixel of the triangle's box lies inside all three edges: the edge functions are linear, so
// their least value over the box is at one of its corners. A tile wholly inside a large triangle (the title,
// the sky) then needs no edge test at all.
bool box_covered(const TriangleSetup& t)
{
    const int64_t w = t.max_x - t.min_x, h = t.max_y - t.min_y;
    for (int k = 0; k < 3; ++k) {
        const int64_t e = t.edge_origin[k];
        const int64_t right = e + w * t.edge_dx[k], down = e + h * t.edge_dy[k];
        if (e < 0 || right < 0 || down < 0 || right + h * t.edge_dy[k] < 0) {
            return false;
        }
    }
    return true;
}

// The quads of a box the triangle covers wholly: each row pair's quads in runs, with the same coarse depth
// test and the same batches as the general walk, so the shader sees exactly the quads it would have.
void rasterize_covered(const DrawState& state, const RenderTarget& target, const TriangleSetup& t,
                       const QuadShader shader, const CoarseDepth& coarse, QuadBatch& batch, uint64_t& fragments,
                       uint64_t& hidden_quads)
{
    const int last_pair = t.max_x & ~1;  // the column of the box's last quad
    // Lanes 1 and 3 of the last quad lie past the box when its width is odd.
    const unsigned last_columns = t.max_x == last_pair ? 0x5u : 0xFu;
    for (int y = t.min_y; y <= t.max_y; y += 2) {
        const unsigned row_mask = y + 1 <= t.max_y ? 0xFu : 0x3u;
        bool testing = coarse.enabled();
        int x = t.min_x;
        while (x <= last_pair) {
            const unsigned mask = row_mask & (x == last_pair ? last_columns : 0xFu);
            fragments += LANE_COUNT[mask];
            if (testing) {
                const int run_last = std::min(x + 2 * (COARSE_RUN_QUADS - 1), last_pair);
                if (coarse.hidden(x, run_last, y)) {
                    for (x += 2; x <= run_last; x += 2) {
                        const unsigned covered = row_mask & (x == last_pair ? last_columns : 0xFu);
                        fragments += LANE_COUNT[covered];
                        hidden_quads += covered != 0;
                    }
                    ++hidden_quads;
                    continue;
                }
                testing = false;
            }
            // The run of quads with this mask: the rest of the row but a last quad cut by the box.
            const int run_end = x < last_pair && last_columns != 0xFu ? last_pair - 2 : last_pair;
            fragments += static_cast<uint64_t>(LANE_COUNT[mask]) * static_cast<uint64_t>((run_end - x) / 2);
            while (x <= run_end) {
                const int n = std::min(QUAD_BATCH_SIZE - batch.count, (run_end - x) / 2 + 1);
                append_run(batch, x, y, n, mask);
                x += 2 * n;
                if (batch.count == QUAD_BATCH_SIZE) {
                    shader.shade(state, target, t, batch);
                    batch.count = 0;
                }
            }
        }
    }
}

void rasterize_walk(const DrawState& state, const RenderTarget& target, const TriangleSetup& t,
                    const CoarseDepth& coarse, Stats& stats)
{
    const QuadShader shader = select_quad_shader(state);
    QuadBatch batch;
    if (box_covered(t)) {
        uint64_t fragments = 0, hidden_quads = 0;
        rasterize_covered(state, target, t, shader, coarse, batch, fragments, hidden_quads);
        if (batch.count != 0) {
            shader.shade(state, target, t, batch);
        }
        stats.fragments += fragments;
        stats.hidden_quads += hidden_quads;
        return;
    }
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
                            // As many as the batch has room for.
                            const int n = std::min(QUAD_BATCH_SIZE - batch.count, (end - x) / 2 + 1);
                            append_run(batch, x, y, n, 0xFu);
                            x += 2 * n;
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

}  // namespace

void rasterize(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, Stats& stats)
{
    const CoarseDepth coarse(state, target, t);
    // Triangles smaller than a block are left to the walk's own coarse test, which costs them less.
    const bool large = int64_t{t.max_x - t.min_x + 1} * (t.max_y - t.min_y + 1) >= DEPTH_BLOCK * DEPTH_BLOCK;
    if (large && coarse.enabled() && coarse.blocks() && hidden_in_every_block(t, coarse, stats.hidden_blocks)) {
        return;  // it writes nothing
    }
    rasterize_walk(state, target, t, coarse, stats);
    if (coarse.blocks() && state.z_write) {
        update_blocks(state, t, coarse);
    }
}

}  // namespace qv::d3d8::pipeline
