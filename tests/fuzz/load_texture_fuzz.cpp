// Fuzz target: load_texture_from_memory on the software device over arbitrary bytes. The first two bytes
// choose the device (caps and creatable formats) and the request (format, filters, key, pool); the rest is
// the file. Every result is a texture or a failure code, with nothing leaked.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "load_request.h"
#include "texture/texture.h"

namespace {

struct Devices {
    qv::platform::HeadlessBackend backend;
    IDirect3D8* d3d[fuzz_support::DEVICE_KINDS] = {};
    IDirect3DDevice8* device[fuzz_support::DEVICE_KINDS] = {};

    Devices()
    {
        qv::platform::set_backend(&backend);
        backend.open_window("fuzz", 640, 480);
        for (int kind = 0; kind < fuzz_support::DEVICE_KINDS; ++kind) {
            d3d[kind] = qv::d3d8::create_direct3d(fuzz_support::device_config(kind));
            D3DPRESENT_PARAMETERS p = qv::d3d8::windowed_present_parameters();
            if (!d3d[kind] || FAILED(d3d[kind]->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                                             &device[kind]))) {
                std::abort();
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Devices devices;
    if (size < fuzz_support::REQUEST_BYTES) {
        return 0;
    }
    const fuzz_support::LoadRequest request = fuzz_support::load_request(data[0], data[1]);
    // A copy of exactly the file's bytes, so that reading past them trips the sanitizer.
    std::vector<BYTE> bytes(data + fuzz_support::REQUEST_BYTES, data + size);
    if (!fuzz_support::load_keeps_contract(devices.device[request.device_kind], bytes.data(), bytes.size(),
                                           request)) {
        std::abort();
    }
    return 0;
}
