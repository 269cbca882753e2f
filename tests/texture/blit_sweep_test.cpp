// Every pair of formats with a codec, every filter and a few awkward sizes through blit_pixels: each result is
// S_OK, E_FAIL (colour/signed mismatch, or signed resizing other than point or none) and nothing is written
// outside the destination box or its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture/format_surface.h"

namespace {

using qv::texture_test::CODEC_FORMATS;
using Surface = qv::texture_test::FormatSurface;

TEST(BlitSweep, EveryFormatPairFilterAndSize)
{
    PALETTEENTRY palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), static_cast<BYTE>(i)};
    // Odd sources that do not halve (7 x 1 -> 3 x 1 ...) take the triangle filter where the box is asked for.
    const UINT sizes[][4] = {{5, 3, 5, 3}, {5, 3, 2, 7}, {8, 8, 4, 4}, {1, 1, 3, 2}, {6, 2, 1, 1},
                             {7, 1, 3, 1}, {5, 5, 2, 2}, {3, 3, 1, 1}};
    const DWORD filters[] = {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE | FILTER_NOWRAP_U,
                             FILTER_BOX | FILTER_DITHER};
    int converted = 0;
    for (D3DFORMAT src_format : CODEC_FORMATS)
        for (D3DFORMAT dst_format : CODEC_FORMATS)
            for (const auto& size : sizes)
                for (DWORD filter : filters) {
                    Surface src(src_format, size[0], size[1]);
                    Surface dst(dst_format, size[2], size[3]);
                    PixelBox source = src.box(palette);
                    source.color_key = 0xFF000000;
                    const HRESULT hr = blit_pixels(dst.box(palette), source, filter);
                    const bool src_signed = find_format_info(src_format).kind == FORMAT_KIND_SIGNED;
                    const bool dst_signed = find_format_info(dst_format).kind == FORMAT_KIND_SIGNED;
                    const bool same_size = size[0] == size[2] && size[1] == size[3];
                    const DWORD type = filter & FILTER_TYPE_MASK;
                    const bool signed_resize_refused = src_signed && !same_size && type != FILTER_NONE && type != FILTER_POINT;
                    const HRESULT want = (src_signed != dst_signed || signed_resize_refused) ? E_FAIL : S_OK;
                    ASSERT_EQ(hr, want) << src_format << " -> " << dst_format << " " << size[0] << "x" << size[1] << " -> "
                                        << size[2] << "x" << size[3] << " filter " << filter;
                    ASSERT_TRUE(dst.outside_untouched()) << src_format << " -> " << dst_format << " filter " << filter;
                    ASSERT_TRUE(src.outside_untouched());
                    converted += hr == S_OK;
                }
    EXPECT_GT(converted, 0);
}

}  // namespace
