// Shared pieces of the per-format codecs: quantisation, field reciprocals and the factories of each format
// family. Internal to the codecs; nothing outside src/texture/codecs includes it.
#pragma once

#include <memory>

#include "pixel_codec.h"

namespace codec_detail {

// q(v, M) = trunc(v * M + d), with the result held inside the field's range [lo, hi] so that a value a little
// outside 0..1 can never spill into a neighbouring field.
inline int quantise(float v, float scale, float offset, float lo, float hi)
{
    float t = v * scale + offset;
    t = t > lo ? t : lo;
    t = t < hi ? t : hi;
    return static_cast<int>(t);
}

inline unsigned quantise_unsigned(float v, float max_value, float offset)
{
    return static_cast<unsigned>(quantise(v, max_value, offset, 0.0f, max_value));
}

// Each family returns null when the format is not one of its own or memory is short.
std::unique_ptr<PixelCodec> make_rgb_codec(const PixelBox& box);
std::unique_ptr<PixelCodec> make_luminance_codec(const PixelBox& box);
std::unique_ptr<PixelCodec> make_palette_codec(const PixelBox& box);
std::unique_ptr<PixelCodec> make_signed_codec(const PixelBox& box);
std::unique_ptr<PixelCodec> make_yuv_codec(const PixelBox& box);
std::unique_ptr<PixelCodec> make_dxt_codec(const PixelBox& box);

// Whether the box is well formed: bounds in order and pixels present.
bool box_is_valid(const PixelBox& box);

}  // namespace codec_detail
