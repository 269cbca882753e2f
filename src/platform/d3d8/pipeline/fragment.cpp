// Fragment stage, the scalar reference: perspective-correct attributes per pixel, texture stage 0, alpha test,
// depth test against the 16-bit buffer, blending and the write. In: a covered quad; out: pixels and depths.
#include <algorithm>

#include "d3d8/pipeline/fragment_detail.h"
#include "d3d8/pipeline/sampler_detail.h"

namespace qv::d3d8::pipeline {

namespace detail {

// The incoming value stands on the left, so D3DCMP_LESS passes a fragment nearer than the stored
// depth. The depth test passes the buffer's value as reference and the alpha test passes the
// state's alpha_ref. D3DCMP_ALWAYS and unknown codes fall to the default and pass.
bool compare(DWORD func, uint32_t value, uint32_t reference)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
    }
}

namespace {

constexpr uint32_t CHANNEL_MAX = 255;

uint32_t channel(uint32_t colour, int shift)
{
    return (colour >> shift) & 0xFF;
}

// Works on the whole packed colour. The caller then picks the channels it needs, so one call
// serves red, green and blue.
uint32_t argument(DWORD arg, uint32_t diffuse, uint32_t texel, uint32_t factor)
{
    constexpr DWORD COMPLEMENT = 0x10, ALPHA_REPLICATE = 0x20;
    uint32_t value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE: value = texel; break;
    case D3DTA_TFACTOR: value = factor; break;
    case D3DTA_SPECULAR: value = 0; break;  // no specular colour is fetched
    default: value = diffuse; break;        // diffuse, and current (stage 0 has nothing before it)
    }
    // Complement comes before replication, so with both flags the inverted alpha is spread:
    // 0x40112233 becomes 0xBFEEDDCC, then 0xBFBFBFBF.
    if (arg & COMPLEMENT) {
        value = ~value;
    }
    if (arg & ALPHA_REPLICATE) {
        const uint32_t a = value >> 24;
        value = (a << 24) | (a << 16) | (a << 8) | a;
    }
    return value;
}

// Takes and returns one channel in 0..255. The scaled modulates multiply after the division and
// then saturate: 255 and 100 give 100, so 2X yields 200 and 4X yields 255 instead of 400. Without
// the clamp the excess would spill into the next channel when combine shifts the result into
// place.
uint32_t operate(DWORD op, uint32_t a, uint32_t b)
{
    switch (op) {
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return div255(a * b);
    case D3DTOP_MODULATE2X: return std::min(CHANNEL_MAX, 2 * div255(a * b));
    case D3DTOP_MODULATE4X: return std::min(CHANNEL_MAX, 4 * div255(a * b));
    case D3DTOP_ADD: return std::min(CHANNEL_MAX, a + b);
    default: return a;  // SELECTARG1, and operations this device does not offer
    }
}

// Factors are on a 0..255 scale where 255 means one. Only the colour factors depend on shift; the
// alpha ones are the same for each channel.
uint32_t blend_factor(DWORD factor, int shift, uint32_t src, uint32_t dst)
{
    const uint32_t sa = channel(src, 24);
    constexpr uint32_t DEST_ALPHA = CHANNEL_MAX;  // the back buffer has no alpha: it reads as opaque
    switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return CHANNEL_MAX;
    case D3DBLEND_SRCCOLOR: return channel(src, shift);
    case D3DBLEND_INVSRCCOLOR: return CHANNEL_MAX - channel(src, shift);
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return CHANNEL_MAX - sa;
    case D3DBLEND_DESTALPHA: return DEST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return CHANNEL_MAX - DEST_ALPHA;
    case D3DBLEND_DESTCOLOR: return channel(dst, shift);
    case D3DBLEND_INVDESTCOLOR: return CHANNEL_MAX - channel(dst, shift);
    // With destination alpha fixed at 255 the minimum is 0, so this factor removes its term.
    case D3DBLEND_SRCALPHASAT: return std::min(sa, CHANNEL_MAX - DEST_ALPHA);
    default: return CHANNEL_MAX;
    }
}

}  // namespace

uint32_t combine(const DrawState& state, uint32_t diffuse, uint32_t texel)
{
    if (state.texture == nullptr || state.color_op == D3DTOP_DISABLE) {
        return diffuse;
    }
    const uint32_t factor = state.texture_factor;
    const uint32_t c1 = argument(state.color_arg1, diffuse, texel, factor);
    const uint32_t c2 = argument(state.color_arg2, diffuse, texel, factor);
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        result |= operate(state.color_op, channel(c1, shift), channel(c2, shift)) << shift;
    }
    // The loop above leaves the top byte empty. Diffuse alpha fills it unless the alpha operation
    // is enabled, which lets colour and alpha be combined by different rules.
    uint32_t alpha = channel(diffuse, 24);
    if (state.alpha_op != D3DTOP_DISABLE) {
        const uint32_t a1 = argument(state.alpha_arg1, diffuse, texel, factor);
        const uint32_t a2 = argument(state.alpha_arg2, diffuse, texel, factor);
        alpha = operate(state.alpha_op, channel(a1, 24), channel(a2, 24));
    }
    return result | (alpha << 24);
}

// The top byte of the result stays zero, so source alpha is gone afterwards; the caller must run
// the alpha test first and set the X byte itself.
uint32_t blend(const DrawState& state, uint32_t src, uint32_t dst)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = channel(src, shift), d = channel(dst, shift);
        // Both products are summed before the single division, so rounding happens once. The sum
        // can pass full scale: with both factors ONE, 200 and 100 give 76500, which divides to 300
        // and is clamped to 255.
        const uint32_t sum = s * blend_factor(state.src_blend, shift, src, dst) +
                             d * blend_factor(state.dest_blend, shift, src, dst);
        result |= std::min(CHANNEL_MAX, div255(sum)) << shift;
    }
    return result;
}

uint32_t to_depth(float z)
{
    // Written so that a NaN fails the comparison and becomes 0; converting a NaN or a negative
    // float to unsigned would be undefined.
    z = z > 0.0f ? z : 0.0f;
    z = z < 1.0f ? z : 1.0f;
    // Rounds to nearest: 0.5 gives 32768 and 1.0 gives 65535, so the result always fits the 16-bit
    // buffer.
    return static_cast<uint32_t>(z * DEPTH_SCALE + 0.5f);
}

uint32_t to_channel(float c)
{
    c = c > 0.0f ? c : 0.0f;
    c = c < CHANNEL_LIMIT ? c : CHANNEL_LIMIT;
    return static_cast<uint32_t>(c + 0.5f);
}

}  // namespace detail

using namespace detail;

void shade_quad_scalar(const DrawState& state, const RenderTarget& target, const TriangleSetup& t, int x, int y,
                       unsigned mask)
{
    // The planes are evaluated relative to the triangle's anchor, so the quad's position is made
    // relative to it once and each lane adds its 0 or 1 offset.
    const float qx = static_cast<float>(x) - t.x0, qy = static_cast<float>(y) - t.y0;
    // Depth first: lanes behind what is drawn drop out, and a quad with none left costs no sampling. The test
    // reads the buffer as the per-lane order would, since no lane of a quad writes another's pixel.
    uint32_t depth[QUAD_LANES];
    size_t index[QUAD_LANES];
    for (int lane = 0; lane < QUAD_LANES; ++lane) {
        // Bit 0 of the lane steps right and bit 1 steps down. The index is computed for uncovered
        // lanes too, but the buffers are touched only where the mask bit is set.
        index[lane] = static_cast<size_t>(y + (lane >> 1)) * static_cast<size_t>(target.pitch) +
                      static_cast<size_t>(x + (lane & 1));
        // Depth is used as interpolated, without the multiplication by w that the other attributes
        // need.
        depth[lane] = to_depth(interpolate(t.planes[ATTR_Z], qx + LANE_X[lane], qy + LANE_Y[lane]));
        if ((mask & (1u << lane)) != 0 && state.z_test && target.depth != nullptr &&
            !compare(state.z_func, depth[lane], target.depth[index[lane]])) {
            mask &= ~(1u << lane);
        }
    }
    if (mask == 0) {
        return;
    }
    // Texture coordinates are stored divided by w, which is linear across the screen.
    // Interpolating 1/w as 0.25 gives w = 4, so a stored 0.125 becomes u = 0.5. All four lanes are
    // filled, masked or not, because the sampler takes the quad whole.
    float w[QUAD_LANES], u[QUAD_LANES], v[QUAD_LANES];
    for (int lane = 0; lane < QUAD_LANES; ++lane) {
        const float fx = qx + LANE_X[lane], fy = qy + LANE_Y[lane];
        w[lane] = 1.0f / interpolate(t.planes[ATTR_WINV], fx, fy);
        u[lane] = interpolate(t.planes[ATTR_UW], fx, fy) * w[lane];
        v[lane] = interpolate(t.planes[ATTR_VW], fx, fy) * w[lane];
    }
    uint32_t texels[QUAD_LANES] = {};
    if (state.texture != nullptr) {
        sample_quad_scalar(state, u, v, texels);
    }
    for (int lane = 0; lane < QUAD_LANES; ++lane) {
        if ((mask & (1u << lane)) == 0) {
            continue;
        }
        const float fx = qx + LANE_X[lane], fy = qy + LANE_Y[lane];
        uint32_t diffuse = t.colour;
        if (!t.constant_colour) {
            diffuse = (to_channel(interpolate(t.planes[ATTR_A], fx, fy) * w[lane]) << 24) |
                      (to_channel(interpolate(t.planes[ATTR_R], fx, fy) * w[lane]) << 16) |
                      (to_channel(interpolate(t.planes[ATTR_G], fx, fy) * w[lane]) << 8) |
                      to_channel(interpolate(t.planes[ATTR_B], fx, fy) * w[lane]);
        }
        uint32_t colour = combine(state, diffuse, texels[lane]);
        // A rejected lane skips the depth write as well as the colour, so cut-out texels do not
        // hide what is drawn behind them later.
        if (state.alpha_test && !compare(state.alpha_func, colour >> 24, state.alpha_ref)) {
            continue;
        }
        if (state.blend) {
            colour = blend(state, colour, target.color[index[lane]]);
        }
        target.color[index[lane]] = colour | OPAQUE_PIXEL;
        if (state.z_write && target.depth != nullptr) {
            target.depth[index[lane]] = static_cast<uint16_t>(depth[lane]);
        }
    }
}

// One state and one triangle setup serve the whole batch; only position and coverage mask change
// per quad.
void shade_quads_scalar(const DrawState& state, const RenderTarget& target, const TriangleSetup& setup,
                        const QuadBatch& quads)
{
    for (int i = 0; i < quads.count; ++i) {
        shade_quad_scalar(state, target, setup, quads.x[i], quads.y[i], quads.mask[i]);
    }
}

// Both shaders share one signature, so the caller can keep the result and use it without knowing
// which was chosen.
QuadShader select_quad_shader(const DrawState& state)
{
    return state.simd ? vector_quad_shader() : QuadShader{shade_quads_scalar};
}

}  // namespace qv::d3d8::pipeline
