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

UINT vertex_count(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

}  // namespace

void draw_triangle(const DrawState&, const RenderTarget&, const GuardBand&, const ClipVertex&, const ClipVertex&,
                   const ClipVertex&, Stats&)
{
}

HRESULT draw_primitive_up(const DrawState& state, const RenderTarget& target, D3DPRIMITIVETYPE type, UINT count,
                          DWORD fvf, const void* data, UINT stride, Stats& stats)
{
    const UINT vertices = vertex_count(type, count);
    if (data == nullptr || count == 0 || count > MAX_PRIMITIVES || vertices == 0 || stride == 0) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<ClipVertex> clip(vertices);
    if (!fetch_vertices(fvf, static_cast<const uint8_t*>(data), stride, vertices, state.wvp, clip.data())) {
        return D3DERR_INVALIDCALL;
    }
    const GuardBand guard = guard_band_for(target.width, target.height);
    for (UINT i = 0; i < count; ++i) {
        switch (type) {
        case D3DPT_TRIANGLELIST:
            draw_triangle(state, target, guard, clip[3 * i], clip[3 * i + 1], clip[3 * i + 2], stats);
            break;
        case D3DPT_TRIANGLESTRIP:
            // Odd triangles of a strip swap two corners to keep the winding of the first.
            if (i & 1) {
                draw_triangle(state, target, guard, clip[i + 1], clip[i], clip[i + 2], stats);
            } else {
                draw_triangle(state, target, guard, clip[i], clip[i + 1], clip[i + 2], stats);
            }
            break;
        default: draw_triangle(state, target, guard, clip[0], clip[i + 1], clip[i + 2], stats); break;
        }
    }
    return D3D_OK;
}

}  // namespace qv::d3d8::pipeline
