// The software device's objects: the Direct3D object, the device, textures and their level surfaces.
// Reference counted; a surface holds its texture, a texture holds its device's storage (not its public count).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d8/formats.h"
#include "d3d8/pipeline/pipeline.h"
#include "d3d8/pipeline/workers.h"
#include "d3d8/software_device.h"

namespace qv::d3d8 {

class Device;
class Texture;

class Direct3D final : public IDirect3D8 {
public:
    explicit Direct3D(const DeviceConfig& config);

    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE device_type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT check_format) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE device_type, D3DCAPS8* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE device_type, HWND focus_window, DWORD behavior_flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override;

    const DeviceConfig& config() const { return config_; }
    bool can_create_texture(D3DFORMAT format) const;
    void display_mode(D3DDISPLAYMODE& mode) const;
    // The presentation CreateDevice and Reset set up: fills in what a zero leaves to the device (640 x 480, the
    // display format, one back buffer) and checks the rest against what it can draw into. D3D_OK or
    // D3DERR_INVALIDCALL.
    HRESULT complete_present_parameters(D3DPRESENT_PARAMETERS& params) const;

private:
    ~Direct3D() override = default;
    ULONG refs_ = 1;
    DeviceConfig config_;
};

class Surface final : public IDirect3DSurface8 {
public:
    Surface(Texture* texture, UINT level) : texture_(texture), level_(level) {}
    ~Surface() override = default;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT GetContainer(IDirect3DTexture8** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

private:
    Texture* texture_;  // the container, alive while this surface has references
    UINT level_;
    ULONG refs_ = 0;
};

class Texture final : public IDirect3DTexture8 {
public:
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pitch = 0;
        uint32_t rows = 0;
        std::vector<uint8_t> bits;
        bool locked = false;
        bool lock_writes = false;
        std::vector<uint32_t> decoded;  // A8R8G8B8 copy for the sampler, rows padded by one wrapped texel
        std::vector<uint32_t> blocks;   // power-of-two levels: each texel beside the one below (SampleLevel::blocks)
        std::unique_ptr<Surface> surface;
    };

    // Creates the levels; throws std::bad_alloc when memory runs out.
    Texture(Device* device, const FormatLayout& layout, uint32_t width, uint32_t height, uint32_t levels,
            DWORD usage, D3DPOOL pool);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    Device* device() const { return device_; }
    D3DFORMAT format() const { return layout_.format; }
    D3DPOOL pool() const { return pool_; }
    const Level& level(UINT index) const { return levels_[index]; }
    Level& level(UINT index) { return levels_[index]; }
    // Marks the texels changed (the sampling view is rebuilt before the next draw).
    void touch() { sample_valid_ = false; }
    // The view the sampler reads, rebuilt when the texels changed.
    const pipeline::SampleTexture& sample_view();

private:
    ~Texture() override;

    Device* device_;
    FormatLayout layout_;
    DWORD usage_;
    D3DPOOL pool_;
    ULONG refs_ = 1;
    std::vector<Level> levels_;
    pipeline::SampleTexture sample_{};
    bool sample_valid_ = false;
};

class Device final : public IDirect3DDevice8 {
public:
    Device(Direct3D* d3d, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& params);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D8** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source_rect, const RECT* dest_rect, HWND dest_window_override,
                    const RGNDATA* dirty_region) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* destination) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* vertex_data,
                            UINT vertex_stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;

    Direct3D* direct3d() const { return d3d_; }
    void resource_created() { ++live_resources_; }
    void resource_destroyed();
    // Counts as of the last flush.
    const pipeline::Stats& stats() const { return stats_; }
    void reset_stats() { stats_ = {}; }
    // The back buffer and depth buffer with every pending draw finished (X8R8G8B8).
    // The scale the buffers are drawn at; fixed until the next Reset, so no flush is needed.
    int render_scale() const { return target_.scale; }
    const pipeline::RenderTarget& target()
    {
        finish_drawing();
        return target_;
    }
    // The flush point: waits until the workers have run every pending command. Called before anything reads
    // the buffers or changes what a pending draw reads (a texture's sampling copy, a texture's memory).
    void finish_drawing()
    {
        if (tiles_ != nullptr && tiles_->pending()) {
            tiles_->finish(stats_);
        }
    }
    // Worker threads drawing for this device (0: it draws on the calling thread).
    int render_threads() const { return tiles_ != nullptr ? tiles_->threads() : 0; }

private:
    ~Device() override;
    bool allocate_buffers(const D3DPRESENT_PARAMETERS& params);
    void unbind_textures();
    bool has_stencil() const;
    void reset_state();
    D3DMATRIX* transform_slot(D3DTRANSFORMSTATETYPE state);

    Direct3D* d3d_;  // one reference held
    D3DDEVTYPE type_;
    ULONG refs_ = 1;
    int live_resources_ = 0;
    bool releasing_ = false;
    D3DPRESENT_PARAMETERS params_{};
    std::vector<uint32_t> color_;
    std::vector<uint16_t> depth_;
    pipeline::RenderTarget target_{};
    pipeline::StoredState state_{};
    D3DMATRIX texture_transforms_[pipeline::STAGE_COUNT]{};
    Texture* textures_[pipeline::STAGE_COUNT]{};  // one reference each
    DWORD vertex_shader_ = 0;
    bool in_scene_ = false;
    bool lost_ = false;
    pipeline::Stats stats_{};
    // With two or more rendering threads, draws are binned for the workers; null draws at once.
    std::unique_ptr<pipeline::TileRenderer> tiles_;
    void start_workers();
};

// The software device behind an interface pointer, or null for another implementation.
Device* software_device(IDirect3DDevice8* device);

}  // namespace qv::d3d8
