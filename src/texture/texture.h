// The texture library's public face: an image file (or its bytes) in, a Direct3D texture with every mip level
// filled out. Every operation returns an HRESULT, never throws, and releases what it obtained on every path.
#pragma once

#include "d3d8/types.h"

// Filter words: the low 16 bits choose the filter, the flags sit above.
constexpr DWORD FILTER_NONE = 1;
constexpr DWORD FILTER_POINT = 2;
constexpr DWORD FILTER_LINEAR = 3;
constexpr DWORD FILTER_TRIANGLE = 4;
constexpr DWORD FILTER_BOX = 5;
constexpr DWORD FILTER_NOWRAP_U = 0x10000;
constexpr DWORD FILTER_NOWRAP_V = 0x20000;
constexpr DWORD FILTER_NOWRAP_W = 0x40000;
constexpr DWORD FILTER_DITHER = 0x80000;
// Asks for the default of a size, level count or filter.
constexpr DWORD DEFAULT_VALUE = 0xFFFFFFFFu;

// No reader recognised the bytes.
#define TEXERR_UNRECOGNISED_IMAGE ((HRESULT)0x88760B59)

// What decode_image learnt of a picture.
struct ImageInfo {
    UINT width;
    UINT height;
    UINT depth;       // always 1
    UINT mip_levels;  // levels stored in the file
    D3DFORMAT format; // format of the decoded pixels
};

// Loads one image file into a new texture (one reference, owned by the caller). On failure *texture is untouched.
HRESULT load_texture_file(IDirect3DDevice8* device, const char* file_name, UINT width, UINT height, UINT mip_levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mip_filter,
                          D3DCOLOR color_key, ImageInfo* info, PALETTEENTRY* palette, IDirect3DTexture8** texture);

// The same from bytes in memory, which must stay valid for the call.
HRESULT load_texture_from_memory(IDirect3DDevice8* device, const void* data, UINT size, UINT width, UINT height,
                                 UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                 DWORD mip_filter, D3DCOLOR color_key, ImageInfo* info, PALETTEENTRY* palette,
                                 IDirect3DTexture8** texture);

// Fits a requested size, level count and format to what the device can create. Null pointers stand for -1.
HRESULT fit_texture_request(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mip_levels, DWORD usage,
                            D3DFORMAT* format, D3DPOOL pool);

// Converts and resamples a rectangle of pixels into a surface (the whole surface when dest_rect is null).
HRESULT fill_surface_from_pixels(IDirect3DSurface8* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                 const void* src, D3DFORMAT src_format, UINT src_pitch,
                                 const PALETTEENTRY* src_palette, const RECT* src_rect, DWORD filter,
                                 D3DCOLOR color_key);

// The same with a surface as the source (the whole surface when src_rect is null).
HRESULT fill_surface_from_surface(IDirect3DSurface8* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                  IDirect3DSurface8* src, const PALETTEENTRY* src_palette, const RECT* src_rect,
                                  DWORD filter, D3DCOLOR color_key);

// Makes every level after source_level from it (or, for point and box filters, each from the one above).
HRESULT build_lower_levels(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT source_level, DWORD filter);

// The name of a result code ("D3DERR_INVALIDCALL", "ERROR_FILE_NOT_FOUND" ...), for tools and messages.
const char* result_name(HRESULT result);

// The name of a pixel format ("D3DFMT_A8R8G8B8" ...), or "D3DFMT_UNKNOWN" for one the library does not know.
const char* format_name(D3DFORMAT format);
// The format of a name, with or without its "D3DFMT_" prefix ("A8R8G8B8", "D3DFMT_DXT1"); false if none.
bool format_from_name(const char* name, D3DFORMAT* format);
