// How software devices are configured and made: the caps and formats of a typical device, the factories the
// tools and tests use, Direct3DCreate8, and the switches that hold for every device (observer, rasterization).
#include <new>

#include "backend.h"
#include "d3d8/device.h"
#include "d3d8/direct3d.h"

namespace qv::d3d8 {

namespace {

// Two file-level variables hold the observer and the rasterization switch. Devices read them at
// each call, so a change also reaches devices that already exist. The rest builds in layers: a
// filled DeviceConfig goes into a Direct3D object, and that object's CreateDevice turns present
// parameters into a device. Direct3DCreate8 joins the first two layers behind its own checks,
// while tools and tests can enter at any layer.
constexpr DWORD DEFAULT_MAX_TEXTURE_SIZE = 2048;

DeviceObserver* current_observer = nullptr;
bool draw_rasterization = true;

}  // namespace

// Only the pointer is kept, so the observer must outlive its installation. Passing null brings the
// silent one back.
void set_device_observer(DeviceObserver* o)
{
    current_observer = o;
}

DeviceObserver& device_observer()
{
    // Built on the first call and shared by all devices. Returning a reference in every case lets
    // the device methods report without a null check.
    static DeviceObserver silent;
    return current_observer ? *current_observer : silent;
}

// When off, DrawPrimitiveUP still refuses null vertices or a zero count and still reports to the
// observer, but it returns before any state is derived or pixel written.
void set_draw_rasterization(bool enabled)
{
    draw_rasterization = enabled;
}

bool draw_rasterization_enabled()
{
    return draw_rasterization;
}

DeviceConfig default_device_config()
{
    DeviceConfig config;
    D3DCAPS8& caps = config.caps;
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS;
    caps.ZCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                    D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
    caps.AlphaCmpCaps = caps.ZCmpCaps;
    caps.SrcBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                        D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                        D3DPBLENDCAPS_SRCALPHASAT;
    caps.DestBlendCaps = caps.SrcBlendCaps;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                       D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_INDEPENDENTUV;
    caps.MaxTextureWidth = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureHeight = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureRepeat = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureAspectRatio = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxAnisotropy = 1;
    caps.MaxVertexW = 1e10f;
    // One stage and one texture match DrawPrimitiveUP, which takes its sampling view from
    // textures_[0] alone.
    caps.MaxTextureBlendStages = 1;
    caps.MaxSimultaneousTextures = 1;
    // 0xFFFFF is 1,048,575, one less than 2 to the power 20.
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    // Every format the sampler decodes meaningfully; palettes and signed formats are left out.
    config.texture_formats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                              D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,
                              D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_DXT1,     D3DFMT_DXT2,
                              D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    config.display_format = D3DFMT_X8R8G8B8;
    // The scale is read when the config is built. The device later passes it through
    // effective_render_scale with the back-buffer height, both when it allocates its buffers and
    // after a successful Present.
    config.render_scale = render_scale_setting();
    return config;
}

// With the nothrow form, a failed allocation of the object gives null instead of an exception, so
// callers must check the result.
IDirect3D8* create_direct3d(const DeviceConfig& config)
{
    return new (std::nothrow) Direct3D(config);
}

D3DPRESENT_PARAMETERS windowed_present_parameters(UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_FLIP;
    params.Windowed = TRUE;
    // The depth buffer exists only because of this flag; without it, Clear refuses
    // D3DCLEAR_ZBUFFER. D16 is not among the formats has_stencil() accepts, so a Clear that asks
    // for stencil is refused as well.
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    return params;
}

// A null d3d gives null back, so the result of create_direct3d can be passed straight in. The
// HRESULT of a failed CreateDevice is dropped, and the caller sees only null.
IDirect3DDevice8* create_windowed_device(IDirect3D8* d3d, UINT width, UINT height)
{
    if (!d3d) return nullptr;
    D3DPRESENT_PARAMETERS params = windowed_present_parameters(width, height);
    IDirect3DDevice8* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &params, &device))) {
        return nullptr;
    }
    return device;
}

}  // namespace qv::d3d8

IDirect3D8* WINAPI Direct3DCreate8(UINT sdk_version)
{
    // No backend means no display at all: the object is refused, as the game's first failure box expects.
    if (sdk_version != D3D_SDK_VERSION || qv::platform::backend() == nullptr) {
        return nullptr;
    }
    // Each call builds a fresh config, so a new object picks up the render scale setting as it
    // stands then.
    return qv::d3d8::create_direct3d(qv::d3d8::default_device_config());
}
