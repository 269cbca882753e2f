// Texture formats of the software device: the memory layout of every creatable format and its decoding to
// A8R8G8B8 texels, which is what the sampler reads. In: format codes and level bytes; out: layouts and texels.
#include "d3d8/formats.h"

#include <algorithm>

namespace qv::d3d8 {

namespace {

// A table gives each format either a texel size or a block size, and that distinction steers the
// rest: pitch, row count and decoding path all branch on whether block_bytes is zero. decode_level
// walks a level and hands its pieces to decode_block, decode_yuv_row or decode_texel, which
// produce 0xAARRGGBB words. No state is kept between calls, so the caller supplies the pitch of
// the source and an output array of width times height texels.
constexpr uint8_t DXT1_BLOCK_BYTES = 8;
constexpr uint8_t DXT_ALPHA_BLOCK_BYTES = 16;

constexpr FormatLayout LAYOUTS[] = {
    {D3DFMT_R8G8B8, 3, 0},    {D3DFMT_A8R8G8B8, 4, 0},  {D3DFMT_X8R8G8B8, 4, 0},  {D3DFMT_R5G6B5, 2, 0},
    {D3DFMT_X1R5G5B5, 2, 0},  {D3DFMT_A1R5G5B5, 2, 0},  {D3DFMT_A4R4G4B4, 2, 0},  {D3DFMT_R3G3B2, 1, 0},
    {D3DFMT_A8, 1, 0},        {D3DFMT_A8R3G3B2, 2, 0},  {D3DFMT_X4R4G4B4, 2, 0},  {D3DFMT_A8P8, 2, 0},
    {D3DFMT_P8, 1, 0},        {D3DFMT_L8, 1, 0},        {D3DFMT_A8L8, 2, 0},      {D3DFMT_A4L4, 1, 0},
    {D3DFMT_V8U8, 2, 0},      {D3DFMT_L6V5U5, 2, 0},    {D3DFMT_X8L8V8U8, 4, 0},  {D3DFMT_Q8W8V8U8, 4, 0},
    {D3DFMT_V16U16, 4, 0},    {D3DFMT_W11V11U10, 4, 0}, {D3DFMT_UYVY, 2, 0},      {D3DFMT_YUY2, 2, 0},
    {D3DFMT_DXT1, 0, DXT1_BLOCK_BYTES},      {D3DFMT_DXT2, 0, DXT_ALPHA_BLOCK_BYTES},
    {D3DFMT_DXT3, 0, DXT_ALPHA_BLOCK_BYTES}, {D3DFMT_DXT4, 0, DXT_ALPHA_BLOCK_BYTES},
    {D3DFMT_DXT5, 0, DXT_ALPHA_BLOCK_BYTES},
};

constexpr uint32_t OPAQUE = 0xFF000000u;

// The channels are not masked, so each must already lie in 0 to 255; a larger value would spill
// into the channel above it.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// An n-bit channel value widened to 8 bits, rounded to nearest.
uint32_t widen(uint32_t value, int bits)
{
    const uint32_t max = (1u << bits) - 1;
    // A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132, and the largest input, 31, gives exactly 255.
    return (value * 255 + max / 2) / max;
}

uint32_t clamp_byte(int value)
{
    return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

// The low byte comes first, and reading byte by byte means p needs no alignment and the host's
// byte order does not matter.
uint32_t read16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t read32(const uint8_t* p)
{
    return read16(p) | (read16(p + 2) << 16);
}

// Signed components are shown biased to unsigned, so that 0 reads as mid grey.
uint32_t biased8(uint32_t raw)
{
    // The mask drops the carry: raw 0x80 (-128) gives 0, raw 0 gives 128 and raw 0x7F gives 255.
    return (raw + 128) & 0xFF;
}

// BT.601 studio-range YUV to RGB, in 8.8 fixed point.
uint32_t yuv_to_argb(int y, int u, int v)
{
    constexpr int Y_SCALE = 298, V_TO_R = 409, U_TO_G = 100, V_TO_G = 208, U_TO_B = 516, ROUND = 128;
    const int c = y - 16, d = u - 128, e = v - 128;
    // Extreme inputs leave the byte range on either side, so each channel is clamped before
    // packing. With y = 235 and u = v = 128, c is 219 and each channel is (298 * 219 + 128) >> 8 =
    // 255; y = 16 gives 0.
    return argb(255, clamp_byte((Y_SCALE * c + V_TO_R * e + ROUND) >> 8),
                clamp_byte((Y_SCALE * c - U_TO_G * d - V_TO_G * e + ROUND) >> 8),
                clamp_byte((Y_SCALE * c + U_TO_B * d + ROUND) >> 8));
}

// Reads one texel from bytes_per_texel bytes at p. Block and YUV formats are routed elsewhere by
// decode_level, and a format without a case here comes out as opaque black.
uint32_t decode_texel(D3DFORMAT format, const uint8_t* p)
{
    switch (format) {
    case D3DFMT_R8G8B8: return argb(255, p[2], p[1], p[0]);
    case D3DFMT_A8R8G8B8: return read32(p);
    case D3DFMT_X8R8G8B8: return read32(p) | OPAQUE;
    case D3DFMT_R5G6B5: {
        const uint32_t v = read16(p);
        return argb(255, widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5));
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const uint32_t v = read16(p);
        // One alpha bit means all or nothing; for the X format the bit is ignored and alpha is
        // forced to 255.
        const uint32_t a = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        return argb(a, widen((v >> 10) & 31, 5), widen((v >> 5) & 31, 5), widen(v & 31, 5));
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        const uint32_t v = read16(p);
        const uint32_t a = format == D3DFMT_X4R4G4B4 ? 255 : widen(v >> 12, 4);
        return argb(a, widen((v >> 8) & 15, 4), widen((v >> 4) & 15, 4), widen(v & 15, 4));
    }
    case D3DFMT_R3G3B2:
        return argb(255, widen(p[0] >> 5, 3), widen((p[0] >> 2) & 7, 3), widen(p[0] & 3, 2));
    case D3DFMT_A8R3G3B2:
        return argb(p[1], widen(p[0] >> 5, 3), widen((p[0] >> 2) & 7, 3), widen(p[0] & 3, 2));
    case D3DFMT_A8: return argb(p[0], 0, 0, 0);
    // No palette can be given to this device, so palette indices read as grey levels.
    case D3DFMT_P8:
    case D3DFMT_L8: return argb(255, p[0], p[0], p[0]);
    case D3DFMT_A8P8:
    case D3DFMT_A8L8: return argb(p[1], p[0], p[0], p[0]);
    case D3DFMT_A4L4: {
        const uint32_t l = widen(p[0] & 15, 4);
        return argb(widen(p[0] >> 4, 4), l, l, l);
    }
    case D3DFMT_V8U8: return argb(255, biased8(p[0]), biased8(p[1]), 0);
    case D3DFMT_L6V5U5: {
        const uint32_t v = read16(p);
        const uint32_t u5 = v & 31, v5 = (v >> 5) & 31;
        // Adding 16 within five bits biases the signed range -16 to 15 onto 0 to 31, so a zero
        // component becomes 16 and widens to 132. The luminance in the top six bits is unsigned
        // and goes unbiased into blue.
        return argb(255, widen((u5 + 16) & 31, 5), widen((v5 + 16) & 31, 5), widen(v >> 10, 6));
    }
    case D3DFMT_X8L8V8U8: return argb(255, biased8(p[0]), biased8(p[1]), p[2]);
    case D3DFMT_Q8W8V8U8: return argb(biased8(p[3]), biased8(p[0]), biased8(p[1]), biased8(p[2]));
    // Only the high byte of each 16-bit component is kept, which is why p[0] and p[2] are skipped.
    case D3DFMT_V16U16: return argb(255, biased8(p[1]), biased8(p[3]), 0);
    case D3DFMT_W11V11U10: {
        const uint32_t v = read32(p);
        // U holds bits 0 to 9, V bits 10 to 20 and W bits 21 to 31; each shift leaves the top
        // eight bits of its component.
        return argb(255, biased8((v >> 2) & 0xFF), biased8((v >> 13) & 0xFF), biased8((v >> 24) & 0xFF));
    }
    default: return OPAQUE;
    }
}

// Two texels share one U, Y0, V, Y1 group; UYVY orders the same bytes U, Y0, V, Y1 and YUY2 Y0, U, Y1, V.
void decode_yuv_row(D3DFORMAT format, const uint8_t* row, uint32_t width, uint32_t* out)
{
    for (uint32_t x = 0; x < width; ++x) {
        // Texels 2 and 3 both use the group at byte 4. With an odd width the last texel still
        // reads a whole group: five texels take 10 bytes, and the row alignment in level_pitch
        // extends them to the 12 needed.
        const uint8_t* group = row + (x / 2) * 4;
        int y, u, v;
        if (format == D3DFMT_UYVY) {
            u = group[0];
            v = group[2];
            y = group[(x & 1) ? 3 : 1];
        } else {
            u = group[1];
            v = group[3];
            y = group[(x & 1) ? 2 : 0];
        }
        out[x] = yuv_to_argb(y, u, v);
    }
}

// The four colours of a DXT colour block; `three_colour` allows the DXT1 mode with transparent black.
void block_palette(const uint8_t* block, bool three_colour, uint32_t colours[4])
{
    const uint32_t c0 = read16(block), c1 = read16(block + 2);
    int r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    r[0] = widen(c0 >> 11, 5), g[0] = widen((c0 >> 5) & 63, 6), b[0] = widen(c0 & 31, 5);
    r[1] = widen(c1 >> 11, 5), g[1] = widen((c1 >> 5) & 63, 6), b[1] = widen(c1 & 31, 5);
    // The raw 16-bit words are compared, not the widened colours, because their order is what
    // selects the mode. Formats with their own alpha block use four colours whatever the order.
    if (c0 > c1 || !three_colour) {
        // Adding 1 before the division by 3 rounds to nearest: ends of 255 and 0 give 170 and 85.
        r[2] = (2 * r[0] + r[1] + 1) / 3, g[2] = (2 * g[0] + g[1] + 1) / 3, b[2] = (2 * b[0] + b[1] + 1) / 3;
        r[3] = (r[0] + 2 * r[1] + 1) / 3, g[3] = (g[0] + 2 * g[1] + 1) / 3, b[3] = (b[0] + 2 * b[1] + 1) / 3;
    } else {
        r[2] = (r[0] + r[1] + 1) / 2, g[2] = (g[0] + g[1] + 1) / 2, b[2] = (b[0] + b[1] + 1) / 2;
        r[3] = g[3] = b[3] = a[3] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        colours[i] = argb(a[i], r[i], g[i], b[i]);
    }
}

// Sixteen alpha values of a DXT4/5 interpolated alpha block.
void interpolated_alpha(const uint8_t* block, uint32_t alpha[16])
{
    uint32_t values[8];
    values[0] = block[0];
    values[1] = block[1];
    // The order of the two end values selects the mode: a larger first value gives six steps
    // between them, otherwise four steps plus fixed 0 and 255. Ends of 255 and 0 make values[2] =
    // (6 * 255 + 3) / 7 = 219.
    if (values[0] > values[1]) {
        for (int i = 1; i < 7; ++i) {
            values[i + 1] = ((7 - i) * values[0] + i * values[1] + 3) / 7;
        }
    } else {
        for (int i = 1; i < 5; ++i) {
            values[i + 1] = ((5 - i) * values[0] + i * values[1] + 2) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i) {
        // Sixteen 3-bit indices fill 48 bits, lowest byte first. Gathering them in one word spares
        // special handling of an index that crosses bytes, such as index 5 in bits 15 to 17.
        indices |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    }
    for (int i = 0; i < 16; ++i) {
        alpha[i] = values[(indices >> (3 * i)) & 7];
    }
}

void decode_block(D3DFORMAT format, const uint8_t* block, uint32_t texels[16])
{
    uint32_t alpha[16];
    const uint8_t* colour_block = block;
    bool has_alpha_block = format != D3DFMT_DXT1;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Each byte holds two texels, low nibble first, so texel 1 uses the high half of byte
            // 0; a nibble of 8 widens to 136.
            alpha[i] = widen((block[i / 2] >> (4 * (i & 1))) & 15, 4);
        }
    } else if (has_alpha_block) {
        interpolated_alpha(block, alpha);
    }
    if (has_alpha_block) {
        // The alpha data fills the first eight bytes of a 16-byte block and the colour data the
        // rest.
        colour_block = block + 8;
    }
    uint32_t colours[4];
    block_palette(colour_block, !has_alpha_block, colours);
    const uint32_t indices = read32(colour_block + 4);
    for (int i = 0; i < 16; ++i) {
        uint32_t texel = colours[(indices >> (2 * i)) & 3];
        if (has_alpha_block) {
            texel = (texel & 0x00FFFFFFu) | (alpha[i] << 24);
        }
        texels[i] = texel;
    }
}

}  // namespace

const FormatLayout* find_format_layout(D3DFORMAT format)
{
    for (const FormatLayout& layout : LAYOUTS) {
        if (layout.format == format) {
            // The pointer refers to the constant table, so it stays valid and must not be freed.
            return &layout;
        }
    }
    return nullptr;
}

uint32_t level_pitch(const FormatLayout& layout, uint32_t width)
{
    if (layout.block_bytes != 0) {
        // Partial blocks count as whole ones: a DXT1 level 5 texels wide needs two blocks, a pitch
        // of 16 bytes.
        return (width + BLOCK_SIZE - 1) / BLOCK_SIZE * layout.block_bytes;
    }
    const uint32_t bytes = width * layout.bytes_per_texel;
    // A three-texel R8G8B8 row has 9 bytes and is padded to 12.
    return (bytes + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
}

uint32_t level_rows(const FormatLayout& layout, uint32_t height)
{
    return layout.block_bytes != 0 ? (height + BLOCK_SIZE - 1) / BLOCK_SIZE : height;
}

void decode_level(const FormatLayout& layout, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t* out)
{
    if (layout.block_bytes != 0) {
        uint32_t texels[BLOCK_SIZE * BLOCK_SIZE];
        for (uint32_t by = 0; by < level_rows(layout, height); ++by) {
            for (uint32_t bx = 0; bx * BLOCK_SIZE < width; ++bx) {
                decode_block(layout.format, bits + by * pitch + bx * layout.block_bytes, texels);
                for (int i = 0; i < BLOCK_SIZE * BLOCK_SIZE; ++i) {
                    const uint32_t x = bx * BLOCK_SIZE + i % BLOCK_SIZE, y = by * BLOCK_SIZE + i / BLOCK_SIZE;
                    // Blocks at the right and bottom edges can reach past the level, as a 2 x 2
                    // level still stores 16 texels. The surplus is dropped, or it would land in
                    // the next row or beyond the output.
                    if (x < width && y < height) {
                        out[y * width + x] = texels[i];
                    }
                }
            }
        }
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        uint32_t* dest = out + static_cast<size_t>(y) * width;
        if (layout.format == D3DFMT_YUY2 || layout.format == D3DFMT_UYVY) {
            decode_yuv_row(layout.format, row, width, dest);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            dest[x] = decode_texel(layout.format, row + x * layout.bytes_per_texel);
        }
    }
}

}  // namespace qv::d3d8
