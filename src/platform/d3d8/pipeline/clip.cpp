// Clipping in homogeneous space: near (z >= 0), far (z <= w), w > 0 and a guard band at the sides, every
// attribute interpolated. In: a clip-space triangle; out: a convex polygon wholly inside (or nothing).
#include <cstdint>
#include <utility>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

namespace {

enum ClipPlane { PLANE_NEAR, PLANE_FAR, PLANE_W, PLANE_LEFT, PLANE_RIGHT, PLANE_BOTTOM, PLANE_TOP, PLANE_COUNT };

// Smallest w kept: guards the perspective division.
constexpr float MIN_W = 1e-6f;
// Widest guard band, in pixels beyond each side of the target.
constexpr int64_t MAX_GUARD_PIXELS = 640;
// Largest edge-function magnitude allowed, leaving room for the bias and a quad's step past the bounds.
constexpr int64_t EDGE_LIMIT = (int64_t{1} << 31) - (int64_t{1} << 26);

float distance(const ClipVertex& v, int plane, const GuardBand& g)
{
    switch (plane) {
    case PLANE_NEAR: return v.z;
    case PLANE_FAR: return v.w - v.z;
    case PLANE_W: return v.w - MIN_W;
    case PLANE_LEFT: return g.guard_x * v.w + v.x;
    case PLANE_RIGHT: return g.guard_x * v.w - v.x;
    case PLANE_BOTTOM: return g.guard_y * v.w + v.y;
    default: return g.guard_y * v.w - v.y;
    }
}

// The planes a vertex lies outside: distance() of each plane, written out, since every triangle asks it of
// three vertices.
unsigned outcode(const ClipVertex& v, const GuardBand& g)
{
    const auto outside = [](float d, int plane) { return d >= 0.0f ? 0u : 1u << plane; };
    return outside(v.z, PLANE_NEAR) | outside(v.w - v.z, PLANE_FAR) | outside(v.w - MIN_W, PLANE_W) |
           outside(g.guard_x * v.w + v.x, PLANE_LEFT) | outside(g.guard_x * v.w - v.x, PLANE_RIGHT) |
           outside(g.guard_y * v.w + v.y, PLANE_BOTTOM) | outside(g.guard_y * v.w - v.y, PLANE_TOP);
}

// The point where the edge from `in` (inside) to `out` (outside) crosses; always interpolated from the inside
// end, so that two triangles sharing the edge get the same point.
ClipVertex intersect(const ClipVertex& in, const ClipVertex& out, float d_in, float d_out)
{
    const float t = d_in / (d_in - d_out);
    const auto lerp = [t](float a, float b) { return a + t * (b - a); };
    return {lerp(in.x, out.x), lerp(in.y, out.y), lerp(in.z, out.z), lerp(in.w, out.w), lerp(in.r, out.r),
            lerp(in.g, out.g), lerp(in.b, out.b), lerp(in.a, out.a), lerp(in.u, out.u), lerp(in.v, out.v)};
}

}  // namespace

GuardBand guard_band_for(int width, int height)
{
    // The rasteriser's edge functions grow with the square of the extent; keep them within 32 bits.
    int64_t guard = MAX_GUARD_PIXELS;
    const int64_t w = width, h = height;
    const int64_t subpixel_area = int64_t{SUBPIXEL_ONE} * SUBPIXEL_ONE;
    while (guard > 1 && subpixel_area * ((h + 2 * guard) * (w + guard + 2) + (w + 2 * guard) * (h + guard + 2)) >
                            EDGE_LIMIT) {
        guard /= 2;
    }
    return {1.0f + 2.0f * static_cast<float>(guard) / static_cast<float>(width > 0 ? width : 1),
            1.0f + 2.0f * static_cast<float>(guard) / static_cast<float>(height > 0 ? height : 1)};
}

int clip_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const GuardBand& guard,
                  ClipVertex* out)
{
    const unsigned ca = outcode(a, guard), cb = outcode(b, guard), cc = outcode(c, guard);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    if ((ca | cb | cc) == 0) {
        return 3;
    }
    if (ca & cb & cc) {
        return 0;
    }
    ClipVertex buffer[MAX_CLIPPED_VERTICES];
    ClipVertex* from = out;
    ClipVertex* to = buffer;
    int count = 3;
    // A point between two points inside a plane is inside it too: only planes a corner is outside can cut.
    const unsigned crossed = ca | cb | cc;
    for (int plane = 0; plane < PLANE_COUNT && count > 0; ++plane) {
        if ((crossed & (1u << plane)) == 0) {
            continue;
        }
        int written = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& p = from[i];
            const ClipVertex& q = from[(i + 1) % count];
            const float dp = distance(p, plane, guard), dq = distance(q, plane, guard);
            const bool p_in = dp >= 0.0f, q_in = dq >= 0.0f;
            if (p_in && written < MAX_CLIPPED_VERTICES) {
                to[written++] = p;
            }
            if (p_in != q_in && written < MAX_CLIPPED_VERTICES) {
                to[written++] = p_in ? intersect(p, q, dp, dq) : intersect(q, p, dq, dp);
            }
        }
        count = written;
        std::swap(from, to);
    }
    if (from != out) {
        for (int i = 0; i < count; ++i) {
            out[i] = from[i];
        }
    }
    return count < 3 ? 0 : count;
}

}  // namespace qv::d3d8::pipeline
