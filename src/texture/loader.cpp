// The texture loader: an image file (mapped read-only) or its bytes in, a new texture with every mip level
// filled out. Owns everything it creates until the finished texture is handed out; releases the rest on every path.
#include <cstring>
#include <string>

#include "texture/decode_image.h"
#include "texture/file_hooks.h"
#include "texture/mapped_file.h"
#include "texture/fit.h"
#include "texture/texture.h"
#include "win32/types.h"

namespace {

constexpr DWORD FILTER_LOW_BYTE = 0xFF;
constexpr DWORD DEFAULT_FILTER = FILTER_TRIANGLE | FILTER_DITHER;
constexpr DWORD DEFAULT_SIGNED_FILTER = FILTER_POINT | FILTER_DITHER;
constexpr DWORD DEFAULT_MIP_FILTER = FILTER_BOX;
constexpr DWORD DEFAULT_SIGNED_MIP_FILTER = FILTER_POINT;
constexpr BYTE OPAQUE = 255;

// The result made from the system's last error. A step that failed without setting one still fails.
HRESULT last_error_result()
{
    const HRESULT result = HRESULT_FROM_WIN32((long)GetLastError());
    return FAILED(result) ? result : E_FAIL;
}

// Releases one reference on every path unless handed out.
template <typename T>
struct Held {
    T* object = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset()
    {
        if (object) object->Release();
        object = nullptr;
    }
    T* release()
    {
        T* out = object;
        object = nullptr;
        return out;
    }
};

// The format a picture is loaded into when the caller leaves the choice to it.
D3DFORMAT derived_format(D3DFORMAT picture, bool keyed)
{
    if (keyed) {
        switch (picture) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R5G6B5: return D3DFMT_A8R8G8B8;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_R3G3B2:
        case D3DFMT_X4R4G4B4: return D3DFMT_A1R5G5B5;
        case D3DFMT_L8: return D3DFMT_A8L8;
        default: return picture;
        }
    }
    return picture == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : picture;
}

// ARGB as the bytes of a PALETTEENTRY: red and blue exchange places, green and alpha stay.
PALETTEENTRY key_as_entry(D3DCOLOR key)
{
    PALETTEENTRY entry;
    entry.peRed = (BYTE)((key >> 16) & 0xFF);
    entry.peGreen = (BYTE)((key >> 8) & 0xFF);
    entry.peBlue = (BYTE)(key & 0xFF);
    entry.peFlags = (BYTE)(key >> 24);
    return entry;
}

bool same_entry(const PALETTEENTRY& a, const PALETTEENTRY& b)
{
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue && a.peFlags == b.peFlags;
}

// Loads one level of `target` from one decoded picture.
HRESULT fill_level(IDirect3DTexture8* target, UINT level, const DecodedImage& picture,
                   const PALETTEENTRY* dest_palette, const PALETTEENTRY* source_palette, DWORD filter,
                   D3DCOLOR key)
{
    Held<IDirect3DSurface8> surface;
    HRESULT result = target->GetSurfaceLevel(level, &surface.object);
    if (SUCCEEDED(result)) {
        const RECT rect = {picture.left, picture.top, picture.right, picture.bottom};
        result = fill_surface_from_pixels(surface.object, dest_palette, nullptr, picture.pixels, picture.format,
                                          (UINT)picture.pitch, source_palette, &rect, filter, key);
    }
    return result;
}

}  // namespace

HRESULT MappedFile::open(const char* name)
{
    if (!name) return D3DERR_INVALIDCALL;
    file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error_result();
    // The size comes first, so that a file whose size needs more than 32 bits is refused before anything is
    // mapped; the mapping and the view then cover exactly the bytes the readers are told about.
    DWORD size_high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD size_low = GetFileSize(file, &size_high);
    if (size_low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return last_error_result();
    if (size_high != 0) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size_low, nullptr);
    if (!mapping) {
        mapping = INVALID_HANDLE_VALUE;
        return last_error_result();
    }
    view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size_low));
    if (!view) return last_error_result();
    size = size_low;
    return S_OK;
}

void MappedFile::close()
{
    if (view) UnmapViewOfFile(view);
    if (mapping != INVALID_HANDLE_VALUE && mapping) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE && file) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    mapping = INVALID_HANDLE_VALUE;
    view = nullptr;
    size = 0;
}

HRESULT load_texture_from_memory(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                 UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                 DWORD mip_filter, D3DCOLOR color_key, ImageInfo* info, PALETTEENTRY* palette,
                                 IDirect3DTexture8** texture)
{
    if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;

    DecodedImage picture;
    HRESULT result = decode_image(&picture, data, size, info);
    if (FAILED(result)) return result;
    const UINT stored_levels = picture.level_count();

    if (width == 0 || width == DEFAULT_VALUE) width = (UINT)picture.right;
    if (height == 0 || height == DEFAULT_VALUE) height = (UINT)picture.bottom;
    if (format == D3DFMT_UNKNOWN) format = derived_format(picture.format, color_key != 0);
    const bool signed_picture = find_format_info(picture.format).kind == FORMAT_KIND_SIGNED;
    if (filter == DEFAULT_VALUE) filter = signed_picture ? DEFAULT_SIGNED_FILTER : DEFAULT_FILTER;
    if (mip_filter == DEFAULT_VALUE) mip_filter = signed_picture ? DEFAULT_SIGNED_MIP_FILTER : DEFAULT_MIP_FILTER;
    // Point and box mip filters build each level from the one above; otherwise every smaller level is
    // resampled straight from the source picture.
    const bool cascade = (filter & FILTER_LOW_BYTE) == FILTER_NONE || (mip_filter & FILTER_LOW_BYTE) == FILTER_POINT ||
                         (mip_filter & FILTER_LOW_BYTE) == FILTER_BOX;

    PALETTEENTRY working[qv::texture::PALETTE_SIZE];
    D3DCOLOR level_key = color_key;
    if (picture.palette) {
        // Keyed entries become transparent black here, so the levels load without a key.
        const PALETTEENTRY key = key_as_entry(color_key);
        for (UINT i = 0; i < qv::texture::PALETTE_SIZE; ++i) {
            working[i] = same_entry(picture.palette[i], key) ? PALETTEENTRY{0, 0, 0, 0} : picture.palette[i];
        }
        level_key = 0;
    } else {
        std::memset(working, 0xFF, sizeof working);
    }

    if (palette) {
        std::memcpy(palette, working, sizeof working);
    } else if (format == D3DFMT_A8P8) {
        format = D3DFMT_A8R8G8B8;
    } else if (format == D3DFMT_P8) {
        // Without a palette of its own the picture is opaque (the working palette is all 0xFF).
        bool translucent = false;
        for (UINT i = 0; picture.palette && i < qv::texture::PALETTE_SIZE; ++i) {
            translucent = translucent || picture.palette[i].peFlags != OPAQUE;
        }
        format = translucent ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }

    result = fit_texture_request(device, &width, &height, &mip_levels, usage, &format, pool);
    Held<IDirect3DTexture8> created;
    Held<IDirect3DTexture8> staging;  // system-memory copy for D3DPOOL_DEFAULT
    if (SUCCEEDED(result)) result = device->CreateTexture(width, height, mip_levels, usage, format, pool, &created.object);
    if (SUCCEEDED(result) && pool == D3DPOOL_DEFAULT) {
        result = device->CreateTexture(width, height, mip_levels, 0, format, D3DPOOL_SYSTEMMEM, &staging.object);
    }
    IDirect3DTexture8* target = staging.object ? staging.object : created.object;

    const UINT texture_levels = SUCCEEDED(result) ? target->GetLevelCount() : 0;
    const DecodedImage* level_picture = &picture;
    const DecodedImage* last_stored = &picture;
    UINT level = 0;
    for (; SUCCEEDED(result) && level < stored_levels && level < texture_levels; ++level) {
        result = fill_level(target, level, *level_picture, palette, working, filter, level_key);
        last_stored = level_picture;
        level_picture = level_picture->next_level;
    }
    if (SUCCEEDED(result) && texture_levels > stored_levels) {
        if (cascade) {
            result = build_lower_levels(target, working, stored_levels - 1, mip_filter);
        } else {
            for (; SUCCEEDED(result) && level < texture_levels; ++level) {
                result = fill_level(target, level, *last_stored, palette, working, mip_filter, level_key);
            }
        }
    }
    if (SUCCEEDED(result) && staging.object) result = device->UpdateTexture(staging.object, created.object);
    if (SUCCEEDED(result)) {
        *texture = created.release();
        result = S_OK;
    }
    return result;
}

HRESULT load_texture_file(IDirect3DDevice8* device, const char* file_name, UINT width, UINT height, UINT mip_levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mip_filter,
                          D3DCOLOR color_key, ImageInfo* info, PALETTEENTRY* palette, IDirect3DTexture8** texture)
{
    if (!file_name) return D3DERR_INVALIDCALL;
    const std::string path = resolve_texture_file(file_name);
    MappedFile file;
    HRESULT result = file.open(path.c_str());
    if (SUCCEEDED(result)) {
        result = load_texture_from_memory(device, file.view, file.size, width, height, mip_levels, usage, format,
                                          pool, filter, mip_filter, color_key, info, palette, texture);
    }
    file.close();
    if (FAILED(result)) report_texture_failure(file_name, path, result);
    return result;
}
