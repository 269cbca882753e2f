// Texture size and format selection: clamps and rounds a requested size by the device's caps, works out the
// mip chain and picks a creatable format (the requested one, else the best-scoring substitute of the table).
#include "fit.h"

#include <array>

#include "texture.h"

namespace {

// The search order matters: on equal scores and equal sizes the earlier row wins.
constexpr std::array<FormatInfo, 29> FORMAT_TABLE = {{
    {D3DFMT_R8G8B8, FORMAT_KIND_RGB, 24, 0, 0, 8, 8, 8, false},
    {D3DFMT_A8R8G8B8, FORMAT_KIND_RGB, 32, 0, 8, 8, 8, 8, true},
    {D3DFMT_X8R8G8B8, FORMAT_KIND_RGB, 32, 0, 0, 8, 8, 8, true},
    {D3DFMT_R5G6B5, FORMAT_KIND_RGB, 16, 0, 0, 5, 6, 5, true},
    {D3DFMT_X1R5G5B5, FORMAT_KIND_RGB, 16, 0, 0, 5, 5, 5, true},
    {D3DFMT_A8P8, FORMAT_KIND_PALETTE, 16, 0, 8, 8, 8, 8, true},
    {D3DFMT_P8, FORMAT_KIND_PALETTE, 8, 0, 8, 8, 8, 8, true},
    {D3DFMT_A1R5G5B5, FORMAT_KIND_RGB, 16, 0, 1, 5, 5, 5, true},
    {D3DFMT_A4R4G4B4, FORMAT_KIND_RGB, 16, 0, 4, 4, 4, 4, true},
    {D3DFMT_R3G3B2, FORMAT_KIND_RGB, 8, 0, 0, 3, 3, 2, true},
    {D3DFMT_A8, FORMAT_KIND_RGB, 8, 0, 8, 0, 0, 0, true},
    {D3DFMT_A8R3G3B2, FORMAT_KIND_RGB, 16, 0, 8, 3, 3, 2, true},
    {D3DFMT_X4R4G4B4, FORMAT_KIND_RGB, 16, 0, 0, 4, 4, 4, true},
    {D3DFMT_L8, FORMAT_KIND_LUMINANCE, 8, 0, 0, 8, 8, 8, true},
    {D3DFMT_A8L8, FORMAT_KIND_LUMINANCE, 16, 0, 8, 8, 8, 8, true},
    {D3DFMT_A4L4, FORMAT_KIND_LUMINANCE, 8, 0, 4, 4, 4, 4, true},
    {D3DFMT_V8U8, FORMAT_KIND_SIGNED, 16, 0, 0, 0, 8, 8, true},
    {D3DFMT_L6V5U5, FORMAT_KIND_SIGNED, 16, 6, 0, 0, 5, 5, true},
    {D3DFMT_X8L8V8U8, FORMAT_KIND_SIGNED, 32, 8, 0, 0, 8, 8, true},
    {D3DFMT_Q8W8V8U8, FORMAT_KIND_SIGNED, 32, 0, 8, 8, 8, 8, true},
    {D3DFMT_V16U16, FORMAT_KIND_SIGNED, 32, 0, 0, 0, 16, 16, true},
    {D3DFMT_W11V11U10, FORMAT_KIND_SIGNED, 32, 0, 0, 11, 11, 10, true},
    {D3DFMT_UYVY, FORMAT_KIND_RGB, 16, 0, 0, 8, 8, 8, false},
    {D3DFMT_YUY2, FORMAT_KIND_RGB, 16, 0, 0, 8, 8, 8, false},
    {D3DFMT_DXT1, FORMAT_KIND_RGB, 16, 0, 1, 5, 6, 5, false},
    {D3DFMT_DXT2, FORMAT_KIND_RGB, 16, 0, 4, 5, 6, 5, false},
    {D3DFMT_DXT3, FORMAT_KIND_RGB, 16, 0, 4, 5, 6, 5, false},
    {D3DFMT_DXT4, FORMAT_KIND_RGB, 16, 0, 3, 5, 6, 5, false},
    {D3DFMT_DXT5, FORMAT_KIND_RGB, 16, 0, 3, 5, 6, 5, false},
}};

// Stands in for D3DFMT_UNKNOWN and other values outside the table, so such a request is scored as
// 8-bit ARGB. A8R8G8B8 then matches with score 0 if the device can create it.
constexpr FormatInfo FALLBACK_ROW = {D3DFMT_UNKNOWN, FORMAT_KIND_RGB, 32, 0, 8, 8, 8, 8, false};

// Penalties of the score: losing a channel outweighs any loss of precision, which outweighs adding a channel,
// which outweighs adding precision.
constexpr uint32_t SCORE_CHANNEL_LOST = 0x1000000;
// The tiers cannot run into each other. Table widths stay at 16 bits or less, so five channels
// lose at most 80 x 65536, below one lost channel (256 x 65536), and five added channels cost
// 1280, below one lost bit.
constexpr uint32_t SCORE_PRECISION_LOST_PER_BIT = 65536;
constexpr uint32_t SCORE_CHANNEL_ADDED = 256;

constexpr UINT DEFAULT_TEXTURE_SIZE = 256;
constexpr UINT DXT_BLOCK_SIZE = 4;
constexpr DWORD ALLOWED_USAGE = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL;

// With 8 bits requested, 5 offered cost 3 x 65536 = 196608 and none offered cost 0x1000000. With 5
// requested, 8 offered cost just 3, and with none requested any width costs a flat 256.
uint32_t channel_score(uint32_t candidate_bits, uint32_t requested_bits)
{
    if (candidate_bits == requested_bits) return 0;
    if (candidate_bits > requested_bits)
        return requested_bits == 0 ? SCORE_CHANNEL_ADDED : candidate_bits - requested_bits;
    return candidate_bits == 0 ? SCORE_CHANNEL_LOST
                               : (requested_bits - candidate_bits) * SCORE_PRECISION_LOST_PER_BIT;
}

// v & (v - 1) clears the lowest set bit, leaving 0 when there was only one. Zero would pass that
// test too, hence the separate check.
bool is_power_of_two(UINT v) { return v != 0 && (v & (v - 1)) == 0; }

// 300 gives 512, 256 stays and 0 gives 1. The loop stops at 0x80000000 because one more shift
// would make p zero and it would never end.
UINT round_up_to_power_of_two(UINT v)
{
    UINT p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Counts the shifts needed to reach 1: 256 gives 8, while 1 and 0 both give 0.
UINT log2_of_power_of_two(UINT v)
{
    UINT n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Releases the Direct3D object on every path out of fit_texture_request.
struct Direct3DReference {
    IDirect3D8* d3d = nullptr;
    ~Direct3DReference()
    {
        if (d3d) d3d->Release();
    }
};

}  // namespace

std::span<const FormatInfo> format_table() { return FORMAT_TABLE; }

// Both the rows and the fallback have static storage, so the returned reference stays valid.
const FormatInfo& find_format_info(D3DFORMAT format)
{
    for (const FormatInfo& row : FORMAT_TABLE)
        if (row.format == format) return row;
    return FALLBACK_ROW;
}

uint32_t format_match_score(const FormatInfo& candidate, D3DFORMAT requested)
{
    const FormatInfo& want = find_format_info(requested);
    if (candidate.kind != want.kind) {
        // Substitution across kinds goes one way: RGB may replace palette or luminance, but
        // neither of those may replace RGB, and signed formats match only each other.
        const bool rgb_for_palette_or_luminance =
            candidate.kind == FORMAT_KIND_RGB &&
            (want.kind == FORMAT_KIND_PALETTE || want.kind == FORMAT_KIND_LUMINANCE);
        if (!rgb_for_palette_or_luminance) return FORMAT_SCORE_REJECTED;
    }
    // For A1R5G5B5, A8R8G8B8 scores 7 + 3 + 3 + 3 = 16 and X1R5G5B5 scores 0x1000000 for its lost
    // alpha. Even five lost channels sum to 0x5000000, so a real score never equals
    // FORMAT_SCORE_REJECTED.
    return channel_score(candidate.l_bits, want.l_bits) + channel_score(candidate.a_bits, want.a_bits) +
           channel_score(candidate.r_bits, want.r_bits) + channel_score(candidate.g_bits, want.g_bits) +
           channel_score(candidate.b_bits, want.b_bits);
}

bool is_dxt_format(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool is_yuv_format(D3DFORMAT format) { return format == D3DFMT_YUY2 || format == D3DFMT_UYVY; }

// Each pointer is both input and output, and a null one counts as DEFAULT_VALUE. Size is settled
// first, since the mip chain depends on it, and the format is searched last. The pool plays no
// part.
HRESULT fit_texture_request(IDirect3DDevice8* device, UINT* width, UINT* height, UINT* mip_levels, DWORD usage,
                            D3DFORMAT* format, D3DPOOL /*pool*/)
{
    // Must precede the mask test, which would otherwise read DEFAULT_VALUE as a set of usage bits.
    if (usage == DEFAULT_VALUE) usage = 0;
    if (!device || (usage & ~ALLOWED_USAGE) != 0) return D3DERR_INVALIDCALL;

    Direct3DReference d3d;
    HRESULT hr = device->GetDirect3D(&d3d.d3d);
    if (FAILED(hr)) return hr;
    D3DCAPS8 caps{};
    hr = device->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    D3DDISPLAYMODE mode{};
    hr = device->GetDisplayMode(&mode);
    if (FAILED(hr)) return hr;

    UINT w = width ? *width : DEFAULT_VALUE;
    UINT h = height ? *height : DEFAULT_VALUE;
    const UINT requested_levels = mip_levels ? *mip_levels : DEFAULT_VALUE;
    const D3DFORMAT requested_format = format ? *format : static_cast<D3DFORMAT>(DEFAULT_VALUE);

    // A single missing side copies the other, giving a square: height 64 alone becomes 64 x 64.
    if (w == DEFAULT_VALUE && h == DEFAULT_VALUE) {
        w = DEFAULT_TEXTURE_SIZE;
        h = DEFAULT_TEXTURE_SIZE;
    } else if (w == DEFAULT_VALUE) {
        w = h;
    } else if (h == DEFAULT_VALUE) {
        h = w;
    }
    // Zero has to go before the aspect limit, where a zero side would pull the other down to zero.
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    // A device reporting no limit (0) is not taken to mean a limit of nothing.
    if (caps.MaxTextureWidth != 0 && w > caps.MaxTextureWidth) w = caps.MaxTextureWidth;
    if (caps.MaxTextureHeight != 0 && h > caps.MaxTextureHeight) h = caps.MaxTextureHeight;
    // Square-only hardware is treated as an aspect limit of 1, so 512 x 128 becomes 128 x 128.
    const UINT aspect_limit = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : caps.MaxTextureAspectRatio;
    if (aspect_limit != 0) {
        // The longer side shrinks: with a limit of 8, 2048 x 16 becomes 128 x 16. The comparison
        // is done in 64 bits because the product may overflow; once it succeeds, the product is
        // below w and fits in 32.
        if (static_cast<uint64_t>(w) > static_cast<uint64_t>(aspect_limit) * h) w = aspect_limit * h;
        if (static_cast<uint64_t>(h) > static_cast<uint64_t>(aspect_limit) * w) h = aspect_limit * w;
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        w = round_up_to_power_of_two(w);
        h = round_up_to_power_of_two(h);
    }
    // Goes by the requested format, even if a substitute is chosen below. Sides round up to whole
    // blocks: 5 becomes 8, 1 becomes 4.
    if (is_dxt_format(requested_format)) {
        w = (w + DXT_BLOCK_SIZE - 1) / DXT_BLOCK_SIZE * DXT_BLOCK_SIZE;
        h = (h + DXT_BLOCK_SIZE - 1) / DXT_BLOCK_SIZE * DXT_BLOCK_SIZE;
    }

    UINT levels = 1;
    // Without mipmap support, or with a side that is not a power of two, the answer is one level
    // whatever was requested.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) && is_power_of_two(w) && is_power_of_two(h)) {
        const UINT lw = log2_of_power_of_two(w);
        const UINT lh = log2_of_power_of_two(h);
        // The longer side sets the length: 256 x 64 gives 8 + 1 = 9 levels. A request for 0 or for
        // more than 9 gets all 9.
        const UINT full_chain = (lw > lh ? lw : lh) + 1;
        levels = (requested_levels == 0 || requested_levels > full_chain) ? full_chain : requested_levels;
    }

    bool found = false;
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    uint32_t best_score = FORMAT_SCORE_REJECTED;
    uint32_t best_bits = 0;
    for (const FormatInfo& row : FORMAT_TABLE) {
        if (FAILED(d3d.d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, mode.Format, usage,
                                              D3DRTYPE_TEXTURE, row.format)))
            continue;
        // An exact match ends the search even after a substitute with score 0, and it is tested
        // before replaceable so that DXT and YUV formats can be had when asked for by name.
        if (row.format == requested_format) {
            chosen = row.format;
            found = true;
            break;
        }
        if (!row.replaceable) continue;
        const uint32_t score = format_match_score(row, requested_format);
        if (score == FORMAT_SCORE_REJECTED) continue;
        // If DXT1 cannot be created, A8R8G8B8 (score 15) beats A1R5G5B5 (65536 for one green bit).
        // For P8, A8R8G8B8 and A8P8 both score 0, and A8P8 wins with 16 bits against 32.
        if (!found || score < best_score || (score == best_score && row.bits_per_pixel < best_bits)) {
            chosen = row.format;
            best_score = score;
            best_bits = row.bits_per_pixel;
            found = true;
        }
    }
    if (!found) return D3DERR_NOTAVAILABLE;

    // Results are written only here, so a failed call leaves the caller's values as they were.
    if (width) *width = w;
    if (height) *height = h;
    if (mip_levels) *mip_levels = levels;
    if (format) *format = chosen;
    return S_OK;
}
