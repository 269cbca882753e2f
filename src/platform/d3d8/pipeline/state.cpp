// Pipeline state: the device's defaults, and the state one draw derives from what the device stores
// (combined transform, depth, blend, texture stage 0). In: stored states and a texture view; out: DrawState.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

namespace {

// derive_draw_state copies the answer into the draw state, so a change affects only states derived
// afterwards.
bool simd_switch = true;

// Computes out = a * b. The result is written while the inputs are still being read, so out must
// not overlap a or b.
void multiply(const float a[4][4], const float b[4][4], float out[4][4])
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
        }
    }
}

D3DMATRIX identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

bool is_linear(DWORD filter)
{
    return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC;
}

}  // namespace

void set_simd_enabled(bool enabled)
{
    simd_switch = enabled;
}

// Builds without SSE2 answer false whatever was set through set_simd_enabled.
bool simd_enabled()
{
#if defined(__SSE2__)
    return simd_switch;
#else
    return false;
#endif
}

// Overwrites every render state, stage state and the three transforms, so nothing from earlier use
// survives. With these defaults a textured draw takes the scalar path, because point filters and
// the SELECTARG1 alpha operation fail the test at the end of derive_draw_state.
void set_default_state(StoredState& state, bool depth_buffer)
{
    // Clearing first gives the states not listed below a defined value of 0.
    std::fill(&state.render[0], &state.render[0] + RENDER_STATE_COUNT, 0u);
    DWORD* r = state.render;
    r[D3DRS_ZENABLE] = depth_buffer ? D3DZB_TRUE : D3DZB_FALSE;
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_ALPHATESTENABLE] = FALSE;
    r[D3DRS_LASTPIXEL] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAREF] = 0;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_ALPHABLENDENABLE] = FALSE;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    for (int s = 0; s < STAGE_COUNT; ++s) {
        DWORD* t = state.stage[s];
        // The zero fill also settles the mip bias, whose bits read back as 0.0f, and the highest
        // mip level allowed, which starts at level 0.
        std::fill(t, t + STAGE_STATE_COUNT, 0u);
        // Only stage 0 starts active; the later ones are disabled.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        t[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
    }
    state.world = identity();
    state.view = identity();
    state.projection = identity();
}

// Reads stage 0 alone and leaves the stored state untouched. The result keeps the texture pointer
// rather than a copy, so the texture must outlive the use of out.
void derive_draw_state(const StoredState& stored, const SampleTexture* texture, DrawState& out)
{
    float world_view[4][4];
    // Vectors are rows here, so the transform applied first stands on the left: world, then view,
    // then projection. The temporary is needed because multiply cannot work in place.
    multiply(stored.world.m, stored.view.m, world_view);
    multiply(world_view, stored.projection.m, out.wvp);

    const DWORD* r = stored.render;
    out.cull = r[D3DRS_CULLMODE];
    out.flat = r[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Any nonzero setting turns the test on, so D3DZB_USEW acts like D3DZB_TRUE.
    out.z_test = r[D3DRS_ZENABLE] != D3DZB_FALSE;
    // Turning the depth test off also stops depth writes, even with ZWRITEENABLE set.
    out.z_write = out.z_test && r[D3DRS_ZWRITEENABLE] != FALSE;
    out.z_func = r[D3DRS_ZFUNC];
    out.blend = r[D3DRS_ALPHABLENDENABLE] != FALSE;
    out.src_blend = r[D3DRS_SRCBLEND];
    out.dest_blend = r[D3DRS_DESTBLEND];
    out.alpha_test = r[D3DRS_ALPHATESTENABLE] != FALSE;
    out.alpha_func = r[D3DRS_ALPHAFUNC];
    out.alpha_ref = r[D3DRS_ALPHAREF] & 0xFF;
    out.texture_factor = r[D3DRS_TEXTUREFACTOR];

    const DWORD* t = stored.stage[0];
    // A texture without levels counts as none, so level_count - 1 below cannot go negative and the
    // sampler can rely on level 0.
    out.texture = (texture != nullptr && texture->level_count > 0) ? texture : nullptr;
    out.mag_filter = t[D3DTSS_MAGFILTER];
    out.min_filter = t[D3DTSS_MINFILTER];
    out.mip_filter = t[D3DTSS_MIPFILTER];
    out.address_u = t[D3DTSS_ADDRESSU];
    out.address_v = t[D3DTSS_ADDRESSV];
    float bias;
    const DWORD bias_bits = t[D3DTSS_MIPMAPLODBIAS];
    static_assert(sizeof(bias) == sizeof(bias_bits));
    // The stage state holds the bits of a float in a DWORD; copying them avoids both a numeric
    // conversion and an aliasing violation.
    std::memcpy(&bias, &bias_bits, sizeof(bias));
    constexpr float MAX_BIAS = 16.0f;
    // NaN would pass through clamp and make the integer conversion below undefined, so non-finite
    // values become 0.
    bias = std::isfinite(bias) ? std::clamp(bias, -MAX_BIAS, MAX_BIAS) : 0.0f;
    // In level-of-detail units a bias of -0.5 is -128, and the limits are +-4096.
    out.lod_bias = static_cast<int>(bias * (1 << LOD_FRACTION_BITS));
    // The minimum is taken unsigned, before the cast: a stored 0xFFFFFFFF selects the last level
    // instead of turning into -1.
    out.base_level = out.texture ? static_cast<int>(std::min<DWORD>(t[D3DTSS_MAXMIPLEVEL],
                                                                    static_cast<DWORD>(out.texture->level_count - 1)))
                                 : 0;
    out.color_op = t[D3DTSS_COLOROP];
    out.color_arg1 = t[D3DTSS_COLORARG1];
    out.color_arg2 = t[D3DTSS_COLORARG2];
    out.alpha_op = t[D3DTSS_ALPHAOP];
    out.alpha_arg1 = t[D3DTSS_ALPHAARG1];
    out.alpha_arg2 = t[D3DTSS_ALPHAARG2];

    // The vector shader covers the game's state: texture x diffuse (or diffuse alone), wrapped power-of-two
    // levels, linear filters, LESSEQUAL depth and source-alpha blending; everything else takes the scalar reference.
    const auto modulates = [](DWORD op, DWORD a1, DWORD a2) {
        const DWORD x = a1 & D3DTA_SELECTMASK, y = a2 & D3DTA_SELECTMASK;
        // At stage 0 nothing has been computed yet, so CURRENT means the diffuse colour.
        const bool diffuse_x = x == D3DTA_DIFFUSE || x == D3DTA_CURRENT;
        const bool diffuse_y = y == D3DTA_DIFFUSE || y == D3DTA_CURRENT;
        // Comparing each argument with its masked value rejects modifiers such as complement or
        // alpha replicate. The texture may be on either side of the product.
        return op == D3DTOP_MODULATE && a1 == (a1 & D3DTA_SELECTMASK) && a2 == (a2 & D3DTA_SELECTMASK) &&
               ((x == D3DTA_TEXTURE && diffuse_y) || (y == D3DTA_TEXTURE && diffuse_x));
    };
    bool pow2 = true;
    // Each level must qualify, since any of them may be read; the loop stops at the first that
    // does not.
    for (int i = 0; out.texture != nullptr && pow2 && i < out.texture->level_count; ++i) {
        pow2 = out.texture->levels[i].pow2;
    }
    // Without a texture the stage passes diffuse whatever its operations.
    const bool textured = out.texture == nullptr ||
                          (pow2 && modulates(out.color_op, out.color_arg1, out.color_arg2) &&
                           modulates(out.alpha_op, out.alpha_arg1, out.alpha_arg2) &&
                           out.address_u == D3DTADDRESS_WRAP && out.address_v == D3DTADDRESS_WRAP &&
                           is_linear(out.mag_filter) && is_linear(out.min_filter));
    // The depth function matters only while testing, and the blend factors only while blending.
    // The mip filter is not checked, so it never forces the scalar path.
    out.simd = simd_enabled() && textured && (!out.z_test || out.z_func == D3DCMP_LESSEQUAL) && !out.alpha_test &&
               (!out.blend || (out.src_blend == D3DBLEND_SRCALPHA && out.dest_blend == D3DBLEND_INVSRCALPHA));
}

}  // namespace qv::d3d8::pipeline
