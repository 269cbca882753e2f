// Test support for the texture library: a headless window and a software device whose caps and texture
// formats each test chooses.
#pragma once

#include <gtest/gtest.h>

#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"

namespace texture_test {

class SoftwareDeviceFixture : public ::testing::Test {
protected:
    qv::platform::HeadlessBackend backend;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    void SetUp() override { make(qv::d3d8::default_device_config()); }
    void TearDown() override { release(); }

    void make(const qv::d3d8::DeviceConfig& config)
    {
        release();
        qv::platform::set_backend(&backend);
        ASSERT_TRUE(backend.window_open() || backend.open_window("texture test", 640, 480));
        d3d = qv::d3d8::create_direct3d(config);
        ASSERT_NE(d3d, nullptr);
        device = qv::d3d8::create_windowed_device(d3d);
        ASSERT_NE(device, nullptr);
    }

    // A device that creates exactly these texture formats, with the default caps changed by `caps_change`.
    template <class F>
    void make_with(std::vector<D3DFORMAT> formats, F caps_change)
    {
        qv::d3d8::DeviceConfig config = qv::d3d8::default_device_config();
        config.texture_formats = std::move(formats);
        caps_change(config.caps);
        make(config);
    }

    void release()
    {
        if (device) device->Release();
        device = nullptr;
        if (d3d) d3d->Release();
        d3d = nullptr;
        qv::platform::set_backend(nullptr);
    }
};

}  // namespace texture_test
