// The software device's lifetime and frame: buffers at the render scale, worker threads, Reset, the scene
// bracket, Clear, Present and the draws. State calls are in device_state.cpp, textures in textures.cpp.
#include "d3d8/device.h"

#include <algorithm>
#include <new>

#include "backend.h"
#include "d3d8/direct3d.h"
#include "d3d8/textures.h"

namespace qv::d3d8 {

namespace {

constexpr float DEPTH_MAX = 65535.0f;

D3DMATRIX identity_matrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

constexpr size_t CACHE_LINE = 64;

template <typename T>
T* line_aligned(T* p)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((address + CACHE_LINE - 1) & ~uintptr_t{CACHE_LINE - 1});
}

uint16_t depth_value(float z)
{
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    return static_cast<uint16_t>(clamped * DEPTH_MAX + 0.5f);
}

}  // namespace

Device* software_device(IDirect3DDevice8* device)
{
    return dynamic_cast<Device*>(device);
}

Device::Device(Direct3D* d3d, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& params) : d3d_(d3d), type_(type)
{
    d3d_->AddRef();
    if (allocate_buffers(params)) {
        params_ = params;
        start_workers();
    }
    reset_state();
}

Device::~Device()
{
    tiles_.reset();
    d3d_->Release();
}

void Device::start_workers()
{
    const int threads = render_thread_count();
    // One thread draws on the caller's own, as a device always did: no worker, no binning.
    if (threads >= 2 && target_.color != nullptr) {
        try {
            tiles_ = std::make_unique<pipeline::TileRenderer>(target_, threads);
        } catch (const std::exception&) {
            tiles_.reset();  // no threads to be had: the device draws on the caller's thread
        }
    }
}

ULONG Device::AddRef()
{
    return ++refs_;
}

ULONG Device::Release()
{
    const ULONG left = --refs_;
    if (left == 0) {
        // Bound textures are let go; the storage stays while textures made by this device still live. The
        // workers finish and stop now: no thread outlives the last reference.
        tiles_.reset();
        releasing_ = true;
        unbind_textures();
        releasing_ = false;
        if (live_resources_ == 0) {
            delete this;
        }
    }
    return left;
}

void Device::resource_destroyed()
{
    --live_resources_;
    if (refs_ == 0 && !releasing_ && live_resources_ == 0) {
        delete this;
    }
}

bool Device::allocate_buffers(const D3DPRESENT_PARAMETERS& params)
{
    const int scale = effective_render_scale(d3d_->config().render_scale, static_cast<int>(params.BackBufferHeight));
    const int width = static_cast<int>(params.BackBufferWidth) * scale;
    const int height = static_cast<int>(params.BackBufferHeight) * scale;
    const int pitch = (width + 1) & ~1;
    const int rows = (height + 1) & ~1;
    try {
        // A cache line's worth more, so that the buffers start on a line: a tile's rows then begin on lines of
        // their own (at the game's sizes), and workers on neighbouring tiles do not write the same line.
        color_.assign(static_cast<size_t>(pitch) * rows + CACHE_LINE / sizeof(uint32_t), 0xFF000000u);
        if (params.EnableAutoDepthStencil) {
            depth_.assign(static_cast<size_t>(pitch) * rows + CACHE_LINE / sizeof(uint16_t), 0xFFFF);
            block_far_.assign(pipeline::depth_block_count(width, height) + CACHE_LINE / sizeof(uint32_t), 0xFFFF);
        } else {
            depth_.clear();
            block_far_.clear();
        }
    } catch (const std::bad_alloc&) {
        color_.clear();
        depth_.clear();
        block_far_.clear();
        target_ = {};
        return false;
    }
    target_.color = line_aligned(color_.data());
    target_.depth = depth_.empty() ? nullptr : line_aligned(depth_.data());
    target_.block_far = block_far_.empty() ? nullptr : line_aligned(block_far_.data());
    target_.block_groups = pipeline::block_groups_for(width);
    target_.pitch = pitch;
    target_.width = width;
    target_.height = height;
    target_.scale = scale;
    return true;
}

void Device::unbind_textures()
{
    state_changed();
    for (Texture*& texture : textures_) {
        if (texture != nullptr) {
            Texture* released = texture;
            texture = nullptr;
            released->Release();
        }
    }
}

void Device::reset_state()
{
    pipeline::set_default_state(state_, target_.depth != nullptr);
    state_changed();
    for (D3DMATRIX& m : texture_transforms_) {
        m = identity_matrix();
    }
    vertex_shader_ = 0;
}

// Stencil values are accepted for the formats that have them and not kept: nothing here tests stencil.
bool Device::has_stencil() const
{
    const D3DFORMAT f = params_.AutoDepthStencilFormat;
    return params_.EnableAutoDepthStencil &&
           (f == D3DFMT_D15S1 || f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4);
}

HRESULT Device::TestCooperativeLevel()
{
    return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D8** d3d)
{
    if (d3d == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    d3d_->AddRef();
    *d3d = d3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps)
{
    return d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, type_, caps);
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    d3d_->display_mode(*mode);
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    HRESULT result = D3D_OK;
    if (params == nullptr) {
        result = D3DERR_INVALIDCALL;
    } else {
        D3DPRESENT_PARAMETERS adjusted = *params;
        result = d3d_->complete_present_parameters(adjusted);
        if (result == D3D_OK) {
            // The workers draw into the old buffers: they finish and stop before those go, and start afresh
            // over the new ones.
            tiles_.reset();
            if (!allocate_buffers(adjusted)) {
                result = D3DERR_OUTOFVIDEOMEMORY;
                lost_ = true;
            }
        }
        if (result == D3D_OK) {
            start_workers();
            params_ = adjusted;
            *params = adjusted;
            // Reset returns the device to its defaults; managed (and all other) textures survive.
            unbind_textures();
            reset_state();
            in_scene_ = false;
            lost_ = false;
        }
    }
    device_observer().on_reset(result);
    return result;
}

HRESULT Device::Present(const RECT* /*source_rect*/, const RECT* /*dest_rect*/, HWND /*dest_window_override*/,
                        const RGNDATA* /*dirty_region*/)
{
    HRESULT result = D3D_OK;
    finish_drawing();
    platform::Backend* backend = platform::backend();
    if (backend == nullptr || target_.color == nullptr ||
        !backend->present(target_.color, target_.width, target_.height,
                          target_.pitch * static_cast<int>(sizeof(uint32_t)))) {
        lost_ = true;
        result = D3DERR_DEVICELOST;
    } else if (effective_render_scale(d3d_->config().render_scale, static_cast<int>(params_.BackBufferHeight)) !=
               target_.scale) {
        // The picture on screen changed size: the next frame, which clears first, draws at the matching scale.
        allocate_buffers(params_);
    }
    device_observer().on_present(result);
    return result;
}

HRESULT Device::BeginScene()
{
    const HRESULT result = in_scene_ ? D3DERR_INVALIDCALL : D3D_OK;
    in_scene_ = true;
    device_observer().on_begin_scene();
    return result;
}

HRESULT Device::EndScene()
{
    const HRESULT result = in_scene_ ? D3D_OK : D3DERR_INVALIDCALL;
    in_scene_ = false;
    device_observer().on_end_scene();
    return result;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    HRESULT result = D3D_OK;
    if ((count != 0 && rects == nullptr) || (flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == 0 ||
        ((flags & D3DCLEAR_ZBUFFER) && target_.depth == nullptr) || ((flags & D3DCLEAR_STENCIL) && !has_stencil()) ||
        target_.color == nullptr) {
        result = D3DERR_INVALIDCALL;
    } else {
        // The back buffer has no alpha: its X byte is kept opaque.
        pipeline::TileClear clear;
        clear.colour = (flags & D3DCLEAR_TARGET) != 0;
        clear.depth = (flags & D3DCLEAR_ZBUFFER) != 0;
        clear.pixel = color | 0xFF000000u;
        clear.value = depth_value(z);
        const D3DRECT whole = {0, 0, target_.width, target_.height};
        const DWORD rect_count = count == 0 ? 1 : count;
        for (DWORD i = 0; i < rect_count; ++i) {
            const D3DRECT& r = count == 0 ? whole : rects[i];
            // Rectangles are in back-buffer pixels; the whole one is the target's already.
            const int64_t k = count == 0 ? 1 : target_.scale;
            clear.x1 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.x1) * k, 0, target_.width));
            clear.y1 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.y1) * k, 0, target_.height));
            clear.x2 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.x2) * k, 0, target_.width));
            clear.y2 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.y2) * k, 0, target_.height));
            if (clear.x1 >= clear.x2 || clear.y1 >= clear.y2) {
                continue;
            }
            // With workers the clear is binned in order with the draws, so each tile clears its own part.
            bool binned = false;
            if (tiles_ != nullptr) {
                try {
                    tiles_->clear(clear);
                    binned = true;
                } catch (const std::bad_alloc&) {
                    finish_drawing();
                }
            }
            if (!binned) {
                pipeline::clear_rect(target_, clear);
            }
        }
    }
    device_observer().on_clear(flags, color, z, stencil);
    return result;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* vertex_data,
                                UINT vertex_stride)
{
    HRESULT result = D3DERR_INVALIDCALL;
    if (!draw_rasterization_enabled()) {
        result = vertex_data != nullptr && primitive_count != 0 ? D3D_OK : D3DERR_INVALIDCALL;
    } else if (vertex_data != nullptr && target_.color != nullptr) {
        try {
            const pipeline::SampleTexture* view = nullptr;
            if (textures_[0] != nullptr) {
                try {
                    view = &textures_[0]->sample_view();
                } catch (const std::bad_alloc&) {
                    view = nullptr;  // no memory for the texture's sampling copy: the draw goes untextured
                }
            }
            const pipeline::DrawState& draw = current_draw_state(view);
            const auto* vertices = static_cast<const uint8_t*>(vertex_data);
            if (tiles_ != nullptr) {
                tiles_->begin_draw(draw, draw_serial_);
                try {
                    result = pipeline::draw_primitive_up(draw, target_, primitive_type, primitive_count, vertex_shader_,
                                                         vertices, vertex_stride, stats_, *tiles_);
                } catch (const std::bad_alloc&) {
                    tiles_->end_draw();  // the renderer holds `draw` until end_draw, however the draw ends
                    throw;
                }
                tiles_->end_draw();
            } else {
                result = pipeline::draw_primitive_up(draw, target_, primitive_type, primitive_count, vertex_shader_,
                                                     vertices, vertex_stride, stats_);
            }
        } catch (const std::bad_alloc&) {
            result = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    device_observer().on_draw_primitive_up(primitive_type, primitive_count, vertex_data, vertex_stride);
    return result;
}

}  // namespace qv::d3d8
