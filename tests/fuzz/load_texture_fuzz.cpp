// Fuzz target: load_texture_from_memory on the software device over arbitrary bytes. The first two bytes
// choose the device (caps and creatable formats) and the request (format, filters, key, pool); the rest is
// the file. Every result is a texture or a failure code, with nothing leaked.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "d3d8/software_device.h"
#include "headless.h"
#include "texture/texture.h"

namespace {

constexpr int DEVICE_KINDS = 4;

qv::d3d8::DeviceConfig device_config(int kind)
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

struct Devices {
    qv::platform::HeadlessBackend backend;
    IDirect3D8* d3d[DEVICE_KINDS] = {};
    IDirect3DDevice8* device[DEVICE_KINDS] = {};

    Devices()
    {
        qv::platform::set_backend(&backend);
        backend.open_window("fuzz", 640, 480);
        for (int kind = 0; kind < DEVICE_KINDS; ++kind) {
            d3d[kind] = qv::d3d8::create_direct3d(device_config(kind));
            D3DPRESENT_PARAMETERS p{};
            p.BackBufferWidth = 640;
            p.BackBufferHeight = 480;
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
            p.SwapEffect = D3DSWAPEFFECT_FLIP;
            p.Windowed = TRUE;
            p.EnableAutoDepthStencil = TRUE;
            p.AutoDepthStencilFormat = D3DFMT_D16;
            if (!d3d[kind] || FAILED(d3d[kind]->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                                             &device[kind]))) {
                std::abort();
            }
        }
    }
};

const D3DFORMAT REQUESTED[] = {D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_P8,     D3DFMT_DXT1,
                               D3DFMT_R5G6B5,   D3DFMT_A8P8,    D3DFMT_V8U8,   D3DFMT_L8};
const DWORD FILTERS[] = {FILTER_LINEAR, DEFAULT_VALUE, FILTER_BOX, FILTER_POINT | FILTER_DITHER,
                         FILTER_TRIANGLE | FILTER_NOWRAP_U, FILTER_NONE, FILTER_LINEAR | FILTER_NOWRAP_V, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Devices devices;
    if (size < 2) {
        return 0;
    }
    const uint8_t a = data[0];
    const uint8_t b = data[1];
    std::vector<BYTE> bytes(data + 2, data + size);
    const int kind = a % DEVICE_KINDS;
    const D3DFORMAT format = REQUESTED[(a >> 2) % 8];
    const DWORD filter = FILTERS[(a >> 5) % 8];
    const DWORD mip_filter = FILTERS[b % 8];
    const D3DCOLOR key = (b & 0x08) ? 0xFF000000u : 0;
    const D3DPOOL pool = (b & 0x10) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    PALETTEENTRY palette[256];
    ImageInfo info{};
    IDirect3DTexture8* texture = nullptr;
    const HRESULT result = load_texture_from_memory(devices.device[kind], bytes.empty() ? nullptr : bytes.data(),
                                                    (UINT)bytes.size(), 0, 0, 0, 0, format, pool, filter,
                                                    mip_filter, key, (b & 0x20) ? &info : nullptr,
                                                    (b & 0x40) ? palette : nullptr, &texture);
    if (SUCCEEDED(result)) {
        if (!texture) {
            std::abort();
        }
        texture->Release();
    } else if (texture) {
        std::abort();  // the out-pointer is written only on success
    }
    return 0;
}
