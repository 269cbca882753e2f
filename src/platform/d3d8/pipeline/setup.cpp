// Primitive assembly and triangle setup: vertices to triangles, clip, viewport, snap to 28.4, cull by area,
// edge functions with the top-left bias and attribute planes. In: a draw's vertices; out: rasteriser input.
#include <algorithm>
#include <cmath>
#include <vector>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

namespace {

// The primitive count a call may ask for; beyond it the vertex array would be implausibly large.
constexpr UINT MAX_PRIMITIVES = 0xFFFFF;
constexpr UINT SMALL_DRAW_VERTICES = 64;

UINT vertex_count(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// A clipped vertex in screen space: snapped 28.4 position and the attributes the planes interpolate.
struct ScreenVertex {
    int32_t x, y;  // 28.4
    float attr[ATTR_COUNT];
};

ScreenVertex to_screen(const ClipVertex& v, const RenderTarget& target)
{
    const float half_w = static_cast<float>(target.width) * 0.5f;
    const float half_h = static_cast<float>(target.height) * 0.5f;
    const float iw = 1.0f / v.w;
    const float sx = v.x * iw * half_w + half_w;
    const float sy = half_h - v.y * iw * half_h;
    ScreenVertex s;
    s.x = static_cast<int32_t>(std::floor(sx * static_cast<float>(SUBPIXEL_ONE) + 0.5f));
    s.y = static_cast<int32_t>(std::floor(sy * static_cast<float>(SUBPIXEL_ONE) + 0.5f));
    s.attr[ATTR_WINV] = iw;
    s.attr[ATTR_UW] = v.u * iw;
    s.attr[ATTR_VW] = v.v * iw;
    s.attr[ATTR_Z] = v.z * iw;
    s.attr[ATTR_R] = v.r * iw;
    s.attr[ATTR_G] = v.g * iw;
    s.attr[ATTR_B] = v.b * iw;
    s.attr[ATTR_A] = v.a * iw;
    return s;
}

// A pixel centre on an edge belongs to the triangle when the edge is a top or a left edge (clockwise order,
// y down): left edges go up, top edges go right along a row.
int32_t fill_bias(const ScreenVertex& from, const ScreenVertex& to)
{
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const bool top_left = dy < 0 || (dy == 0 && dx > 0);
    return top_left ? 0 : -1;
}

int ceil_pixel(int32_t fixed)
{
    return (fixed + SUBPIXEL_ONE - 1) >> SUBPIXEL_BITS;
}

int floor_pixel(int32_t fixed)
{
    return fixed >> SUBPIXEL_BITS;
}

void setup_triangle(const DrawState& state, const RenderTarget& target, const ScreenVertex* v0,
                    const ScreenVertex* v1, const ScreenVertex* v2, bool constant_colour, uint32_t colour,
                    Stats& stats, TriangleSink& sink)
{
    const int64_t area = int64_t{v1->x - v0->x} * (v2->y - v0->y) - int64_t{v2->x - v0->x} * (v1->y - v0->y);
    // Positive area: clockwise on screen. CCW culling drops the negative ones.
    if (area == 0 || (state.cull == D3DCULL_CCW && area < 0) || (state.cull == D3DCULL_CW && area > 0)) {
        return;
    }
    if (area < 0) {
        std::swap(v1, v2);
    }
    TriangleSetup t;
    t.min_x = std::max(0, ceil_pixel(std::min({v0->x, v1->x, v2->x})));
    t.min_y = std::max(0, ceil_pixel(std::min({v0->y, v1->y, v2->y})));
    t.max_x = std::min(target.width - 1, floor_pixel(std::max({v0->x, v1->x, v2->x})));
    t.max_y = std::min(target.height - 1, floor_pixel(std::max({v0->y, v1->y, v2->y})));
    if (t.min_x > t.max_x || t.min_y > t.max_y) {
        return;
    }
    t.min_x &= ~1;
    t.min_y &= ~1;
    const ScreenVertex* corners[3] = {v0, v1, v2};
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& from = *corners[e];
        const ScreenVertex& to = *corners[(e + 1) % 3];
        const int64_t a = from.y - to.y, b = to.x - from.x;
        const int64_t px = int64_t{t.min_x} * SUBPIXEL_ONE - from.x, py = int64_t{t.min_y} * SUBPIXEL_ONE - from.y;
        t.edge_origin[e] = static_cast<int32_t>(a * px + b * py + fill_bias(from, to));
        t.edge_dx[e] = static_cast<int32_t>(a * SUBPIXEL_ONE);
        t.edge_dy[e] = static_cast<int32_t>(b * SUBPIXEL_ONE);
    }
    const float scale = 1.0f / static_cast<float>(SUBPIXEL_ONE);
    t.x0 = static_cast<float>(v0->x) * scale;
    t.y0 = static_cast<float>(v0->y) * scale;
    const float dx1 = static_cast<float>(v1->x - v0->x) * scale, dy1 = static_cast<float>(v1->y - v0->y) * scale;
    const float dx2 = static_cast<float>(v2->x - v0->x) * scale, dy2 = static_cast<float>(v2->y - v0->y) * scale;
    const float inv_det = 1.0f / (dx1 * dy2 - dx2 * dy1);
    for (int a = 0; a < ATTR_COUNT; ++a) {
        const float da1 = v1->attr[a] - v0->attr[a], da2 = v2->attr[a] - v0->attr[a];
        t.planes[a].a0 = v0->attr[a];
        t.planes[a].dadx = (da1 * dy2 - da2 * dy1) * inv_det;
        t.planes[a].dady = (da2 * dx1 - da1 * dx2) * inv_det;
    }
    t.constant_colour = constant_colour;
    t.colour = colour;
    ++stats.triangles;
    sink.triangle(state, t);
}

uint32_t pack_colour(const ClipVertex& v)
{
    return (static_cast<uint32_t>(v.a) << 24) | (static_cast<uint32_t>(v.r) << 16) |
           (static_cast<uint32_t>(v.g) << 8) | static_cast<uint32_t>(v.b);
}

bool same_colour(const ClipVertex& a, const ClipVertex& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

void clip_and_set_up(const DrawState& state, const RenderTarget& target, const GuardBand& guard, const ClipVertex& a,
                     const ClipVertex& b, const ClipVertex& c, Stats& stats, TriangleSink& sink)
{
    for (const ClipVertex* v : {&a, &b, &c}) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) || !std::isfinite(v->w)) {
            return;
        }
    }
    ClipVertex corners[3] = {a, b, c};
    if (state.flat) {
        // Flat shading takes the first vertex's colour for the whole triangle.
        for (ClipVertex* v : {&corners[1], &corners[2]}) {
            v->r = a.r, v->g = a.g, v->b = a.b, v->a = a.a;
        }
    }
    const bool constant = same_colour(corners[0], corners[1]) && same_colour(corners[0], corners[2]);
    const uint32_t colour = pack_colour(corners[0]);
    ClipVertex polygon[MAX_CLIPPED_VERTICES];
    const int count = clip_triangle(corners[0], corners[1], corners[2], guard, polygon);
    if (count < 3) {
        return;
    }
    ScreenVertex screen[MAX_CLIPPED_VERTICES];
    for (int i = 0; i < count; ++i) {
        screen[i] = to_screen(polygon[i], target);
    }
    for (int i = 1; i + 1 < count; ++i) {
        setup_triangle(state, target, &screen[0], &screen[i], &screen[i + 1], constant, colour, stats, sink);
    }
}

}  // namespace

void ImmediateSink::triangle(const DrawState& state, const TriangleSetup& setup)
{
    rasterize(state, target_, setup, stats_);
}

void draw_triangle(const DrawState& state, const RenderTarget& target, const GuardBand& guard, const ClipVertex& a,
                   const ClipVertex& b, const ClipVertex& c, Stats& stats)
{
    ImmediateSink sink(target, stats);
    clip_and_set_up(state, target, guard, a, b, c, stats, sink);
}

HRESULT draw_primitive_up(const DrawState& state, const RenderTarget& target, D3DPRIMITIVETYPE type, UINT count,
                          DWORD fvf, const void* data, UINT stride, Stats& stats)
{
    ImmediateSink sink(target, stats);
    return draw_primitive_up(state, target, type, count, fvf, data, stride, stats, sink);
}

HRESULT draw_primitive_up(const DrawState& state, const RenderTarget& target, D3DPRIMITIVETYPE type, UINT count,
                          DWORD fvf, const void* data, UINT stride, Stats& stats, TriangleSink& sink)
{
    const UINT vertices = vertex_count(type, count);
    if (data == nullptr || count == 0 || count > MAX_PRIMITIVES || vertices == 0 || stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    // The game's draws are a few vertices each: those stay on the stack.
    ClipVertex small[SMALL_DRAW_VERTICES];
    std::vector<ClipVertex> large;
    ClipVertex* clip = small;
    if (vertices > SMALL_DRAW_VERTICES) {
        large.resize(vertices);
        clip = large.data();
    }
    // Pre-transformed positions are in back-buffer pixels: undone against the back buffer's size, they land
    // on the same place of a larger target.
    const int scale = target.scale > 0 ? target.scale : 1;
    if (!fetch_vertices(fvf, static_cast<const uint8_t*>(data), stride, vertices, state.wvp, target.width / scale,
                        target.height / scale, clip)) {
        return D3DERR_INVALIDCALL;
    }
    const GuardBand guard = guard_band_for(target.width, target.height);
    for (UINT i = 0; i < count; ++i) {
        switch (type) {
        case D3DPT_TRIANGLELIST:
            clip_and_set_up(state, target, guard, clip[3 * i], clip[3 * i + 1], clip[3 * i + 2], stats, sink);
            break;
        case D3DPT_TRIANGLESTRIP:
            // Odd triangles of a strip swap two corners to keep the winding of the first.
            if (i & 1) {
                clip_and_set_up(state, target, guard, clip[i + 1], clip[i], clip[i + 2], stats, sink);
            } else {
                clip_and_set_up(state, target, guard, clip[i], clip[i + 1], clip[i + 2], stats, sink);
            }
            break;
        default: clip_and_set_up(state, target, guard, clip[0], clip[i + 1], clip[i + 2], stats, sink); break;
        }
    }
    return D3D_OK;
}

}  // namespace qv::d3d8::pipeline
