// Moving pixels between two PixelBoxes: validation of the filter word and the ten ways of converting and
// resampling, tried in order (raw copy, per-pixel conversion, no filter, point, box, linear, triangle).
#pragma once

#include "codecs/pixel_codec.h"
#include "d3d8/types.h"

// The low 16 bits choose the filter.
constexpr DWORD FILTER_TYPE_MASK = 0xFFFF;
// Bits from 20 up are not defined; a word that sets any of them is refused.
constexpr DWORD FILTER_UNDEFINED_BITS = 0xFFF00000u;

// Whether a filter word names a filter (1 to 5) and sets no undefined bit.
bool filter_word_is_valid(DWORD filter);

// Converts the source box into the destination box. S_OK, D3DERR_INVALIDCALL (bad filter word) or E_FAIL
// (no codec for a format, colour/signed mismatch, or no way succeeded).
HRESULT blit_pixels(const PixelBox& dest, const PixelBox& source, DWORD filter);
