// The software device's state calls: transforms, render states, texture stage states, bound textures and the
// vertex format. Each call stores its value for the next draw and is reported to the device observer.
#include "d3d8/device.h"
#include "d3d8/textures.h"

namespace qv::d3d8 {

// The setters store raw values in the device, and what a draw needs is derived from them only when
// a draw asks. A change calls state_changed(), which merely clears a flag; DrawPrimitiveUP then
// goes through current_draw_state, which derives again if needed. Setters report refused calls to
// the observer too, except SetTransform with a null matrix, while getters report nothing.
// transform_slot returns null for a transform the device does not store, so SetTransform and
// GetTransform accept the same set.
D3DMATRIX* Device::transform_slot(D3DTRANSFORMSTATETYPE state)
{
    switch (state) {
    case D3DTS_WORLD: return &state_.world;
    case D3DTS_VIEW: return &state_.view;
    case D3DTS_PROJECTION: return &state_.projection;
    default:
        // Texture transforms are numbered consecutively, so the difference is the stage:
        // D3DTS_TEXTURE1 (17) minus D3DTS_TEXTURE0 (16) gives slot 1.
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + pipeline::STAGE_COUNT) {
            return &texture_transforms_[state - D3DTS_TEXTURE0];
        }
        return nullptr;
    }
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3DMATRIX* slot = transform_slot(state);
    HRESULT result = D3DERR_INVALIDCALL;
    if (slot != nullptr && matrix != nullptr) {
        *slot = *matrix;
        // The matrix is not compared with the old one, so setting an equal matrix still costs a
        // new derivation.
        state_changed();
        result = D3D_OK;
    }
    // The observer takes a reference, so there must be a matrix to pass. An unknown transform
    // state with a matrix is reported although it was refused.
    if (matrix != nullptr) {
        device_observer().on_set_transform(state, *matrix);
    }
    return result;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    D3DMATRIX* slot = transform_slot(state);
    if (slot == nullptr || matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = *slot;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    HRESULT result = D3DERR_INVALIDCALL;
    if (state < static_cast<DWORD>(pipeline::RENDER_STATE_COUNT)) {
        // An equal value leaves the derived state valid, so repeating a state between two draws
        // neither derives again nor moves draw_serial_.
        if (state_.render[state] != value) {
            state_.render[state] = value;
            state_changed();
        }
        result = D3D_OK;
    }
    device_observer().on_set_render_state(state, value);
    return result;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || state >= static_cast<DWORD>(pipeline::RENDER_STATE_COUNT)) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.render[state];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture)
{
    if (texture == nullptr || stage >= static_cast<DWORD>(pipeline::STAGE_COUNT)) {
        return D3DERR_INVALIDCALL;
    }
    *texture = textures_[stage];
    // The caller receives a reference of its own and must release it. An empty stage gives null
    // and still succeeds.
    if (textures_[stage] != nullptr) {
        textures_[stage]->AddRef();
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    HRESULT result = D3D_OK;
    Texture* ours = texture == nullptr ? nullptr : software_texture(texture);
    // A non-null texture that software_texture does not recognise leaves ours null and is refused,
    // as are system-memory textures. A refusal keeps the current binding.
    if (stage >= static_cast<DWORD>(pipeline::STAGE_COUNT) || (texture != nullptr && ours == nullptr) ||
        (ours != nullptr && ours->pool() == D3DPOOL_SYSTEMMEM)) {
        result = D3DERR_INVALIDCALL;
    } else if (textures_[stage] != ours) {
        // Binding the texture already in the slot never gets here, so its count stays the same.
        // Otherwise the new reference is taken first, and the old one is dropped only after the
        // slot has changed: that Release may destroy the texture, and textures_ must not still
        // point at it.
        if (ours != nullptr) {
            ours->AddRef();
        }
        Texture* old = textures_[stage];
        textures_[stage] = ours;
        state_changed();
        if (old != nullptr) {
            old->Release();
        }
    }
    device_observer().on_set_texture(stage, texture);
    return result;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (value == nullptr || stage >= static_cast<DWORD>(pipeline::STAGE_COUNT) ||
        type >= static_cast<DWORD>(pipeline::STAGE_STATE_COUNT)) {
        return D3DERR_INVALIDCALL;
    }
    *value = state_.stage[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    HRESULT result = D3DERR_INVALIDCALL;
    if (stage < static_cast<DWORD>(pipeline::STAGE_COUNT) && type < static_cast<DWORD>(pipeline::STAGE_STATE_COUNT)) {
        if (state_.stage[stage][type] != value) {
            state_.stage[stage][type] = value;
            state_changed();
        }
        result = D3D_OK;
    }
    device_observer().on_set_texture_stage_state(stage, type, value);
    return result;
}

// The result refers to the member draw_state_, which the next derivation overwrites. The tile
// renderer holds it from begin_draw to end_draw, so no new derivation may happen between them.
const pipeline::DrawState& Device::current_draw_state(const pipeline::SampleTexture* view)
{
    // The view of a bound texture keeps its address and its levels' sizes for the texture's life, so a texel
    // change does not change what is derived from it.
    if (!draw_state_valid_ || draw_state_simd_ != pipeline::simd_enabled()) {
        pipeline::derive_draw_state(state_, view, draw_state_);
        draw_state_valid_ = true;
        // Remembered because the vector switch can change without any setter running to clear the
        // flag.
        draw_state_simd_ = pipeline::simd_enabled();
        // Equal serials mean the same derived state. Two changed render states before one draw
        // raise it by 1, not 2, and further draws without a change pass the same number to
        // begin_draw.
        ++draw_serial_;
    }
    return draw_state_;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    // No state_changed() is needed: the handle goes to draw_primitive_up directly with each draw
    // and is not part of the derived state. It is stored unchecked.
    vertex_shader_ = handle;
    device_observer().on_set_vertex_shader(handle);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle)
{
    if (handle == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *handle = vertex_shader_;
    return D3D_OK;
}

}  // namespace qv::d3d8
