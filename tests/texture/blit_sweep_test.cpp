// Every pair of formats with a codec, every filter and a few awkward sizes through blit_pixels: each result is
// S_OK, E_FAIL (colour/signed mismatch, or signed resizing other than point or none) and nothing is written
// outside the destination box or its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/blit.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/fit.h"
#include "texture/texture.h"

namespace {

// Runs a brute-force matrix over blit_pixels: each case builds two fresh surfaces filled with a
// fixed pattern, converts one into the other and checks both the result code and the bytes around
// the pixels. The surface helper works out how large a row really is for the format, so that its
// guard bytes begin exactly where pixel data ends. The converted colours themselves are not
// compared.
constexpr uint8_t GUARD = 0x5A;
constexpr UINT GUARD_BYTES = 64;

const D3DFORMAT ALL_FORMATS[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,   D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,   D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,       D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_W11V11U10, D3DFMT_YUY2,      D3DFMT_UYVY,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};

// Memory for a whole surface of a format, its rows padded, with a guard area after the last row.
struct Surface {
    D3DFORMAT format;
    UINT width, height, pitch, rows, row_bytes;
    std::vector<uint8_t> memory;

    // Sizes follow how the format stores pixels: for a width of 5, block formats need (5 + 3) / 4
    // = 2 blocks a row, packed YUV three 4-byte pairs, and 24-bit colour 15 bytes. The guard value
    // goes everywhere first and the pattern then overwrites just the pixel bytes.
    Surface(D3DFORMAT f, UINT w, UINT h) : format(f), width(w), height(h)
    {
        if (is_dxt_format(f)) {
            row_bytes = (w + 3) / 4 * static_cast<UINT>(dxt_block_bytes(f));
            rows = (h + 3) / 4;
        } else if (is_yuv_format(f)) {
            row_bytes = (w + 1) / 2 * 4;
            rows = h;
        } else {
            row_bytes = w * find_format_info(f).bits_per_pixel / 8;
            rows = h;
        }
        pitch = row_bytes + 8;
        memory.assign(static_cast<size_t>(pitch) * rows + GUARD_BYTES, GUARD);
        for (UINT y = 0; y < rows; ++y)
            for (UINT i = 0; i < row_bytes; ++i) memory[y * pitch + i] = static_cast<uint8_t>(y * 31 + i * 7);
    }
    // Points into this object's memory and at the caller's palette, so both must outlive the box.
    PixelBox box(const PALETTEENTRY* palette)
    {
        PixelBox b;
        b.pixels = memory.data();
        b.format = format;
        b.row_pitch = pitch;
        b.width = width;
        b.height = height;
        b.box = PixelRegion{0, 0, width, height, 0, 1};
        b.palette = palette;
        return b;
    }
    // Covers the 8 bytes after each row and the 64 after the last, which also catches writes past
    // the final row.
    bool outside_untouched() const
    {
        for (UINT y = 0; y < rows; ++y)
            for (UINT i = row_bytes; i < pitch; ++i)
                if (memory[y * pitch + i] != GUARD) return false;
        for (size_t i = static_cast<size_t>(pitch) * rows; i < memory.size(); ++i)
            if (memory[i] != GUARD) return false;
        return true;
    }
};

TEST(BlitSweep, EveryFormatPairFilterAndSize)
{
    PALETTEENTRY palette[256];
    // i * 3 passes 255 from entry 86 on and wraps to its low byte.
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), static_cast<BYTE>(i)};
    // Odd sources that do not halve (7 x 1 -> 3 x 1 ...) take the triangle filter where the box is asked for.
    const UINT sizes[][4] = {{5, 3, 5, 3}, {5, 3, 2, 7}, {8, 8, 4, 4}, {1, 1, 3, 2}, {6, 2, 1, 1},
                             {7, 1, 3, 1}, {5, 5, 2, 2}, {3, 3, 1, 1}};
    const DWORD filters[] = {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE | FILTER_NOWRAP_U,
                             FILTER_BOX | FILTER_DITHER};
    int converted = 0;
    for (D3DFORMAT src_format : ALL_FORMATS)
        for (D3DFORMAT dst_format : ALL_FORMATS)
            for (const auto& size : sizes)
                for (DWORD filter : filters) {
                    // New surfaces for each case keep damage from one conversion out of the next.
                    Surface src(src_format, size[0], size[1]);
                    Surface dst(dst_format, size[2], size[3]);
                    PixelBox source = src.box(palette);
                    source.color_key = 0xFF000000;
                    const HRESULT hr = blit_pixels(dst.box(palette), source, filter);
                    const bool src_signed = find_format_info(src_format).kind == FORMAT_KIND_SIGNED;
                    const bool dst_signed = find_format_info(dst_format).kind == FORMAT_KIND_SIGNED;
                    const bool same_size = size[0] == size[2] && size[1] == size[3];
                    // The type is compared without its flag bits. With equal sizes a signed source
                    // passes under any filter here, as nothing is resampled.
                    const DWORD type = filter & FILTER_TYPE_MASK;
                    const bool signed_resize_refused = src_signed && !same_size && type != FILTER_NONE && type != FILTER_POINT;
                    const HRESULT want = (src_signed != dst_signed || signed_resize_refused) ? E_FAIL : S_OK;
                    ASSERT_EQ(hr, want) << src_format << " -> " << dst_format << " " << size[0] << "x" << size[1] << " -> "
                                        << size[2] << "x" << size[3] << " filter " << filter;
                    // Checked after refusals as well: a failed call must leave the guards alone
                    // too.
                    ASSERT_TRUE(dst.outside_untouched()) << src_format << " -> " << dst_format << " filter " << filter;
                    ASSERT_TRUE(src.outside_untouched());
                    converted += hr == S_OK;
                }
    // Shows that at least one case expected, and got, S_OK.
    EXPECT_GT(converted, 0);
}

}  // namespace
