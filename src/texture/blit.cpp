// Pixel conversion between boxes and surfaces: blit_pixels tries its ten ways in order; the surface calls lock,
// convert and unlock; build_lower_levels fills a mip chain from one level (cascading for point and box).
#include "blit.h"

#include <cstring>
#include <new>

#include "codecs/dxt_encode.h"
#include "filters.h"
#include "fit.h"
#include "texture.h"

namespace {

using namespace filter_detail;

// Moves pixels from one rectangle to another, converting the format and resampling where the sizes
// differ. The surface functions check the rectangles, lock the memory and describe it as two
// PixelBoxes; blit_pixels turns those into codecs, and run_ways goes from the plainest way to the
// most general until one succeeds. The row-based ways pass pixels between the codecs as four
// floats each. A codec may hold back written rows until it is destroyed, so it must die before the
// surface is unlocked, which the nesting of the calls ensures.
constexpr UINT DXT_BLOCK = DXT_BLOCK_PIXELS;

// Holds one reference and gives it back on every path.
template <class T>
struct ComReference {
    T* p = nullptr;
    ComReference() = default;
    ComReference(const ComReference&) = delete;
    ComReference& operator=(const ComReference&) = delete;
    ~ComReference() { reset(); }
    void reset()
    {
        if (p) p->Release();
        p = nullptr;
    }
};

template <class T>
std::unique_ptr<T[]> allocate(size_t count)
{
    // Asking for no elements still allocates one, so a null result means memory was short and not
    // that the row was empty.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

bool same_size(const PixelCodec& a, const PixelCodec& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

// A block copy is exact only when both boxes start on block edges and end on one or on the surface's edge.
bool dxt_boxes_aligned(const PixelBox& dest, const PixelBox& source)
{
    // On a surface 10 pixels wide, an end of 8 or 10 passes and an end of 6 fails, because the
    // block holding pixels 4 to 7 would also carry two pixels outside the box.
    auto ends_on_block = [](UINT end, UINT surface_size) { return end % DXT_BLOCK == 0 || end == surface_size; };
    // The source's ends need no test: raw_copy has already required equal sizes, so with aligned
    // starts both boxes end at the same place within a block. Where that place is the
    // destination's edge, the extra source pixels land in the unused part of its last block.
    return dest.box.left % DXT_BLOCK == 0 && dest.box.top % DXT_BLOCK == 0 && source.box.left % DXT_BLOCK == 0 &&
           source.box.top % DXT_BLOCK == 0 && ends_on_block(dest.box.right, dest.width) &&
           ends_on_block(dest.box.bottom, dest.height);
}

// Way 1: the stored bytes as they stand. Returns E_FAIL when it does not apply.
HRESULT raw_copy(PixelCodec& dest, PixelCodec& source, const PixelBox& dest_box, const PixelBox& source_box)
{
    if (dest.format != source.format || source_box.color_key != 0 || !same_size(dest, source)) return E_FAIL;
    if (is_yuv_format(dest.format)) return E_FAIL;
    if (dest.palettised && std::memcmp(dest.palette, source.palette, sizeof dest.palette) != 0) return E_FAIL;
    UINT rows = dest.height;
    size_t row_bytes = dest.bytes_per_row;
    if (is_dxt_format(dest.format)) {
        if (!dxt_boxes_aligned(dest_box, source_box)) return E_FAIL;
        rows = (dest.height + DXT_BLOCK - 1) / DXT_BLOCK;
        row_bytes = static_cast<size_t>((dest.width + DXT_BLOCK - 1) / DXT_BLOCK) * dxt_block_bytes(dest.format);
    }
    // Nothing goes through encode_row here, so a DxtCodec destination stays unmarked and does not
    // write its blocks again when destroyed.
    for (UINT z = 0; z < dest.depth; ++z)
        for (UINT y = 0; y < rows; ++y)
            std::memmove(dest.data + static_cast<size_t>(z) * dest.slice_pitch + static_cast<size_t>(y) * dest.row_pitch,
                         source.data + static_cast<size_t>(z) * source.slice_pitch +
                             static_cast<size_t>(y) * source.row_pitch,
                         row_bytes);
    return S_OK;
}

// Way 2: decode each row, encode it again.
HRESULT convert_rows(PixelCodec& dest, PixelCodec& source)
{
    if (!same_size(dest, source)) return E_FAIL;
    auto row = allocate<float>(static_cast<size_t>(dest.width) * 4);
    if (!row) return E_OUTOFMEMORY;
    // Rows go in rising order within a slice, which lets a block codec decode a block row once and
    // serve four pixel rows from it.
    for (UINT z = 0; z < dest.depth; ++z)
        for (UINT y = 0; y < dest.height; ++y) {
            HRESULT hr = source.decode_row(y, z, row.get());
            if (SUCCEEDED(hr)) hr = dest.encode_row(y, z, row.get());
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// Way 3: the overlapping top-left part; everything beyond the source is transparent black.
HRESULT copy_unfiltered(PixelCodec& dest, PixelCodec& source)
{
    auto src_row = allocate<float>(static_cast<size_t>(source.width) * 4);
    auto row = allocate<float>(static_cast<size_t>(dest.width) * 4);
    if (!src_row || !row) return E_OUTOFMEMORY;
    const UINT overlap = dest.width < source.width ? dest.width : source.width;
    for (UINT z = 0; z < dest.depth; ++z)
        for (UINT y = 0; y < dest.height; ++y) {
            // Cleared for each row, since the buffer still holds the row before. With a source 5
            // wide and a destination 8 wide, pixels 5 to 7 stay zero, and rows or slices beyond
            // the source stay zero throughout.
            std::memset(row.get(), 0, sizeof(float) * 4 * dest.width);
            if (z < source.depth && y < source.height) {
                const HRESULT hr = source.decode_row(y, z, src_row.get());
                if (FAILED(hr)) return hr;
                std::memcpy(row.get(), src_row.get(), sizeof(float) * 4 * overlap);
            }
            const HRESULT hr = dest.encode_row(y, z, row.get());
            if (FAILED(hr)) return hr;
        }
    return S_OK;
}

// The order carries meaning. Equal sizes normally end in the first two ways whatever filter was
// asked for, and a way that fails, even halfway, falls through to later ones. Codecs that are not
// of the colour kind can use only the raw, converting, unfiltered and point ways, so resizing them
// with another filter ends in E_FAIL.
HRESULT run_ways(PixelCodec& dest, PixelCodec& source, const PixelBox& dest_box, const PixelBox& source_box,
                 DWORD filter)
{
    const DWORD type = filter & FILTER_TYPE_MASK;
    const bool colour = source.kind == CODEC_KIND_COLOUR;
    const bool flat = dest.depth == 1 && source.depth == 1;
    const bool source_empty = source.width == 0 || source.height == 0 || source.depth == 0;

    if (SUCCEEDED(raw_copy(dest, source, dest_box, source_box))) return S_OK;
    if (SUCCEEDED(convert_rows(dest, source))) return S_OK;
    if (type == FILTER_NONE && SUCCEEDED(copy_unfiltered(dest, source))) return S_OK;
    // Tested after the unfiltered way, which can serve an empty source by writing transparent
    // black.
    if (source_empty) return E_FAIL;  // nothing to resample from
    if (type == FILTER_POINT && SUCCEEDED(point_filter(dest, source))) return S_OK;
    if (type == FILTER_BOX && colour && box_halves(dest, source, false)) {
        if (!dest_box.dither && box_integer_applies(dest, source) && SUCCEEDED(box_filter_integer(dest, source)))
            return S_OK;
        if (SUCCEEDED(box_filter_2d(dest, source))) return S_OK;
    }
    if (type == FILTER_BOX && colour && box_halves(dest, source, true) && SUCCEEDED(box_filter_3d(dest, source)))
        return S_OK;
    // The bilinear way serves flat boxes; volumes take the trilinear one so that every slice is filled.
    if (type == FILTER_LINEAR && colour && flat && SUCCEEDED(linear_filter_2d(dest, source, filter))) return S_OK;
    if (type == FILTER_LINEAR && colour && SUCCEEDED(linear_filter_3d(dest, source, filter))) return S_OK;
    // The filter type is not tested from here on: the triangle filter also serves as the fallback
    // for colour requests whose own way did not apply, such as a box filter on sizes that
    // box_halves rejects.
    if (colour && flat && SUCCEEDED(triangle_filter(dest, source, filter, false))) return S_OK;
    if (colour && SUCCEEDED(triangle_filter(dest, source, filter, true))) return S_OK;
    return E_FAIL;
}

// Right and bottom are exclusive, so they may equal the size, and an empty rectangle passes. The
// sign and order tests come first, so the casts to UINT see no negative number.
bool rect_inside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           static_cast<UINT>(r.right) <= width && static_cast<UINT>(r.bottom) <= height;
}

// These formats store neighbouring pixels together, so a rectangle may cut through a stored group.
// The surface is then locked whole and the rectangle is passed on as the box.
bool locks_whole_surface(D3DFORMAT format) { return is_dxt_format(format) || is_yuv_format(format); }

bool is_signed_format(D3DFORMAT format) { return find_format_info(format).kind == FORMAT_KIND_SIGNED; }

// Unlocks a surface on every path after a successful lock.
struct SurfaceLock {
    IDirect3DSurface8* surface = nullptr;
    D3DLOCKED_RECT locked{};
    SurfaceLock() = default;
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    HRESULT lock(IDirect3DSurface8* s, const RECT* rect, DWORD flags)
    {
        const HRESULT hr = s->LockRect(&locked, rect, flags);
        if (SUCCEEDED(hr)) surface = s;
        return hr;
    }
    ~SurfaceLock()
    {
        if (surface) surface->UnlockRect();
    }
};

PixelRegion region_of(const RECT& r)
{
    return PixelRegion{static_cast<UINT>(r.left), static_cast<UINT>(r.top), static_cast<UINT>(r.right),
                       static_cast<UINT>(r.bottom), 0, 1};
}

}  // namespace

bool filter_word_is_valid(DWORD filter)
{
    const DWORD type = filter & FILTER_TYPE_MASK;
    return type >= FILTER_NONE && type <= FILTER_BOX && (filter & FILTER_UNDEFINED_BITS) == 0;
}

HRESULT blit_pixels(const PixelBox& dest, const PixelBox& source, DWORD filter)
{
    if (!filter_word_is_valid(filter)) return D3DERR_INVALIDCALL;
    PixelBox dest_box = dest;
    // The dither wish travels to the destination codec through its box, and a key set on the
    // destination is dropped, because keying belongs to the source.
    dest_box.dither = (filter & FILTER_DITHER) != 0;
    dest_box.color_key = 0;
    std::unique_ptr<PixelCodec> dest_codec = make_pixel_codec(dest_box);
    std::unique_ptr<PixelCodec> source_codec = make_pixel_codec(source);
    if (!dest_codec || !source_codec) return E_FAIL;
    if (dest_codec->kind != source_codec->kind) return E_FAIL;
    if (dest_codec->width == 0 || dest_codec->height == 0 || dest_codec->depth == 0) return S_OK;
    // DxtCodec stores its last block row in its destructor, so the destination bytes are complete
    // only once this function has returned.
    const HRESULT hr = run_ways(*dest_codec, *source_codec, dest_box, source, filter);
    return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT fill_surface_from_pixels(IDirect3DSurface8* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                 const void* src, D3DFORMAT src_format, UINT src_pitch,
                                 const PALETTEENTRY* src_palette, const RECT* src_rect, DWORD filter,
                                 D3DCOLOR color_key)
{
    if (!dest || !src || !src_rect) return D3DERR_INVALIDCALL;
    // Signed pixels get the point filter because run_ways has no triangle way for them.
    if (filter == DEFAULT_VALUE)
        filter = is_signed_format(src_format) ? (FILTER_POINT | FILTER_DITHER) : (FILTER_TRIANGLE | FILTER_DITHER);
    D3DSURFACE_DESC desc{};
    HRESULT hr = dest->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    RECT rect = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (dest_rect) {
        if (!rect_inside(*dest_rect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
        rect = *dest_rect;
    }
    // The source is bare memory without a known size, so only sign and order can be checked; the
    // caller answers for the bytes being there.
    if (src_rect->left < 0 || src_rect->top < 0 || src_rect->left > src_rect->right || src_rect->top > src_rect->bottom)
        return D3DERR_INVALIDCALL;

    const bool whole = locks_whole_surface(desc.Format);
    SurfaceLock lock;
    hr = lock.lock(dest, whole ? nullptr : &rect, 0);
    if (FAILED(hr)) return hr;

    PixelBox dest_box;
    dest_box.pixels = lock.locked.pBits;
    dest_box.format = desc.Format;
    dest_box.row_pitch = static_cast<UINT>(lock.locked.Pitch);
    // A whole lock returns the surface's first byte, so the box keeps the rectangle's place. A
    // partial lock already points at the rectangle: for (16, 8) to (48, 40) the box becomes (0, 0)
    // to (32, 32).
    if (whole) {
        dest_box.width = desc.Width;
        dest_box.height = desc.Height;
        dest_box.box = region_of(rect);
    } else {
        dest_box.width = static_cast<UINT>(rect.right - rect.left);
        dest_box.height = static_cast<UINT>(rect.bottom - rect.top);
        dest_box.box = PixelRegion{0, 0, dest_box.width, dest_box.height, 0, 1};
    }
    dest_box.palette = dest_palette;

    PixelBox source_box;
    source_box.pixels = const_cast<void*>(src);
    source_box.format = src_format;
    source_box.row_pitch = src_pitch;
    source_box.width = static_cast<UINT>(src_rect->right);
    source_box.height = static_cast<UINT>(src_rect->bottom);
    source_box.box = region_of(*src_rect);
    source_box.color_key = color_key;
    source_box.palette = src_palette;

    hr = blit_pixels(dest_box, source_box, filter);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT fill_surface_from_surface(IDirect3DSurface8* dest, const PALETTEENTRY* dest_palette, const RECT* dest_rect,
                                  IDirect3DSurface8* src, const PALETTEENTRY* src_palette, const RECT* src_rect,
                                  DWORD filter, D3DCOLOR color_key)
{
    if (!dest || !src) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    HRESULT hr = src->GetDesc(&desc);
    if (FAILED(hr)) return hr;
    RECT rect = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (src_rect) {
        if (!rect_inside(*src_rect, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
        rect = *src_rect;
    }
    const bool whole = locks_whole_surface(desc.Format);
    SurfaceLock lock;
    hr = lock.lock(src, whole ? nullptr : &rect, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
    RECT locked_rect = rect;
    if (!whole) locked_rect = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    return fill_surface_from_pixels(dest, dest_palette, dest_rect, lock.locked.pBits, desc.Format,
                                    static_cast<UINT>(lock.locked.Pitch), src_palette, &locked_rect, filter,
                                    color_key);
}

HRESULT build_lower_levels(IDirect3DTexture8* texture, const PALETTEENTRY* palette, UINT source_level, DWORD filter)
{
    if (!texture) return D3DERR_INVALIDCALL;
    if (filter == DEFAULT_VALUE) {
        D3DSURFACE_DESC desc{};
        const HRESULT hr = texture->GetLevelDesc(0, &desc);
        if (FAILED(hr)) return hr;
        filter = is_signed_format(desc.Format) ? FILTER_POINT : FILTER_BOX;
    }
    const UINT levels = texture->GetLevelCount();
    if (source_level == DEFAULT_VALUE) source_level = 0;
    if (source_level >= levels) return D3DERR_INVALIDCALL;
    const DWORD type = filter & 0xFF;
    // Point and box build each level from the one just made, so 256 goes to 128 and then to 64;
    // other filters go back to source_level each time, which keeps their errors from adding up.
    const bool cascade = type == FILTER_POINT || type == FILTER_BOX;

    ComReference<IDirect3DSurface8> source;
    HRESULT hr = texture->GetSurfaceLevel(source_level, &source.p);
    if (FAILED(hr)) return hr;
    for (UINT level = source_level + 1; level < levels; ++level) {
        ComReference<IDirect3DSurface8> target;
        hr = texture->GetSurfaceLevel(level, &target.p);
        if (FAILED(hr)) return hr;
        hr = fill_surface_from_surface(target.p, palette, nullptr, source.p, palette, nullptr, filter, 0);
        if (FAILED(hr)) return hr;
        if (cascade) {
            // Releases the old level, then takes over target's reference; clearing target.p keeps
            // its destructor from releasing the level that source now holds.
            source.reset();
            source.p = target.p;
            target.p = nullptr;
        }
    }
    return S_OK;
}
