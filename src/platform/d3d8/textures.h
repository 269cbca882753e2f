// Textures of the software device and their level surfaces. Reference counted: a surface holds its texture,
// a texture holds its device's storage (not its public count), so a texture may outlive the device's last reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d8/formats.h"
#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8 {

class Device;
class Texture;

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

// The software texture behind an interface pointer, or null for another implementation.
Texture* software_texture(IDirect3DBaseTexture8* texture);

}  // namespace qv::d3d8
