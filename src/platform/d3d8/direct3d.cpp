// The software Direct3D object: one adapter with the caps, texture formats and display format of its
// DeviceConfig, format checks, and the devices it creates over the current backend's window.
#include "d3d8/direct3d.h"

#include <algorithm>
#include <new>

#include "backend.h"
#include "d3d8/device.h"
#include "d3d8/formats.h"

namespace qv::d3d8 {

namespace {

constexpr UINT DEFAULT_BACK_BUFFER_WIDTH = 640;
constexpr UINT DEFAULT_BACK_BUFFER_HEIGHT = 480;
// Upper limit for each side of the back buffer, tested after zeros have been filled in. 4096
// itself passes; 4097 makes complete_present_parameters return D3DERR_INVALIDCALL.
constexpr UINT MAX_BACK_BUFFER_SIZE = 4096;
constexpr UINT DISPLAY_REFRESH_HZ = 60;
// Mask that isolates the three processing bits for CreateDevice. Behaviour flags outside it are
// neither checked nor refused.
constexpr DWORD VERTEX_PROCESSING_FLAGS =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

// Goes up only when CreateDevice succeeds and never comes down, so it counts devices ever made,
// not devices alive.
uint64_t device_count = 0;

bool is_depth_format(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D16:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: return true;
    default: return false;
    }
}

bool is_back_buffer_format(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5;
}

}  // namespace

uint64_t devices_created()
{
    return device_count;
}

Direct3D::Direct3D(const DeviceConfig& config) : config_(config) {}

ULONG Direct3D::AddRef()
{
    return ++refs_;
}

ULONG Direct3D::Release()
{
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

UINT Direct3D::GetAdapterCount()
{
    return 1;
}

// The reported mode is fixed at 640 x 480 and 60 Hz; only the format comes from the configuration.
// The size of the backend's window plays no part.
void Direct3D::display_mode(D3DDISPLAYMODE& mode) const
{
    mode.Width = DEFAULT_BACK_BUFFER_WIDTH;
    mode.Height = DEFAULT_BACK_BUFFER_HEIGHT;
    mode.RefreshRate = DISPLAY_REFRESH_HZ;
    mode.Format = config_.display_format;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    display_mode(*mode);
    return D3D_OK;
}

bool Direct3D::can_create_texture(D3DFORMAT format) const
{
    // Both tests are needed: the layout proves that the memory size of the format is known, and
    // the configured list says whether this adapter offers it. A listed format without a layout is
    // still refused.
    return find_format_layout(format) != nullptr &&
           std::find(config_.texture_formats.begin(), config_.texture_formats.end(), format) !=
               config_.texture_formats.end();
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE device_type, D3DFORMAT adapter_format, DWORD usage,
                                    D3DRESOURCETYPE resource_type, D3DFORMAT check_format)
{
    if (adapter != D3DADAPTER_DEFAULT || (device_type != D3DDEVTYPE_HAL && device_type != D3DDEVTYPE_REF)) {
        return D3DERR_INVALIDCALL;
    }
    // The adapter format may be the configured display format or one of the four back buffer
    // formats; anything else is unavailable whatever is being asked about.
    if (adapter_format != config_.display_format && !is_back_buffer_format(adapter_format)) {
        return D3DERR_NOTAVAILABLE;
    }
    // The depth buffer is the only depth-stencil surface; nothing can be rendered into but the back buffer.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        return (resource_type == D3DRTYPE_SURFACE && is_depth_format(check_format)) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    if (usage & D3DUSAGE_RENDERTARGET) {
        return D3DERR_NOTAVAILABLE;
    }
    if (resource_type != D3DRTYPE_TEXTURE && resource_type != D3DRTYPE_SURFACE) {
        return D3DERR_NOTAVAILABLE;
    }
    return can_create_texture(check_format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE device_type, D3DCAPS8* caps)
{
    if (adapter != D3DADAPTER_DEFAULT || caps == nullptr ||
        (device_type != D3DDEVTYPE_HAL && device_type != D3DDEVTYPE_REF)) {
        return D3DERR_INVALIDCALL;
    }
    *caps = config_.caps;
    // The configuration holds one set of caps for both device types, so the type and ordinal asked
    // for are written over the copy. A D3DDEVTYPE_REF query thus reports D3DDEVTYPE_REF.
    caps->DeviceType = device_type;
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT Direct3D::complete_present_parameters(D3DPRESENT_PARAMETERS& params) const
{
    // Defaults go in before the checks, so the values tested are the ones the device will use.
    // They are written straight into params and stay there even when the result is an error, which
    // is why CreateDevice passes a copy.
    if (params.BackBufferWidth == 0) {
        params.BackBufferWidth = DEFAULT_BACK_BUFFER_WIDTH;
    }
    if (params.BackBufferHeight == 0) {
        params.BackBufferHeight = DEFAULT_BACK_BUFFER_HEIGHT;
    }
    if (params.BackBufferFormat == D3DFMT_UNKNOWN) {
        params.BackBufferFormat = config_.display_format;
    }
    if (params.BackBufferCount == 0) {
        params.BackBufferCount = 1;
    }
    // The depth format counts only when an automatic depth buffer is asked for; otherwise its
    // value is ignored. A display format filled in for D3DFMT_UNKNOWN must also pass the back
    // buffer test.
    if (params.BackBufferWidth > MAX_BACK_BUFFER_SIZE || params.BackBufferHeight > MAX_BACK_BUFFER_SIZE ||
        !is_back_buffer_format(params.BackBufferFormat) || params.MultiSampleType != D3DMULTISAMPLE_NONE ||
        (params.EnableAutoDepthStencil && !is_depth_format(params.AutoDepthStencilFormat))) {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE device_type, HWND /*focus_window*/, DWORD behavior_flags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device)
{
    if (device == nullptr || params == nullptr || adapter != D3DADAPTER_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    // Exactly one processing bit must be set. Software and hardware together leave a value equal
    // to none of the three constants and are refused, as is no bit at all.
    const DWORD processing = behavior_flags & VERTEX_PROCESSING_FLAGS;
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return D3DERR_INVALIDCALL;
    }
    if (device_type != D3DDEVTYPE_HAL && device_type != D3DDEVTYPE_REF) {
        return D3DERR_NOTAVAILABLE;
    }
    platform::Backend* backend = platform::backend();
    if (backend == nullptr || !backend->window_open()) {
        return D3DERR_NOTAVAILABLE;
    }
    // The defaults are filled into a copy, so the caller's parameters change only once the device
    // exists.
    D3DPRESENT_PARAMETERS adjusted = *params;
    if (const HRESULT checked = complete_present_parameters(adjusted); checked != D3D_OK) {
        return checked;
    }
    Device* created = new (std::nothrow) Device(this, device_type, adjusted);
    // A constructor cannot return an error code, so a null colour target is taken as the sign that
    // the device has no buffers. Such a device is given up through Release rather than delete,
    // which leaves its end to its reference count.
    if (created == nullptr || created->target().color == nullptr) {
        if (created != nullptr) {
            created->Release();
        }
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *params = adjusted;
    *device = created;
    ++device_count;
    return D3D_OK;
}

}  // namespace qv::d3d8
