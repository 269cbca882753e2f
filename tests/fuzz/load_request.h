// How the loader fuzz target reads its first two input bytes: which software device (caps and creatable
// formats) and which request (format, filters, colour key, pool, out-records). Shared with the regression tests
// so that a kept reproducer replays exactly the load that failed.
#pragma once

#include <cstdint>

#include "d3d8/software_device.h"
#include "texture/texture.h"

namespace fuzz_support {

constexpr int DEVICE_KINDS = 4;
constexpr size_t REQUEST_BYTES = 2;

inline qv::d3d8::DeviceConfig device_config(int kind)
{
    qv::d3d8::DeviceConfig config = qv::d3d8::default_device_config();
    switch (kind) {
    case 1:  // no power-of-two rule, no mip maps, small textures
        config.caps.TextureCaps = 0;
        config.caps.MaxTextureWidth = config.caps.MaxTextureHeight = 64;
        break;
    case 2:  // square only, 16-bit formats alone
        config.caps.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
        config.texture_formats = {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5};
        break;
    case 3:  // block compression and luminance
        config.caps.MaxTextureAspectRatio = 2;
        config.texture_formats = {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_P8};
        break;
    default:
        break;
    }
    return config;
}

struct LoadRequest {
    int device_kind = 0;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    DWORD filter = FILTER_LINEAR;
    DWORD mip_filter = FILTER_LINEAR;
    D3DCOLOR key = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    bool want_info = false;
    bool want_palette = false;
};

inline LoadRequest load_request(uint8_t a, uint8_t b)
{
    static const D3DFORMAT REQUESTED[] = {D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_P8,   D3DFMT_DXT1,
                                          D3DFMT_R5G6B5,   D3DFMT_A8P8,    D3DFMT_V8U8, D3DFMT_L8};
    // 0 is a bad filter word on purpose: the loader must refuse it cleanly.
    static const DWORD FILTERS[] = {FILTER_LINEAR,   DEFAULT_VALUE, FILTER_BOX,
                                    FILTER_POINT | FILTER_DITHER, FILTER_TRIANGLE | FILTER_NOWRAP_U,
                                    FILTER_NONE,     FILTER_LINEAR | FILTER_NOWRAP_V, 0};
    LoadRequest r;
    r.device_kind = a % DEVICE_KINDS;
    r.format = REQUESTED[(a >> 2) % 8];
    r.filter = FILTERS[(a >> 5) % 8];
    r.mip_filter = FILTERS[b % 8];
    r.key = (b & 0x08) ? 0xFF000000u : 0;
    r.pool = (b & 0x10) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    r.want_info = (b & 0x20) != 0;
    r.want_palette = (b & 0x40) != 0;
    return r;
}

// Loads `size` bytes with the request; false when the result breaks the loader's contract (a texture only on
// success, and nothing written through the out-pointer on failure). The texture made is released.
inline bool load_keeps_contract(IDirect3DDevice8* device, const BYTE* data, size_t size, const LoadRequest& r,
                                HRESULT* result_out = nullptr)
{
    PALETTEENTRY palette[256];
    ImageInfo info{};
    IDirect3DTexture8* texture = nullptr;
    const HRESULT result = load_texture_from_memory(device, size == 0 ? nullptr : data, (UINT)size, 0, 0, 0, 0,
                                                    r.format, r.pool, r.filter, r.mip_filter, r.key,
                                                    r.want_info ? &info : nullptr,
                                                    r.want_palette ? palette : nullptr, &texture);
    if (result_out) *result_out = result;
    if (SUCCEEDED(result)) {
        if (!texture) return false;
        texture->Release();
        return true;
    }
    return texture == nullptr;
}

}  // namespace fuzz_support
