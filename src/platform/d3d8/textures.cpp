// Textures and their level surfaces: creation and UpdateTexture, level memory in each format's little-endian
// layout, locking of whole levels or rectangles, reference counts, and the A8R8G8B8 view the sampler reads.
#include "d3d8/textures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "d3d8/device.h"
#include "d3d8/direct3d.h"

namespace qv::d3d8 {

namespace {

// bit_width counts the bits a value needs, so 256 gives 9 - 1 = 8 and 100 gives 7 - 1 = 6, rounded
// down. Zero would give -1, but level sides are at least 1.
int log2_of(uint32_t value)
{
    return std::bit_width(value) - 1;
}

// Full chain of a size: halve each side (not below 1) until both are 1.
UINT full_chain_length(UINT width, UINT height)
{
    // The count starts at 1 for the top level itself: 8 x 2 goes through 4 x 1, 2 x 1 and 1 x 1,
    // which makes 4 levels.
    UINT levels = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

}  // namespace

Texture* software_texture(IDirect3DBaseTexture8* texture)
{
    // The cast gives null for a null pointer as well as for a foreign implementation, so callers
    // need a single check for both.
    return dynamic_cast<Texture*>(texture);
}

// ---- Creation ---------------------------------------------------------------------------------------------

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture)
{
    const D3DCAPS8& caps = d3d_->config().caps;
    const FormatLayout* layout = find_format_layout(format);
    // A maximum size of 0 in the caps is taken as no limit. Render targets, depth buffers and the
    // scratch pool are refused here.
    if (texture == nullptr || width == 0 || height == 0 || layout == nullptr || !d3d_->can_create_texture(format) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) ||
        (caps.MaxTextureWidth != 0 && width > caps.MaxTextureWidth) ||
        (caps.MaxTextureHeight != 0 && height > caps.MaxTextureHeight)) {
        return D3DERR_INVALIDCALL;
    }
    // Without the mipmap capability the chain is one level long: a request for 0 levels then gives
    // 1, and a request for 2 fails below.
    const UINT chain = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) ? full_chain_length(width, height) : 1;
    if (levels == 0) {
        levels = chain;
    }
    // sample_view fills one pipeline level for each texture level, so the count must stay within
    // the pipeline's maximum.
    if (levels > chain || levels > static_cast<UINT>(pipeline::MAX_TEXTURE_LEVELS)) {
        return D3DERR_INVALIDCALL;
    }
    // The new texture starts with one reference, which belongs to the caller. When memory runs out
    // the exception stops here, becomes a result code, and *texture is left unwritten.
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
    // The source may have more levels than the destination; the extra ones are ignored. Equal
    // formats and top sizes are enough, because the constructor derives the size of each lower
    // level from them.
    if (from == nullptr || to == nullptr || from == to || from->pool() != D3DPOOL_SYSTEMMEM ||
        to->pool() != D3DPOOL_DEFAULT || from->format() != to->format() ||
        from->GetLevelCount() < to->GetLevelCount() || from->level(0).width != to->level(0).width ||
        from->level(0).height != to->level(0).height) {
        return D3DERR_INVALIDCALL;
    }
    // All levels are tested before the first copy, so a refused call leaves the destination
    // unchanged.
    for (UINT i = 0; i < to->GetLevelCount(); ++i) {
        if (to->level(i).locked) {
            return D3DERR_INVALIDCALL;
        }
    }
    for (UINT i = 0; i < to->GetLevelCount(); ++i) {
        to->level(i).bits = from->level(i).bits;
    }
    to->touch();
    return D3D_OK;
}

// ---- Texture ----------------------------------------------------------------------------------------------

Texture::Texture(Device* device, const FormatLayout& layout, uint32_t width, uint32_t height, uint32_t levels,
                 DWORD usage, D3DPOOL pool)
    : device_(device), layout_(layout), usage_(usage), pool_(pool)
{
    levels_.resize(levels);
    for (uint32_t i = 0; i < levels; ++i) {
        Level& level = levels_[i];
        // Each side is shifted on its own and held at 1: level 5 of a 64 x 16 texture is 2 x 1,
        // since 16 >> 5 is 0. This matches the halving in full_chain_length.
        level.width = std::max(1u, width >> i);
        level.height = std::max(1u, height >> i);
        level.pitch = level_pitch(layout_, level.width);
        level.rows = level_rows(layout_, level.height);
        level.bits.assign(static_cast<size_t>(level.pitch) * level.rows, 0);
        // The level owns its surface from the start, with no references counted. The surface's
        // pointer back to the texture is a plain one, so the two do not keep each other alive.
        level.surface = std::make_unique<Surface>(this, i);
    }
    // This comes last because a constructor that throws earlier never reaches the destructor;
    // created and destroyed calls stay paired.
    device_->resource_created();
}

Texture::~Texture()
{
    // Pending draws may still sample this texture's levels.
    device_->finish_drawing();
    // This gives up the texture's hold on the device, so device_ is not used after it.
    device_->resource_destroyed();
}

ULONG Texture::AddRef()
{
    return ++refs_;
}

ULONG Texture::Release()
{
    // The count is kept in a local because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT Texture::GetDevice(IDirect3DDevice8** device)
{
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT index, D3DSURFACE_DESC* desc)
{
    if (desc == nullptr || index >= levels_.size()) {
        return D3DERR_INVALIDCALL;
    }
    const Level& level = levels_[index];
    desc->Format = layout_.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    // The size is that of the stored bytes, pitch times rows, so for a compressed level it counts
    // blocks and not texels.
    desc->Size = static_cast<UINT>(level.bits.size());
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = level.width;
    desc->Height = level.height;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT index, IDirect3DSurface8** surface)
{
    if (surface == nullptr || index >= levels_.size()) {
        return D3DERR_INVALIDCALL;
    }
    // The caller owns this reference. If it is the surface's first, it also takes one on the
    // texture, which keeps the level memory alive.
    levels_[index].surface->AddRef();
    *surface = levels_[index].surface.get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT index, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // A level can be locked once at a time; a second lock fails until UnlockRect, even for a
    // separate rectangle.
    if (locked == nullptr || index >= levels_.size() || levels_[index].locked) {
        return D3DERR_INVALIDCALL;
    }
    Level& level = levels_[index];
    size_t offset = 0;
    if (rect != nullptr) {
        const LONG width = static_cast<LONG>(level.width), height = static_cast<LONG>(level.height);
        // Right and bottom are exclusive, so they may equal the level's size, while an empty or
        // reversed rectangle is refused.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > width || rect->bottom > height) {
            return D3DERR_INVALIDCALL;
        }
        if (layout_.block_bytes != 0) {
            // Compressed levels lock whole blocks: edges on block boundaries or at the level's edge.
            const auto on_boundary = [](LONG v, LONG edge) { return v % BLOCK_SIZE == 0 || v == edge; };
            // Left and top are already known to be 0 or more, so the edge of -1 never matches and
            // they must be block multiples. Right and bottom may also stop at the level's edge: a
            // level 2 texels wide accepts right = 2.
            if (!on_boundary(rect->left, -1) || !on_boundary(rect->top, -1) || !on_boundary(rect->right, width) ||
                !on_boundary(rect->bottom, height)) {
                return D3DERR_INVALIDCALL;
            }
            offset = static_cast<size_t>(rect->top / BLOCK_SIZE) * level.pitch +
                     static_cast<size_t>(rect->left / BLOCK_SIZE) * layout_.block_bytes;
        } else {
            // With a pitch of 64 and 4 bytes per texel, left 3 and top 2 give 2 * 64 + 3 * 4 = 140
            // bytes.
            offset = static_cast<size_t>(rect->top) * level.pitch +
                     static_cast<size_t>(rect->left) * layout_.bytes_per_texel;
        }
    }
    level.locked = true;
    // UnlockRect receives no flags, so the kind of lock is remembered here.
    level.lock_writes = (flags & D3DLOCK_READONLY) == 0;
    locked->Pitch = static_cast<INT>(level.pitch);
    // The pointer goes straight into level memory with no copy between, and the pitch is that of
    // the whole level even for a small rectangle.
    locked->pBits = level.bits.data() + offset;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT index)
{
    if (index >= levels_.size() || !levels_[index].locked) {
        return D3DERR_INVALIDCALL;
    }
    levels_[index].locked = false;
    // A read-only lock leaves the sampling view valid and saves a rebuild.
    if (levels_[index].lock_writes) {
        touch();
    }
    return D3D_OK;
}

const pipeline::SampleTexture& Texture::sample_view()
{
    // One flag covers the whole texture: a change to a single level rebuilds all of them.
    if (sample_valid_) {
        return sample_;
    }
    // Pending draws read the old copy: locks and UpdateTexture change only the level memory, and the copy is
    // rebuilt (here, at the next draw that binds it) only once those draws are done.
    device_->finish_drawing();
    sample_.level_count = static_cast<int>(levels_.size());
    for (size_t i = 0; i < levels_.size(); ++i) {
        Level& level = levels_[i];
        pipeline::SampleLevel& view = sample_.levels[i];
        view.width = static_cast<int>(level.width);
        view.height = static_cast<int>(level.height);
        view.pow2 = std::has_single_bit(level.width) && std::has_single_bit(level.height);
        view.width_log2 = log2_of(level.width);
        view.height_log2 = log2_of(level.height);
        const size_t stride = static_cast<size_t>(level.width) + 1;
        level.decoded.resize(stride * level.height);
        // The texels already have the sampler's layout, but rows are copied one by one because the
        // pitch and the padded stride differ.
        if (layout_.format == D3DFMT_A8R8G8B8) {
            for (uint32_t y = 0; y < level.height; ++y) {
                std::memcpy(&level.decoded[y * stride], level.bits.data() + static_cast<size_t>(y) * level.pitch,
                            level.width * sizeof(uint32_t));
            }
        } else {
            // The decoder is given no output stride and fills tight rows, which are then spread
            // out to the padded stride.
            std::vector<uint32_t> packed(static_cast<size_t>(level.width) * level.height);
            decode_level(layout_, level.bits.data(), level.pitch, level.width, level.height, packed.data());
            for (uint32_t y = 0; y < level.height; ++y) {
                std::memcpy(&level.decoded[y * stride], &packed[static_cast<size_t>(y) * level.width],
                            level.width * sizeof(uint32_t));
            }
        }
        for (uint32_t y = 0; y < level.height; ++y) {
            // Repeating the first texel after the last lets a sample that crosses the right edge
            // read its wrapped neighbour directly: a row a b c d is stored as a b c d a.
            level.decoded[y * stride + level.width] = level.decoded[y * stride];
        }
        view.texels = level.decoded.data();
        view.stride = static_cast<int>(stride);
        view.blocks = nullptr;
        level.blocks.clear();
        if (view.pow2) {
            const uint32_t w = level.width, h = level.height;
            // Row y's entries hold texel (x, y) beside (x, y + 1), wrapped, with entry 0 repeated after the last:
            // the 16 bytes at entry x are a bilinear sample's four texels.
            const size_t entries = static_cast<size_t>(w) + 1;
            level.blocks.resize(entries * h * 2);
            for (uint32_t y = 0; y < h; ++y) {
                const uint32_t* row = &level.decoded[y * stride];
                // The mask wraps the last row to the first and works only because h is a power of
                // two: with h = 4 and y = 3, 4 & 3 is 0.
                const uint32_t* next = &level.decoded[((y + 1) & (h - 1)) * stride];
                uint32_t* out = &level.blocks[y * entries * 2];
                for (uint32_t x = 0; x <= w; ++x) {
                    // The padded rows already hold the wrapped texel 0 after the last.
                    out[2 * x] = row[x];
                    out[2 * x + 1] = next[x];
                }
            }
            view.blocks = level.blocks.data();
        }
    }
    sample_valid_ = true;
    return sample_;
}

// ---- Surface ----------------------------------------------------------------------------------------------

ULONG Surface::AddRef()
{
    // However many references a surface has, together they hold one reference on the texture,
    // taken with the first and returned with the last.
    if (refs_ == 0) {
        texture_->AddRef();
    }
    return ++refs_;
}

ULONG Surface::Release()
{
    // A release too many stops here, so it cannot take away a texture reference that this surface
    // does not hold.
    if (refs_ == 0) {
        return 0;
    }
    const ULONG left = --refs_;
    if (left == 0) {
        // May free the texture, and this surface with it.
        texture_->Release();
    }
    return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** device)
{
    return texture_->GetDevice(device);
}

HRESULT Surface::GetContainer(IDirect3DTexture8** container)
{
    if (container == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    texture_->AddRef();
    *container = texture_;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    return texture_->GetLevelDesc(level_, desc);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // The lock state lives in the texture's level, so a lock made through the surface also blocks
    // one made through the texture, and either can unlock it.
    return texture_->LockRect(level_, locked, rect, flags);
}

HRESULT Surface::UnlockRect()
{
    return texture_->UnlockRect(level_);
}

}  // namespace qv::d3d8
