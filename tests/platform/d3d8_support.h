// Test support for the software device: a backend that keeps the last presented picture, and a fixture that
// installs it and makes a 640 x 480 device with a 16-bit depth buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backend.h"
#include "d3d8/software_device.h"

namespace qv::d3d8::test {

// Captures what the software device presents, so that tests can check it pixel by pixel. The
// fixture installs its own backend object, creates the Direct3D object and then a device on it; a
// test draws, calls Present, and reads the copied picture from the backend. The helpers below
// supply vertices, noise textures and optional PNG dumps of the captured picture. The backend
// outlives each device made by the fixture, so its picture and counters carry over when a test
// makes another device.
class CaptureBackend : public platform::Backend {
public:
    bool open = true;
    bool fail_present = false;
    int presents = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    // The assignment is intended: it marks the window open and returns true.
    bool open_window(const std::string&, int, int) override { return open = true; }
    bool window_open() const override { return open; }
    bool poll_event(platform::Event&) override { return false; }
    uint32_t milliseconds() override { return 0; }
    int64_t calendar_seconds() override { return 0; }
    bool present(const uint32_t* p, int w, int h, int pitch_bytes) override
    {
        // Counted before the failure check, so refused presents count too, while the size and
        // pixels of the last successful one stay as they were.
        ++presents;
        if (fail_present) {
            return false;
        }
        width = w;
        height = h;
        pixels.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The source pitch is in bytes and may exceed the row width; dividing by 4 gives
                // pixels. The copy is packed, with exactly w pixels a row.
                pixels[static_cast<size_t>(y) * w + x] =
                    p[static_cast<size_t>(y) * (pitch_bytes / 4) + x];
            }
        }
        return true;
    }
    void message_box(const std::string&, const std::string&, unsigned) override {}
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t) override {}
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }
    // No bounds check: x and y must lie inside the last presented picture, so a present must have
    // succeeded first.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class DeviceFixture : public ::testing::Test {
protected:
    CaptureBackend backend;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;

    void SetUp() override { make(default_device_config()); }
    // Replaces the device from SetUp or an earlier call, so one test can run through several
    // configurations. Pointers to the old device must not be used afterwards.
    void make(const DeviceConfig& config, UINT width = 640, UINT height = 480)
    {
        // Releases the old objects and also uninstalls the backend, so the backend has to be set
        // again after this call.
        TearDown();
        platform::set_backend(&backend);
        d3d = create_direct3d(config);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p = windowed_present_parameters(width, height);
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    void TearDown() override
    {
        // Nulling each pointer after its release lets this run repeatedly: from make, with nothing
        // created yet, and again from the test framework.
        if (device) {
            device->Release();
            device = nullptr;
        }
        if (d3d) {
            d3d->Release();
            d3d = nullptr;
        }
        platform::set_backend(nullptr);
    }
};

}  // namespace qv::d3d8::test

#include <cstdlib>
#include <string>

#include <png.h>

namespace qv::d3d8::test {

// The game's vertex (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1).
struct Vertex {
    // Field order and sizes must match GAME_FVF, since draws pass this struct as raw memory with
    // sizeof(Vertex) as the stride.
    float x, y, z;
    DWORD diffuse;
    float u, v;
};
constexpr DWORD GAME_FVF = 0x142;

// A vertex placed at screen pixel position (sx, sy) of a 640 x 480 target under identity transforms.
inline Vertex screen_vertex(float sx, float sy, float z, DWORD diffuse, float u = 0.0f, float v = 0.0f,
                            float width = 640.0f, float height = 480.0f)
{
    // Clip space spans -1 to 1 with y upwards, hence the flipped y: at 640 x 480, (160, 120)
    // becomes (-0.5, 0.5).
    return {sx / (width / 2) - 1.0f, 1.0f - sy / (height / 2), z, diffuse, u, v};
}

// Writes X8R8G8B8 pixels as an RGB PNG; used to look at test scenes (QV_D3D8_PNG_DIR).
inline bool write_png(const std::string& path, const uint32_t* pixels, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failure in any later png call ends in this
    // cleanup and returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // Drops the top byte and stores red first: 0xFF123456 becomes 0x12, 0x34, 0x56.
            row[3 * x] = (p >> 16) & 0xFF;
            row[3 * x + 1] = (p >> 8) & 0xFF;
            row[3 * x + 2] = p & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// Fills every level of an A8R8G8B8 texture with texels drawn from `random`, row by row.
template <typename Random>
void fill_with_noise(IDirect3DTexture8* texture, Random& random)
{
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        texture->LockRect(level, &locked, nullptr, 0);
        for (UINT y = 0; y < desc.Height; ++y) {
            for (UINT x = 0; x < desc.Width; ++x) {
                // Pitch is in bytes, so y * Pitch / 4 is the index of the row's first texel.
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = static_cast<uint32_t>(random());
            }
        }
        texture->UnlockRect(level);
    }
}

inline void maybe_save(const CaptureBackend& backend, const std::string& name)
{
    // Without the variable nothing is written. A failed write is ignored and does not fail the
    // test.
    if (const char* dir = std::getenv("QV_D3D8_PNG_DIR")) {
        write_png(std::string(dir) + "/" + name + ".png", backend.pixels.data(), backend.width, backend.height);
    }
}

}  // namespace qv::d3d8::test
