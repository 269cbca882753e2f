// The software device behind Direct3DCreate8: how tests and tools build one with other caps and formats,
// and how they watch the calls a device receives (draw logs, frame statistics).
#pragma once

#include <cstdint>
#include <vector>

#include "d3d8/types.h"

namespace qv::d3d8 {

// What a software Direct3D object reports and can create. Direct3DCreate8 uses default_device_config().
struct DeviceConfig {
    D3DCAPS8 caps{};                          // TextureCaps, MaxTextureWidth/Height, MaxTextureAspectRatio ...
    std::vector<D3DFORMAT> texture_formats;   // formats CheckDeviceFormat accepts and CreateTexture creates
    D3DFORMAT display_format = D3DFMT_X8R8G8B8;
    // Target pixels per back-buffer pixel along each side (1 to MAX_RENDER_SCALE), or AUTO_RENDER_SCALE.
    int render_scale = 1;
};

// Render scale: the device draws into a target N times the back buffer's width and height (viewport and
// pre-transformed positions mapped onto it, texture detail chosen for it) and presents that target; the
// program still sees its own back-buffer size everywhere. AUTO_RENDER_SCALE follows the picture on screen
// (Backend::presented_height), checked after every present.
constexpr int AUTO_RENDER_SCALE = 0;
constexpr int MAX_RENDER_SCALE = 4;

// The render scale default_device_config() gives, so devices the program creates through Direct3DCreate8 use
// it (1 unless set; values outside 0 to MAX_RENDER_SCALE are taken as 1).
void set_render_scale(int scale);
int render_scale_setting();

// The scale a device with that configuration draws at now, for a back buffer of that height.
int effective_render_scale(int configured, int back_buffer_height);

// The render scale that matches a picture of this height on screen: the smallest whole scale whose target is
// at least as tall (so it is shrunk, never magnified), 1 to MAX_RENDER_SCALE.
int matching_render_scale(int picture_height, int back_buffer_height);

// The render scale a device draws at now (1 for another implementation).
int device_render_scale(IDirect3DDevice8* device);

// Devices IDirect3D8::CreateDevice has handed out in this process (the launcher tells from it whether the game
// got as far as a device).
uint64_t devices_created();

// A typical device of its time: power-of-two textures with mip maps up to 2048, the common 16- and 32-bit formats.
DeviceConfig default_device_config();

// A new Direct3D object (one reference) over the current backend with this configuration.
IDirect3D8* create_direct3d(const DeviceConfig& config);

// The windowed presentation the game asks for: a width x height X8R8G8B8 back buffer, flip swap effect and
// a 16-bit depth buffer.
D3DPRESENT_PARAMETERS windowed_present_parameters(UINT width = 640, UINT height = 480);

// A device of `d3d` (default adapter, software vertex processing) with those parameters, one reference;
// null when it cannot be created (no backend, or its window is not open).
IDirect3DDevice8* create_windowed_device(IDirect3D8* d3d, UINT width = 640, UINT height = 480);

// Sees every call a device receives, after the device has acted on it. Methods default to doing nothing.
class DeviceObserver {
public:
    virtual ~DeviceObserver() = default;
    virtual void on_clear(DWORD /*flags*/, D3DCOLOR /*color*/, float /*z*/, DWORD /*stencil*/) {}
    virtual void on_begin_scene() {}
    virtual void on_end_scene() {}
    virtual void on_present(HRESULT /*result*/) {}
    virtual void on_reset(HRESULT /*result*/) {}
    virtual void on_set_render_state(D3DRENDERSTATETYPE /*state*/, DWORD /*value*/) {}
    virtual void on_set_texture_stage_state(DWORD /*stage*/, D3DTEXTURESTAGESTATETYPE /*type*/, DWORD /*value*/) {}
    virtual void on_set_transform(D3DTRANSFORMSTATETYPE /*state*/, const D3DMATRIX& /*matrix*/) {}
    virtual void on_set_vertex_shader(DWORD /*handle*/) {}
    virtual void on_set_texture(DWORD /*stage*/, IDirect3DBaseTexture8* /*texture*/) {}
    virtual void on_draw_primitive_up(D3DPRIMITIVETYPE /*type*/, UINT /*count*/, const void* /*vertices*/,
                                      UINT /*stride*/) {}
};

// Installs (or, with null, removes) the observer of every software device; not owned.
void set_device_observer(DeviceObserver* observer);

// Turns the pixel work of DrawPrimitiveUP on or off for every software device (on by default). A tool that
// looks at only some of the pictures, such as a replay capturing a few frames, turns it off for the others:
// the calls are still observed and return D3D_OK, and clears still clear, so the program cannot tell.
void set_draw_rasterization(bool enabled);

// Rendering threads of software devices created (or reset) from now on: 1 draws on the calling thread alone,
// N >= 2 bins draws into tiles for N workers. 0 (the default) takes QV_THREADS from the environment, else the
// machine's cores less one. Every count gives the same pixels.
void set_render_threads(int threads);
// The count a device created now starts with, from 1 to 256.
int render_thread_count();

}  // namespace qv::d3d8
