// Vertex fetch and transform: reads positions, diffuse colours and the first texture coordinates of a
// flexible vertex format and takes positions to clip space with row vectors (p' = p x WVP), or back from the
// screen for pre-transformed vertices.
#include <cstring>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

namespace {

constexpr DWORD POSITION_MASK = 0x00E;
constexpr DWORD TEX_COUNT_SHIFT = 8;
constexpr DWORD TEX_COUNT_MASK = 0xF00;
constexpr DWORD WHITE = 0xFFFFFFFFu;

float read_float(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

DWORD read_dword(const uint8_t* p)
{
    DWORD d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

}  // namespace

bool fetch_vertices(DWORD fvf, const uint8_t* data, UINT stride, UINT count, const float m[4][4], int width,
                    int height, ClipVertex* out)
{
    const DWORD position = fvf & POSITION_MASK;
    if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) {
        return false;
    }
    const bool transformed = position == D3DFVF_XYZRHW;
    UINT offset = (transformed ? 4 : 3) * sizeof(float);
    if (fvf & D3DFVF_NORMAL) {
        offset += 3 * sizeof(float);
    }
    const UINT diffuse_offset = offset;
    if (fvf & D3DFVF_DIFFUSE) {
        offset += sizeof(DWORD);
    }
    if (fvf & D3DFVF_SPECULAR) {
        offset += sizeof(DWORD);
    }
    const UINT tex_offset = offset;
    const bool has_tex = ((fvf & TEX_COUNT_MASK) >> TEX_COUNT_SHIFT) > 0;
    if (has_tex) {
        offset += 2 * sizeof(float);
    }
    if (stride < offset) {
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        const uint8_t* v = data + static_cast<size_t>(i) * stride;
        const float x = read_float(v), y = read_float(v + 4), z = read_float(v + 8);
        ClipVertex& c = out[i];
        if (transformed) {
            // Screen position and 1 / w: undo the viewport so that clipping and interpolation treat it alike.
            const float rhw = read_float(v + 12);
            const float w = rhw > 0.0f ? 1.0f / rhw : 1.0f;
            const float half_w = static_cast<float>(width) * 0.5f, half_h = static_cast<float>(height) * 0.5f;
            c.x = (x / half_w - 1.0f) * w;
            c.y = (1.0f - y / half_h) * w;
            c.z = z * w;
            c.w = w;
        } else {
            c.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
            c.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
            c.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
            c.w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        }
        const DWORD colour = (fvf & D3DFVF_DIFFUSE) ? read_dword(v + diffuse_offset) : WHITE;
        c.a = static_cast<float>(colour >> 24);
        c.r = static_cast<float>((colour >> 16) & 0xFF);
        c.g = static_cast<float>((colour >> 8) & 0xFF);
        c.b = static_cast<float>(colour & 0xFF);
        c.u = has_tex ? read_float(v + tex_offset) : 0.0f;
        c.v = has_tex ? read_float(v + tex_offset + 4) : 0.0f;
    }
    return true;
}

}  // namespace qv::d3d8::pipeline
