// The software device's fixed-function pipeline, stage by stage: state -> vertex -> clip -> setup -> raster ->
// fragment (with the sampler). In: a draw's derived state and vertices; out: pixels in the device's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d8/types.h"

namespace qv::d3d8::pipeline {

constexpr int MAX_TEXTURE_LEVELS = 16;
constexpr int RENDER_STATE_COUNT = 256;
constexpr int STAGE_COUNT = 8;
constexpr int STAGE_STATE_COUNT = 32;

// ---- Sampling view of a texture (filled by the texture object, read by the sampler) ----------------------
struct SampleLevel {
    // A8R8G8B8, `stride` texels per row: each row carries a copy of its first texel after its last, so a
    // bilinear pair at the right edge of a wrapped level is one contiguous read.
    const uint32_t* texels = nullptr;
    // Power-of-two levels only, for the vector sampler: rows of `width` + 1 entries, entry x of row y the texels
    // (x, y) and (x, y + 1), wrapped, the last entry a copy of the first; the 16 bytes at entry x are the four
    // texels a bilinear sample there reads, (x, y), (x, y + 1), (x + 1, y), (x + 1, y + 1): one load each.
    const uint32_t* blocks = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int width_log2 = 0;   // valid when pow2
    int height_log2 = 0;
    bool pow2 = false;    // both sizes powers of two: wrap by mask
};

struct SampleTexture {
    int level_count = 0;
    SampleLevel levels[MAX_TEXTURE_LEVELS];
};

// ---- Render target: the device's back buffer and depth buffer ----------------------------------------
// The depth buffer's blocks: squares of this side, aligned to the target's origin (and so within one tile).
constexpr int DEPTH_BLOCK_LOG2 = 4;
constexpr int DEPTH_BLOCK = 1 << DEPTH_BLOCK_LOG2;

// Both buffers are allocated to even width and height so that 2 x 2 quads never leave them.
struct RenderTarget {
    uint32_t* color = nullptr;
    uint16_t* depth = nullptr;  // null without a depth buffer
    int pitch = 0;              // pixels between rows of both buffers
    int width = 0;              // the visible size (viewport)
    int height = 0;
    int scale = 1;              // render scale: target pixels per back-buffer pixel along each side
    // Per depth block (at block_record_index), a depth no stored depth of the block exceeds (the low 16 bits;
    // BLOCK_STALE set when depths were written there since it was last the greatest of them): a triangle whose
    // nearest depth over a block lies beyond it fails the depth test there wholly. Null: none kept. Clears and
    // every draw that writes depth keep it true (raster.cpp, clear.cpp).
    uint32_t* block_far = nullptr;
    int block_groups = 0;  // groups of blocks along a row of the target
};

constexpr uint32_t BLOCK_STALE = 0x10000;
constexpr uint32_t BLOCK_DEPTH_MASK = 0xFFFF;

// The records are kept by groups of 4 x 4 blocks, each group's 16 together in one cache line, so that threads
// drawing neighbouring tiles never write the same line.
constexpr int BLOCK_GROUP_LOG2 = 2;
constexpr int BLOCK_GROUP = 1 << BLOCK_GROUP_LOG2;

inline size_t block_record_index(int block_groups, int column, int row)
{
    const size_t group = static_cast<size_t>(row >> BLOCK_GROUP_LOG2) * static_cast<size_t>(block_groups) +
                         static_cast<size_t>(column >> BLOCK_GROUP_LOG2);
    return group * BLOCK_GROUP * BLOCK_GROUP + static_cast<size_t>(((row & (BLOCK_GROUP - 1)) << BLOCK_GROUP_LOG2) +
                                                                   (column & (BLOCK_GROUP - 1)));
}

// Block groups along a side of this many pixels.
inline int block_groups_for(int size)
{
    constexpr int GROUP_PIXELS = DEPTH_BLOCK * BLOCK_GROUP;
    return size > 0 ? (size + GROUP_PIXELS - 1) / GROUP_PIXELS : 0;
}

// The number of block records a target of this size has (whole groups).
inline size_t depth_block_count(int width, int height)
{
    return static_cast<size_t>(block_groups_for(width)) * static_cast<size_t>(block_groups_for(height)) *
           BLOCK_GROUP * BLOCK_GROUP;
}

// ---- State: the device's stored state and what one draw derives from it (state.cpp) -------------------
struct StoredState {
    DWORD render[RENDER_STATE_COUNT];
    DWORD stage[STAGE_COUNT][STAGE_STATE_COUNT];
    D3DMATRIX world;
    D3DMATRIX view;
    D3DMATRIX projection;
};

// The device's defaults after creation and after Reset.
void set_default_state(StoredState& state, bool depth_buffer);

struct DrawState {
    float wvp[4][4];  // world x view x projection
    DWORD cull = D3DCULL_CCW;
    bool flat = false;
    bool z_test = false;
    bool z_write = false;
    DWORD z_func = D3DCMP_LESSEQUAL;
    bool blend = false;
    DWORD src_blend = D3DBLEND_ONE;
    DWORD dest_blend = D3DBLEND_ZERO;
    bool alpha_test = false;
    DWORD alpha_func = D3DCMP_ALWAYS;
    uint32_t alpha_ref = 0;
    const SampleTexture* texture = nullptr;  // null: no texture bound (diffuse alone)
    DWORD mag_filter = D3DTEXF_POINT;
    DWORD min_filter = D3DTEXF_POINT;
    DWORD mip_filter = D3DTEXF_NONE;
    DWORD address_u = D3DTADDRESS_WRAP;
    DWORD address_v = D3DTADDRESS_WRAP;
    int lod_bias = 0;        // 8.8 fixed point
    int base_level = 0;      // D3DTSS_MAXMIPLEVEL, clamped to the chain
    DWORD color_op = D3DTOP_MODULATE;
    DWORD color_arg1 = D3DTA_TEXTURE;
    DWORD color_arg2 = D3DTA_DIFFUSE;
    DWORD alpha_op = D3DTOP_SELECTARG1;
    DWORD alpha_arg1 = D3DTA_TEXTURE;
    DWORD alpha_arg2 = D3DTA_DIFFUSE;
    uint32_t texture_factor = 0xFFFFFFFFu;
    bool simd = false;       // the vector quad shader handles this state
};

// Derives a draw's state; the texture view may be null.
void derive_draw_state(const StoredState& stored, const SampleTexture* texture, DrawState& out);

// Which quad shader draws: the vector one where it applies (the default) or always the scalar reference.
void set_simd_enabled(bool enabled);
bool simd_enabled();
// The widest vector path allowed: 0 scalar, 1 SSE2, 2 AVX2 (the default); the processor may offer less.
void set_simd_level(int level);
// The vector path in use: the allowed one the processor has.
int simd_level();

// ---- Vertex (vertex.cpp) --------------------------------------------------------------------------------
// A vertex in clip space with its attributes; colour channels in 0..255.
struct ClipVertex {
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
};

// Reads `count` vertices of a flexible vertex format and takes them to clip space: untransformed positions
// through world x view x projection, pre-transformed ones (screen x, y, z and 1 / w) back from the viewport of
// the given size. False for a format without a position or a stride too small for it.
bool fetch_vertices(DWORD fvf, const uint8_t* data, UINT stride, UINT count, const float wvp[4][4], int width,
                    int height, ClipVertex* out);

// ---- Clip (clip.cpp) ------------------------------------------------------------------------------------
constexpr int MAX_CLIPPED_VERTICES = 3 + 7;

// The guard band: clip-space |x| <= guard_x * w, |y| <= guard_y * w keeps screen coordinates within the
// range the rasteriser's 32-bit edge functions can hold.
struct GuardBand {
    float guard_x;
    float guard_y;
};

GuardBand guard_band_for(int width, int height);

// Clips a triangle against near (z >= 0), far (z <= w) and the guard band; returns the vertex count of the
// convex polygon left (0 when nothing is left). Vertices are written to `out`.
int clip_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const GuardBand& guard,
                  ClipVertex* out);

// ---- Setup (setup.cpp) ----------------------------------------------------------------------------------
enum Attribute { ATTR_WINV, ATTR_UW, ATTR_VW, ATTR_Z, ATTR_R, ATTR_G, ATTR_B, ATTR_A, ATTR_COUNT };

// a(px, py) = a0 + dadx * (px - x0) + dady * (py - y0), with (x0, y0) the first vertex.
struct Plane {
    float a0, dadx, dady;
};

constexpr int SUBPIXEL_BITS = 4;
constexpr int SUBPIXEL_ONE = 1 << SUBPIXEL_BITS;

struct TriangleSetup {
    int min_x, min_y, max_x, max_y;  // pixel bounds, inclusive, inside the target; min_x and min_y even
    int32_t edge_origin[3];          // edge values (bias included) at pixel (min_x, min_y)
    int32_t edge_dx[3];              // change per pixel to the right
    int32_t edge_dy[3];              // change per pixel down
    float x0, y0;                    // plane anchor
    Plane planes[ATTR_COUNT];
    bool constant_colour;            // all vertices share one colour
    uint32_t colour;                 // that colour (A8R8G8B8), when constant
};

struct Stats {
    uint64_t triangles = 0;  // triangles that reached the rasteriser
    uint64_t fragments = 0;  // pixels covered (before depth and alpha tests) in the blocks walked
    uint64_t hidden_quads = 0;  // covered quads the coarse depth test dropped before shading
    uint64_t hidden_blocks = 0;  // depth blocks a triangle was found hidden in as a whole, not walked
};

// Where set-up triangles go: rasterised at once on the calling thread (ImmediateSink), or binned into screen
// tiles for the worker threads (TileRenderer, workers.h). Either way each pixel sees its triangles in order.
class TriangleSink {
public:
    virtual void triangle(const DrawState& state, const TriangleSetup& setup) = 0;

protected:
    ~TriangleSink() = default;
};

class ImmediateSink final : public TriangleSink {
public:
    ImmediateSink(const RenderTarget& target, Stats& stats) : target_(target), stats_(stats) {}
    void triangle(const DrawState& state, const TriangleSetup& setup) override;

private:
    const RenderTarget& target_;
    Stats& stats_;
};

// Draws one triangle through clip, setup, raster and fragment.
void draw_triangle(const DrawState& state, const RenderTarget& target, const GuardBand& guard, const ClipVertex& a,
                   const ClipVertex& b, const ClipVertex& c, Stats& stats);

// Draws primitives of a flexible vertex format from memory, on the calling thread.
HRESULT draw_primitive_up(const DrawState& state, const RenderTarget& target, D3DPRIMITIVETYPE type, UINT count,
                          DWORD fvf, const void* data, UINT stride, Stats& stats);
// The same with the set-up triangles handed to `sink`; `stats` counts the triangles set up.
HRESULT draw_primitive_up(const DrawState& state, const RenderTarget& target, D3DPRIMITIVETYPE type, UINT count,
                          DWORD fvf, const void* data, UINT stride, Stats& stats, TriangleSink& sink);

// ---- Raster (raster.cpp) ---------------------------------------------------------------------------------
// Walks the triangle's 2 x 2 quads and hands each covered one to the fragment stage.
void rasterize(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup, Stats& stats);
// The same for the part of the triangle inside columns [x0, x1) and rows [y0, y1); x0 and y0 even. Quads never
// straddle such a rectangle, so the pixels it draws are exactly the whole triangle's pixels inside it.
void rasterize_in_rect(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup, int x0, int y0,
                       int x1, int y1, Stats& stats);

// Coarse depth rejection of hidden runs of quads before shading (on by default; the pixels are the same either way).
void set_coarse_depth_enabled(bool enabled);

// ---- Fragment (fragment.cpp) -----------------------------------------------------------------------------
// Lane order of a quad: 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1).
constexpr int QUAD_LANES = 4;

// Covered quads of one triangle, handed over together.
constexpr int QUAD_BATCH_SIZE = 128;
struct QuadBatch {
    int count = 0;
    int32_t x[QUAD_BATCH_SIZE];
    int32_t y[QUAD_BATCH_SIZE];
    uint8_t mask[QUAD_BATCH_SIZE];  // lanes covered
};

struct QuadShader {
    void (*shade)(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup,
                  const QuadBatch& quads);
};

// The quad shader for a draw: the vector one when `state.simd`, else the scalar reference.
QuadShader select_quad_shader(const DrawState& state);

void shade_quad_scalar(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup, int x,
                       int y, unsigned mask);
void shade_quads_scalar(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup,
                        const QuadBatch& quads);

// ---- Sampler (sampler.cpp) -------------------------------------------------------------------------------
constexpr int LOD_FRACTION_BITS = 8;

// log2 of a squared texel footprint, halved: the level of detail in 8.8 fixed point.
int lod_from_rho_squared(float rho_squared);

// The texel values a quad reads: LOD from the lanes' differences, then per lane the filtered colour
// (A8R8G8B8). The scalar reference of the vector sampler.
void sample_quad_scalar(const DrawState& state, const float u[QUAD_LANES], const float v[QUAD_LANES],
                        uint32_t out[QUAD_LANES]);

// Rounded x / 255 for x in 0..65535 + 127.
inline uint32_t div255(uint32_t x)
{
    return (x + 127) / 255;
}

}  // namespace qv::d3d8::pipeline
