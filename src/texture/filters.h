// The resampling filters behind blit_pixels: point, box (with integer halving paths), linear and triangle, in
// 2-D and 3-D. Each returns S_OK, or a failure (such as E_OUTOFMEMORY) that sends blit_pixels to its next way.
#pragma once

#include "codecs/pixel_codec.h"

namespace filter_detail {

HRESULT point_filter(PixelCodec& dest, PixelCodec& source);

// Whether twice each destination side equals its source side (or both are 1), in two or three dimensions.
bool box_halves(const PixelCodec& dest, const PixelCodec& source, bool three_d);
// Integer 2 x 2 means for same-format halving without dither or colour key; false when not applicable.
bool box_integer_applies(const PixelCodec& dest, const PixelCodec& source);
HRESULT box_filter_integer(PixelCodec& dest, PixelCodec& source);
HRESULT box_filter_2d(PixelCodec& dest, PixelCodec& source);
HRESULT box_filter_3d(PixelCodec& dest, PixelCodec& source);

HRESULT linear_filter_2d(PixelCodec& dest, PixelCodec& source, DWORD filter);
HRESULT linear_filter_3d(PixelCodec& dest, PixelCodec& source, DWORD filter);

HRESULT triangle_filter(PixelCodec& dest, PixelCodec& source, DWORD filter, bool three_d);

// One linear tap pair: result = w0 x source[j0] + w1 x source[j1].
struct LinearTap {
    UINT j0;
    UINT j1;
    float w0;
    float w1;
};
// The taps of one axis for destination size d and source size s: a = i x (s / d) - 0.5, wrapping or clamped.
void linear_taps(UINT d, UINT s, bool clamp, LinearTap* taps);

}  // namespace filter_detail
