// The software device: its buffers at the render scale, stored state, scene bracket and the flush point of its
// worker threads. Reference counted; its storage stays while textures it made still live.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d8/pipeline/pipeline.h"
#include "d3d8/pipeline/workers.h"
#include "d3d8/software_device.h"

namespace qv::d3d8 {

class Direct3D;
class Texture;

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
    std::vector<uint32_t> block_far_;  // RenderTarget::block_far
    pipeline::RenderTarget target_{};
    pipeline::StoredState state_{};
    D3DMATRIX texture_transforms_[pipeline::STAGE_COUNT]{};
    Texture* textures_[pipeline::STAGE_COUNT]{};  // one reference each
    DWORD vertex_shader_ = 0;
    bool in_scene_ = false;
    bool lost_ = false;
    pipeline::Stats stats_{};
    // The state the next draw derives, kept while nothing it is derived from changes (a run of the game's
    // terrain draws shares one); the vector switch is part of it. `draw_serial_` counts the derivations.
    pipeline::DrawState draw_state_{};
    bool draw_state_valid_ = false;
    bool draw_state_simd_ = false;
    uint64_t draw_serial_ = 0;
    void state_changed() { draw_state_valid_ = false; }
    const pipeline::DrawState& current_draw_state(const pipeline::SampleTexture* view);
    // With two or more rendering threads, draws are binned for the workers; null draws at once.
    std::unique_ptr<pipeline::TileRenderer> tiles_;
    void start_workers();
};

// The software device behind an interface pointer, or null for another implementation.
Device* software_device(IDirect3DDevice8* device);

// The observer every software device reports its calls to (a silent one when none is installed), and whether
// draws rasterize; both set through software_device.h.
DeviceObserver& device_observer();
bool draw_rasterization_enabled();

}  // namespace qv::d3d8
