// The Direct3D object and the device of the software renderer: creation, caps and formats, state storage,
// scene bracket, clear, present and reset. Drawing itself is the pipeline's; textures live in textures.cpp.
#include "d3d8/objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "backend.h"

namespace qv::d3d8 {

namespace {

// Devices handed out by CreateDevice in this process; the launcher tells a failed start by it.
uint64_t created_devices = 0;

constexpr UINT DEFAULT_BACK_BUFFER_WIDTH = 640;
constexpr UINT DEFAULT_BACK_BUFFER_HEIGHT = 480;
constexpr UINT MAX_BACK_BUFFER_SIZE = 4096;
constexpr UINT DISPLAY_REFRESH_HZ = 60;
constexpr DWORD DEFAULT_MAX_TEXTURE_SIZE = 2048;
constexpr DWORD VERTEX_PROCESSING_FLAGS =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;
// Largest value of a 16-bit depth entry; depth_value maps 1.0 to it.
constexpr float DEPTH_MAX = 65535.0f;

// Not owned. The observer must live until another one, or null, is set in its place, because the
// device methods call it without further checks.
DeviceObserver* current_observer = nullptr;
bool draw_rasterization = true;

DeviceObserver& observer()
{
    // A default DeviceObserver stands in when none is set, so callers can report through the
    // returned reference without a null test.
    static DeviceObserver silent;
    return current_observer ? *current_observer : silent;
}

bool is_depth_format(D3DFORMAT format)
{
    // Used for both the automatic depth buffer and CheckDeviceFormat. Whichever of these formats
    // is chosen, allocate_buffers keeps 16-bit depth values.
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

D3DMATRIX identity_matrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Full chain of a size: halve each side (not below 1) until both are 1.
UINT full_chain_length(UINT width, UINT height)
{
    // Counting starts at 1 for the full-size level. An 8 x 2 texture goes 8 x 2, 4 x 1, 2 x 1, 1 x
    // 1 and gives 4; the clamp at 1 keeps the short side from reaching zero.
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

uint16_t depth_value(float z)
{
    // Clamping first keeps the conversion inside 16 bits. Adding 0.5 rounds to nearest: 0.5
    // becomes 32767.5, then 32768, while 1.0 gives 65535.5, which is cut to 65535.
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    return static_cast<uint16_t>(clamped * DEPTH_MAX + 0.5f);
}

Texture* software_texture(IDirect3DBaseTexture8* texture)
{
    // The cast gives null both for a null pointer and for a texture of another implementation.
    // Callers that accept null, such as SetTexture, must tell the two apart themselves.
    return dynamic_cast<Texture*>(texture);
}

}  // namespace

void set_device_observer(DeviceObserver* o)
{
    current_observer = o;
}

void set_draw_rasterization(bool enabled)
{
    // Process-wide switch read at each DrawPrimitiveUP. When off, draws only have their arguments
    // checked, while clears and presents go on as before.
    draw_rasterization = enabled;
}

uint64_t devices_created()
{
    return created_devices;
}

void set_render_threads(int threads)
{
    // A device asks for the thread count when it is created or reset, in start_workers; a device
    // that already runs keeps the workers it has.
    pipeline::set_render_thread_count(threads);
}

DeviceConfig default_device_config()
{
    DeviceConfig config;
    // A reference into config, so the assignments below fill the configuration that is returned.
    // The caps are more than a description: CreateTexture reads the size limits and the mipmap bit
    // from them.
    D3DCAPS8& caps = config.caps;
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS;
    caps.ZCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                    D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
    caps.AlphaCmpCaps = caps.ZCmpCaps;
    caps.SrcBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                        D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                        D3DPBLENDCAPS_SRCALPHASAT;
    caps.DestBlendCaps = caps.SrcBlendCaps;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    // D3DPTEXTURECAPS_MIPMAP is what lets CreateTexture build more than one level; without the bit
    // its chain length is 1.
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                       D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_INDEPENDENTUV;
    // CreateTexture refuses sides above these limits. A limit of zero would switch the check for
    // that side off.
    caps.MaxTextureWidth = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureHeight = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureRepeat = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxTextureAspectRatio = DEFAULT_MAX_TEXTURE_SIZE;
    caps.MaxAnisotropy = 1;
    caps.MaxVertexW = 1e10f;
    // One stage matches the drawing path, where DrawPrimitiveUP hands only the texture of stage 0
    // to the pipeline.
    caps.MaxTextureBlendStages = 1;
    caps.MaxSimultaneousTextures = 1;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    // Every format the sampler decodes meaningfully; palettes and signed formats are left out.
    config.texture_formats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                              D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,
                              D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_DXT1,     D3DFMT_DXT2,
                              D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    // Also the back buffer format a device gets when its parameters say D3DFMT_UNKNOWN, so it has
    // to be one that is_back_buffer_format accepts.
    config.display_format = D3DFMT_X8R8G8B8;
    config.render_scale = render_scale_setting();
    return config;
}

IDirect3D8* create_direct3d(const DeviceConfig& config)
{
    // The object starts with the caller's reference and ends through Release. Null comes back when
    // there is no memory for it.
    return new (std::nothrow) Direct3D(config);
}

D3DPRESENT_PARAMETERS windowed_present_parameters(UINT width, UINT height)
{
    // Zeroed first, so the fields not named here keep their defaults: no multisampling, and a back
    // buffer count of 0 that CreateDevice turns into 1.
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_FLIP;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    // D3DFMT_D16 has no stencil bits, so a device made with these parameters refuses a Clear that
    // includes D3DCLEAR_STENCIL.
    params.AutoDepthStencilFormat = D3DFMT_D16;
    return params;
}

IDirect3DDevice8* create_windowed_device(IDirect3D8* d3d, UINT width, UINT height)
{
    if (!d3d) return nullptr;
    // CreateDevice writes the completed parameters back into this local, where they are dropped. A
    // caller that needs the final sizes has to get them from the device.
    D3DPRESENT_PARAMETERS params = windowed_present_parameters(width, height);
    IDirect3DDevice8* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &params, &device))) {
        return nullptr;
    }
    return device;
}

Device* software_device(IDirect3DDevice8* device)
{
    // Null for a null pointer or a device of another implementation, so the result needs a test
    // before use.
    return dynamic_cast<Device*>(device);
}

// ---- Direct3D ---------------------------------------------------------------------------------------------

Direct3D::Direct3D(const DeviceConfig& config) : config_(config) {}

ULONG Direct3D::AddRef()
{
    // References come from callers and from devices: each Device takes one in its constructor and
    // gives it back in its destructor, so this object outlives them.
    return ++refs_;
}

ULONG Direct3D::Release()
{
    // Read into a local because the members are gone after the delete.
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

void Direct3D::display_mode(D3DDISPLAYMODE& mode) const
{
    // A fixed size and rate, independent of the window. Device::GetDisplayMode answers through
    // this method too, so both report the same mode.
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
    // The layout test guards CreateTexture, which builds on the layout; the list test applies the
    // configuration. CheckDeviceFormat uses the same method, so a format reported as available is
    // not refused for its format later.
    return find_format_layout(format) != nullptr &&
           std::find(config_.texture_formats.begin(), config_.texture_formats.end(), format) !=
               config_.texture_formats.end();
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE device_type, D3DFORMAT adapter_format, DWORD usage,
                                    D3DRESOURCETYPE resource_type, D3DFORMAT check_format)
{
    // A bad adapter or device type is an invalid call, whereas a valid question with a negative
    // answer gives D3DERR_NOTAVAILABLE below.
    if (adapter != D3DADAPTER_DEFAULT || (device_type != D3DDEVTYPE_HAL && device_type != D3DDEVTYPE_REF)) {
        return D3DERR_INVALIDCALL;
    }
    if (adapter_format != config_.display_format && !is_back_buffer_format(adapter_format)) {
        return D3DERR_NOTAVAILABLE;
    }
    // The depth buffer is the only depth-stencil surface; nothing can be rendered into but the back buffer.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        // This branch returns in every case, so a depth-stencil query never reaches the texture
        // format list. A depth format asked for as a texture fails here on its resource type.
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
    // One stored set of caps serves both device types, so the type is overwritten with the one
    // asked for. Device::GetDeviceCaps relies on this to report the type it was created with.
    caps->DeviceType = device_type;
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE device_type, HWND /*focus_window*/, DWORD behavior_flags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device)
{
    if (device == nullptr || params == nullptr || adapter != D3DADAPTER_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    // The comparison needs exactly one of the three bits. Software plus mixed equals none of the
    // constants and fails; bits outside the mask are dropped before the test.
    const DWORD processing = behavior_flags & VERTEX_PROCESSING_FLAGS;
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING) {
        return D3DERR_INVALIDCALL;
    }
    if (device_type != D3DDEVTYPE_HAL && device_type != D3DDEVTYPE_REF) {
        return D3DERR_NOTAVAILABLE;
    }
    // An open window is required before any buffers are allocated, since Present has nowhere to
    // show a picture without a backend.
    platform::Backend* backend = platform::backend();
    if (backend == nullptr || !backend->window_open()) {
        return D3DERR_NOTAVAILABLE;
    }
    // Work happens on a copy: if a check or the allocation fails, the caller's structure and
    // device pointer stay untouched.
    D3DPRESENT_PARAMETERS adjusted = *params;
    if (adjusted.BackBufferWidth == 0) {
        adjusted.BackBufferWidth = DEFAULT_BACK_BUFFER_WIDTH;
    }
    if (adjusted.BackBufferHeight == 0) {
        adjusted.BackBufferHeight = DEFAULT_BACK_BUFFER_HEIGHT;
    }
    if (adjusted.BackBufferFormat == D3DFMT_UNKNOWN) {
        adjusted.BackBufferFormat = config_.display_format;
    }
    if (adjusted.BackBufferCount == 0) {
        adjusted.BackBufferCount = 1;
    }
    // Limits are tested on the completed values and before scaling: 4096 is allowed in back buffer
    // pixels even if the render scale makes the real buffer larger.
    if (adjusted.BackBufferWidth > MAX_BACK_BUFFER_SIZE || adjusted.BackBufferHeight > MAX_BACK_BUFFER_SIZE ||
        !is_back_buffer_format(adjusted.BackBufferFormat) || adjusted.MultiSampleType != D3DMULTISAMPLE_NONE ||
        (adjusted.EnableAutoDepthStencil && !is_depth_format(adjusted.AutoDepthStencilFormat))) {
        return D3DERR_INVALIDCALL;
    }
    Device* created = new (std::nothrow) Device(this, device_type, adjusted);
    // The device constructor swallows a failed buffer allocation and leaves target().color null.
    // The half-made device holds a reference to this object, and its Release returns it by way of
    // the destructor.
    if (created == nullptr || created->target().color == nullptr) {
        if (created != nullptr) {
            created->Release();
        }
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *params = adjusted;
    *device = created;
    // Counted last, after every way to fail, so a refused start leaves devices_created()
    // unchanged.
    ++created_devices;
    return D3D_OK;
}

// ---- Device -----------------------------------------------------------------------------------------------

Device::Device(Direct3D* d3d, D3DDEVTYPE type, const D3DPRESENT_PARAMETERS& params) : d3d_(d3d), type_(type)
{
    // Keeps the Direct3D object alive for the device's whole life, since caps, formats and render
    // scale are read from it later. The destructor gives the reference back.
    d3d_->AddRef();
    // params_ is set only when the buffers exist. Workers come after the allocation because the
    // tile renderer is built over target_.
    if (allocate_buffers(params)) {
        params_ = params;
        start_workers();
    }
    // Has to follow the allocation: the default state depends on whether there is a depth buffer.
    reset_state();
}

Device::~Device()
{
    // The tile renderer goes first, while the buffers it draws into still exist.
    tiles_.reset();
    d3d_->Release();
}

void Device::start_workers()
{
    // Runs only once target_ is filled in. With tiles_ left null, Clear and DrawPrimitiveUP take
    // their direct paths, so having no workers is a normal mode and not an error.
    const int threads = pipeline::render_thread_count();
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
        // Unbinding can destroy a texture, and that can lead into resource_destroyed with refs_
        // already 0. The flag stops it from deleting the device in the middle of the loop; the
        // count is checked here once the loop is done.
        releasing_ = true;
        unbind_textures();
        releasing_ = false;
        // If textures are still alive, the device stays in memory without references, and the last
        // resource_destroyed call deletes it.
        if (live_resources_ == 0) {
            delete this;
        }
    }
    return left;
}

void Device::resource_destroyed()
{
    // Ends the device only when its own references are gone, Release is not running, and no other
    // resource is left. Nothing may touch the device after this call if it was the last one.
    --live_resources_;
    if (refs_ == 0 && !releasing_ && live_resources_ == 0) {
        delete this;
    }
}

bool Device::allocate_buffers(const D3DPRESENT_PARAMETERS& params)
{
    // The scale multiplies both sides: a 640 x 480 back buffer at scale 2 gets a 1280 x 960
    // target. The height is passed along because the effective scale may depend on it.
    const int scale = effective_render_scale(d3d_->config().render_scale, static_cast<int>(params.BackBufferHeight));
    const int width = static_cast<int>(params.BackBufferWidth) * scale;
    const int height = static_cast<int>(params.BackBufferHeight) * scale;
    // Pitch and rows are rounded up to even numbers: 641 becomes 642 and 640 stays 640. width and
    // height keep their exact values, so the extra column or row is storage only. The pitch counts
    // pixels, not bytes.
    const int pitch = (width + 1) & ~1;
    const int rows = (height + 1) & ~1;
    try {
        // New buffers start as opaque black and, for depth, at the farthest value, the same 0xFFFF
        // that depth_value gives for 1.0.
        color_.assign(static_cast<size_t>(pitch) * rows, 0xFF000000u);
        if (params.EnableAutoDepthStencil) {
            depth_.assign(static_cast<size_t>(pitch) * rows, 0xFFFF);
        } else {
            depth_.clear();
        }
    } catch (const std::bad_alloc&) {
        // Both buffers are dropped together, and the empty target has a null colour pointer.
        // CreateDevice, Clear, Present and DrawPrimitiveUP all test that pointer to recognise a
        // device without buffers.
        color_.clear();
        depth_.clear();
        target_ = {};
        return false;
    }
    // Pointers are taken after both assignments, because assigning can move a vector's storage. A
    // null depth pointer means that there is no depth buffer, which Clear and the default state
    // depend on.
    target_.color = color_.data();
    target_.depth = depth_.empty() ? nullptr : depth_.data();
    target_.pitch = pitch;
    target_.width = width;
    target_.height = height;
    target_.scale = scale;
    return true;
}

void Device::unbind_textures()
{
    for (Texture*& texture : textures_) {
        if (texture != nullptr) {
            // The slot is emptied before the reference is given up, so textures_ never holds a
            // pointer to a texture that may already be destroyed.
            Texture* released = texture;
            texture = nullptr;
            released->Release();
        }
    }
}

void Device::reset_state()
{
    // Depth availability goes into the defaults, so target_ must be up to date before this runs.
    // Bound textures are not touched here; Reset unbinds them in a separate step.
    pipeline::set_default_state(state_, target_.depth != nullptr);
    for (D3DMATRIX& m : texture_transforms_) {
        m = identity_matrix();
    }
    vertex_shader_ = 0;
}

// Stencil values are accepted for the formats that have them and not kept: nothing here tests stencil.
bool Device::has_stencil() const
{
    // Judged by the format asked for, not by the buffer, which holds 16-bit depth in every case.
    // D3DFMT_D24X8 has spare bits but no stencil, so it is left out.
    const D3DFORMAT f = params_.AutoDepthStencilFormat;
    return params_.EnableAutoDepthStencil &&
           (f == D3DFMT_D15S1 || f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4);
}

HRESULT Device::TestCooperativeLevel()
{
    // lost_ is set by a failed Present or by a Reset that runs out of memory, and only a
    // successful Reset clears it. Drawing calls do not look at it.
    return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D8** d3d)
{
    if (d3d == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The pointer goes out with its own reference, which the caller has to release.
    d3d_->AddRef();
    *d3d = d3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps)
{
    // Passing type_ makes the caps name the device type chosen at creation.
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
        // A copy again, so a refused Reset leaves the caller's parameters as they were. A refusal
        // for bad values also leaves the device's buffers, workers and state alone.
        D3DPRESENT_PARAMETERS adjusted = *params;
        if (adjusted.BackBufferWidth == 0) {
            adjusted.BackBufferWidth = DEFAULT_BACK_BUFFER_WIDTH;
        }
        if (adjusted.BackBufferHeight == 0) {
            adjusted.BackBufferHeight = DEFAULT_BACK_BUFFER_HEIGHT;
        }
        if (adjusted.BackBufferFormat == D3DFMT_UNKNOWN) {
            adjusted.BackBufferFormat = d3d_->config().display_format;
        }
        if (adjusted.BackBufferWidth > MAX_BACK_BUFFER_SIZE || adjusted.BackBufferHeight > MAX_BACK_BUFFER_SIZE ||
            !is_back_buffer_format(adjusted.BackBufferFormat) ||
            (adjusted.EnableAutoDepthStencil && !is_depth_format(adjusted.AutoDepthStencilFormat))) {
            result = D3DERR_INVALIDCALL;
        } else {
            // The workers draw into the old buffers: they finish and stop before those go, and start afresh
            // over the new ones.
            tiles_.reset();
            if (!allocate_buffers(adjusted)) {
                result = D3DERR_OUTOFVIDEOMEMORY;
                // By now the old buffers and workers are gone, so the device counts as lost until
                // a later Reset succeeds. params_ still holds the previous parameters.
                lost_ = true;
            }
        }
        if (result == D3D_OK) {
            // Reached only with new buffers in place. The state reset further down also relies on
            // them, through the depth pointer.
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
    // The observer hears of each Reset, refused ones included, and gets the result.
    observer().on_reset(result);
    return result;
}

HRESULT Device::Present(const RECT* /*source_rect*/, const RECT* /*dest_rect*/, HWND /*dest_window_override*/,
                        const RGNDATA* /*dirty_region*/)
{
    HRESULT result = D3D_OK;
    // Draws and clears may still be waiting in the tile bins; they have to be in the buffer before
    // the backend reads it.
    finish_drawing();
    platform::Backend* backend = platform::backend();
    if (backend == nullptr || target_.color == nullptr ||
        !backend->present(target_.color, target_.width, target_.height,
                          target_.pitch * static_cast<int>(sizeof(uint32_t)))) {
        // A missing backend, a missing target and a backend that fails to present are treated
        // alike: the device is lost, and TestCooperativeLevel then asks for a Reset.
        lost_ = true;
        result = D3DERR_DEVICELOST;
    } else if (effective_render_scale(d3d_->config().render_scale, static_cast<int>(params_.BackBufferHeight)) !=
               target_.scale) {
        // The picture on screen changed size: the next frame, which clears first, draws at the matching scale.
        allocate_buffers(params_);
    }
    observer().on_present(result);
    return result;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture)
{
    const D3DCAPS8& caps = d3d_->config().caps;
    const FormatLayout* layout = find_format_layout(format);
    // All arguments are checked before anything is allocated. A maximum size of 0 in the caps
    // means no limit, and render target or depth-stencil usage is refused just as
    // CheckDeviceFormat reports it.
    if (texture == nullptr || width == 0 || height == 0 || layout == nullptr || !d3d_->can_create_texture(format) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) ||
        (caps.MaxTextureWidth != 0 && width > caps.MaxTextureWidth) ||
        (caps.MaxTextureHeight != 0 && height > caps.MaxTextureHeight)) {
        return D3DERR_INVALIDCALL;
    }
    // Longest chain allowed for this size: 256 x 64 gives 9 levels, ending at 1 x 1. Without the
    // mipmap cap it is 1, so zero levels then means a single level.
    const UINT chain = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) ? full_chain_length(width, height) : 1;
    if (levels == 0) {
        levels = chain;
    }
    // An explicit count above the chain is refused rather than shortened. The second limit also
    // covers a chain chosen by passing 0, since the pipeline takes at most MAX_TEXTURE_LEVELS.
    if (levels > chain || levels > static_cast<UINT>(pipeline::MAX_TEXTURE_LEVELS)) {
        return D3DERR_INVALIDCALL;
    }
    // When the allocation throws, the assignment never happens, so the caller's pointer keeps its
    // old value and the exception becomes an error code.
    try {
        *texture = new Texture(this, *layout, width, height, levels, usage, pool);
    } catch (const std::bad_alloc&) {
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* destination)
{
    Texture* from = software_texture(source);
    Texture* to = software_texture(destination);
    // Works only from system memory to the default pool, with equal formats and top sizes. The
    // source may have more levels than the destination; the surplus ones are ignored.
    if (from == nullptr || to == nullptr || from == to || from->pool() != D3DPOOL_SYSTEMMEM ||
        to->pool() != D3DPOOL_DEFAULT || from->format() != to->format() ||
        from->GetLevelCount() < to->GetLevelCount() || from->level(0).width != to->level(0).width ||
        from->level(0).height != to->level(0).height) {
        return D3DERR_INVALIDCALL;
    }
    // All locks are checked before the first level changes, so a locked level cannot leave the
    // destination half updated.
    for (UINT i = 0; i < to->GetLevelCount(); ++i) {
        if (to->level(i).locked) {
            return D3DERR_INVALIDCALL;
        }
    }
    // Levels pair up by index, which fits because both chains start at the same top size.
    for (UINT i = 0; i < to->GetLevelCount(); ++i) {
        to->level(i).bits = from->level(i).bits;
    }
    to->touch();
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    // A second BeginScene without an EndScene returns an error, but the scene stays open. The flag
    // serves only this pairing; Clear and DrawPrimitiveUP do not test it.
    const HRESULT result = in_scene_ ? D3DERR_INVALIDCALL : D3D_OK;
    in_scene_ = true;
    observer().on_begin_scene();
    return result;
}

HRESULT Device::EndScene()
{
    // The result is taken before the flag is cleared, so an EndScene without a scene reports an
    // error and changes nothing.
    const HRESULT result = in_scene_ ? D3D_OK : D3DERR_INVALIDCALL;
    in_scene_ = false;
    observer().on_end_scene();
    return result;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    HRESULT result = D3D_OK;
    // Refused are a rectangle count without rectangles, flags that name no buffer, and a depth or
    // stencil clear on a device without that buffer. One bad flag rejects the whole call, so a
    // valid colour clear beside it is not carried out either.
    if ((count != 0 && rects == nullptr) || (flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) == 0 ||
        ((flags & D3DCLEAR_ZBUFFER) && target_.depth == nullptr) || ((flags & D3DCLEAR_STENCIL) && !has_stencil()) ||
        target_.color == nullptr) {
        result = D3DERR_INVALIDCALL;
    } else {
        // The back buffer has no alpha: its X byte is kept opaque.
        pipeline::TileClear clear;
        // A stencil-only clear passes the checks above on a stencil format, but both of these are
        // then false, as no stencil values are kept.
        clear.colour = (flags & D3DCLEAR_TARGET) != 0;
        clear.depth = (flags & D3DCLEAR_ZBUFFER) != 0;
        clear.pixel = color | 0xFF000000u;
        clear.value = depth_value(z);
        const D3DRECT whole = {0, 0, target_.width, target_.height};
        // A count of 0 means the whole target, handled as a single rectangle that is already in
        // target pixels.
        const DWORD rect_count = count == 0 ? 1 : count;
        for (DWORD i = 0; i < rect_count; ++i) {
            const D3DRECT& r = count == 0 ? whole : rects[i];
            // Rectangles are in back-buffer pixels; the whole one is the target's already.
            const int64_t k = count == 0 ? 1 : target_.scale;
            // Scaling is done in 64 bits so large coordinates cannot overflow, then clamped to the
            // target. At scale 2, columns 10 to 20 become 20 to 40, and a negative edge becomes 0.
            clear.x1 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.x1) * k, 0, target_.width));
            clear.y1 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.y1) * k, 0, target_.height));
            clear.x2 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.x2) * k, 0, target_.width));
            clear.y2 = static_cast<LONG>(std::clamp<int64_t>(int64_t(r.y2) * k, 0, target_.height));
            // Empty and inverted rectangles, and those wholly outside the target, end up here and
            // are skipped without an error.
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
                    // Earlier draws may still be in the bins. They have to finish before the
                    // direct clear below, or they would land on top of it.
                    finish_drawing();
                }
            }
            if (!binned) {
                pipeline::clear_rect(target_, clear);
            }
        }
    }
    observer().on_clear(flags, color, z, stencil);
    return result;
}

D3DMATRIX* Device::transform_slot(D3DTRANSFORMSTATETYPE state)
{
    switch (state) {
    case D3DTS_WORLD: return &state_.world;
    case D3DTS_VIEW: return &state_.view;
    case D3DTS_PROJECTION: return &state_.projection;
    default:
        // Texture matrices are kept in an array of their own, outside state_, so derive_draw_state
        // does not receive them; they are there for GetTransform to read back. Stages past
        // STAGE_COUNT have no slot, and other states give null.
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
        result = D3D_OK;
    }
    // Reported even when the state has no slot, so the observer also sees refused calls. A null
    // matrix is left out because the callback takes a reference.
    if (matrix != nullptr) {
        observer().on_set_transform(state, *matrix);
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
    // The value is stored as it is, with no check of its meaning. It takes effect at the next
    // draw, when the draw state is derived from state_; the bound keeps the index inside the
    // array.
    if (state < static_cast<DWORD>(pipeline::RENDER_STATE_COUNT)) {
        state_.render[state] = value;
        result = D3D_OK;
    }
    observer().on_set_render_state(state, value);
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
    // The caller gets its own reference to release. An empty stage is no error: it gives a null
    // pointer and D3D_OK.
    if (textures_[stage] != nullptr) {
        textures_[stage]->AddRef();
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    HRESULT result = D3D_OK;
    Texture* ours = texture == nullptr ? nullptr : software_texture(texture);
    // A null texture is a valid request to unbind, so only a non-null pointer that fails the cast
    // is foreign. System memory textures are refused too; they serve as sources for UpdateTexture.
    if (stage >= static_cast<DWORD>(pipeline::STAGE_COUNT) || (texture != nullptr && ours == nullptr) ||
        (ours != nullptr && ours->pool() == D3DPOOL_SYSTEMMEM)) {
        result = D3DERR_INVALIDCALL;
    } else if (textures_[stage] != ours) {
        // The new texture gets its reference before the old one loses its own, and the slot is
        // switched before that release. Binding the texture already in place skips all of this and
        // leaves the counts unchanged.
        if (ours != nullptr) {
            ours->AddRef();
        }
        Texture* old = textures_[stage];
        textures_[stage] = ours;
        if (old != nullptr) {
            old->Release();
        }
    }
    observer().on_set_texture(stage, texture);
    return result;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    // Both indexes are checked because the state is a table of stages by state types.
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
        // Kept unchecked, like a render state, and read when the next draw is derived. An index
        // outside the table is refused but still reported to the observer.
        state_.stage[stage][type] = value;
        result = D3D_OK;
    }
    observer().on_set_texture_stage_state(stage, type, value);
    return result;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* vertex_data,
                                UINT vertex_stride)
{
    HRESULT result = D3DERR_INVALIDCALL;
    if (!draw_rasterization) {
        // With rasterization off nothing reaches the pipeline or the bins, yet null vertices or a
        // zero count still fail, so callers keep getting an error for them.
        result = vertex_data != nullptr && primitive_count != 0 ? D3D_OK : D3DERR_INVALIDCALL;
    } else if (vertex_data != nullptr && target_.color != nullptr) {
        try {
            // Only stage 0 is sampled, and an empty stage passes null. The view is fetched anew at
            // each draw, so a rebound texture is picked up.
            const pipeline::SampleTexture* view = textures_[0] ? &textures_[0]->sample_view() : nullptr;
            pipeline::DrawState draw;
            // Builds the state of this one draw from the current settings. Setters called later
            // change state_ and not this object, so each draw goes by the settings in force when
            // it was made.
            pipeline::derive_draw_state(state_, view, draw);
            const auto* vertices = static_cast<const uint8_t*>(vertex_data);
            if (tiles_ != nullptr) {
                // The binned path puts the draw between begin_draw and end_draw and passes the
                // tile renderer as an extra argument. Without workers the same function is called
                // with the target alone, on the caller's thread.
                tiles_->begin_draw(draw);
                result = pipeline::draw_primitive_up(draw, target_, primitive_type, primitive_count, vertex_shader_,
                                                     vertices, vertex_stride, stats_, *tiles_);
                tiles_->end_draw();
            } else {
                result = pipeline::draw_primitive_up(draw, target_, primitive_type, primitive_count, vertex_shader_,
                                                     vertices, vertex_stride, stats_);
            }
        } catch (const std::bad_alloc&) {
            result = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    observer().on_draw_primitive_up(primitive_type, primitive_count, vertex_data, vertex_stride);
    return result;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    // Any handle is accepted and stored; it goes to the pipeline with each draw. reset_state puts
    // it back to 0.
    vertex_shader_ = handle;
    observer().on_set_vertex_shader(handle);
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

IDirect3D8* WINAPI Direct3DCreate8(UINT sdk_version)
{
    // No backend means no display at all: the object is refused, as the game's first failure box expects.
    if (sdk_version != D3D_SDK_VERSION || qv::platform::backend() == nullptr) {
        return nullptr;
    }
    // Each call builds a new configuration and a new object, so two callers share no reference
    // count. Null can also mean that memory ran out.
    return qv::d3d8::create_direct3d(qv::d3d8::default_device_config());
}
