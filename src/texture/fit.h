// Texture size and format selection: the table of texture formats in its search order, the channel-by-channel
// match score, and the fitting of a requested size, level count and format to what a device can create.
#pragma once

#include <cstdint>
#include <span>

#include "d3d8/types.h"

enum FormatKind : uint32_t {
    FORMAT_KIND_RGB = 0,
    FORMAT_KIND_PALETTE = 1,
    FORMAT_KIND_LUMINANCE = 2,
    FORMAT_KIND_SIGNED = 3,
};

// One texture format. Channel widths in bits: luminance formats count their luminance in R, G and B; signed
// formats count their components in the columns their layout lists. Constant data, written once in fit.cpp.
struct FormatInfo {
    D3DFORMAT format;
    FormatKind kind;
    uint32_t bits_per_pixel;
    uint32_t l_bits;
    uint32_t a_bits;
    uint32_t r_bits;
    uint32_t g_bits;
    uint32_t b_bits;
    bool replaceable;  // may be chosen in place of another format
};

// Returned by format_match_score when the candidate cannot stand in for the requested format.
constexpr uint32_t FORMAT_SCORE_REJECTED = 0xFFFFFFFFu;

// The format table in its search order.
std::span<const FormatInfo> format_table();

// The row of a format, or the fallback row (RGB, 32 bits, 0/8/8/8/8, not replaceable) for one not in the table.
const FormatInfo& find_format_info(D3DFORMAT format);

// Lower is better; FORMAT_SCORE_REJECTED when the kinds do not allow the substitution.
uint32_t format_match_score(const FormatInfo& candidate, D3DFORMAT requested);

// True for D3DFMT_DXT1 to D3DFMT_DXT5.
bool is_dxt_format(D3DFORMAT format);
// True for D3DFMT_YUY2 and D3DFMT_UYVY.
bool is_yuv_format(D3DFORMAT format);
