// Codecs of the packed 4:2:2 formats YUY2 (Y0 U Y1 V) and UYVY (U Y0 V Y1): ITU-R BT.601 studio range, each
// pixel pair sharing U and V. Rows go through a cache of whole pairs, the box widened to even columns.
#include <new>

#include "codec_internal.h"

namespace {

constexpr UINT PAIR_BYTES = 4;
constexpr UINT PAIR_PIXELS = 2;

// BT.601: luma 16..235, chroma 16..240 around 128.
constexpr float LUMA_BLACK = 16.0f;
constexpr float LUMA_RANGE = 219.0f;
constexpr float CHROMA_ZERO = 128.0f;
constexpr float CHROMA_RANGE = 224.0f;
constexpr float KR = 0.299f;
constexpr float KG = 0.587f;
// The three luma weights add up to 1, so white has luma 1 and is stored as 1 x 219 + 16 = 235.
constexpr float KB = 0.114f;
constexpr float V_TO_R = 1.402f;
constexpr float U_TO_G = 0.344136f;
constexpr float V_TO_G = 0.714136f;
constexpr float U_TO_B = 1.772f;
// The U weights add up to 0, and so do the V weights, so a grey pixel stores both chroma bytes as
// 128. Pure blue gives U = 0.5 x 224 + 128 = 240, the top of the range.
constexpr float U_FROM_R = -0.168736f;
constexpr float U_FROM_G = -0.331264f;
constexpr float U_FROM_B = 0.5f;
constexpr float V_FROM_R = 0.5f;
constexpr float V_FROM_G = -0.418688f;
constexpr float V_FROM_B = -0.081312f;
constexpr float BYTE_MAX = 255.0f;

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline uint8_t to_byte(float v, float offset)
{
    // The scale is 1 because callers pass a value already in byte units; only the offset, the
    // limits and the conversion remain to be applied.
    return static_cast<uint8_t>(codec_detail::quantise(v, 1.0f, offset, 0.0f, BYTE_MAX));
}

// Both directions pass through cache_, which each row call overwrites, so one codec can work on
// only one row at a time.
class YuvCodec : public PixelCodec {
public:
    explicit YuvCodec(const PixelBox& source)
    {
        const bool yuy2 = source.format == D3DFMT_YUY2;
        // These are byte positions within a pair; the row loops use them and need no further test
        // of the format.
        y0_ = yuy2 ? 0 : 1;
        u_ = yuy2 ? 1 : 0;
        y1_ = yuy2 ? 2 : 3;
        v_ = yuy2 ? 3 : 2;
        init(source, CODEC_KIND_COLOUR, PAIR_BYTES);
        whole_bytes = false;
        const UINT first_pair = source.box.left / PAIR_PIXELS;
        // data points at a whole pair, not at the first pixel of the box. With left = 3 it skips
        // one pair, or 4 bytes, and box.left becomes 1 to mark the pixel inside that pair.
        data = static_cast<uint8_t*>(source.pixels) + static_cast<size_t>(source.box.front) * source.slice_pitch +
               static_cast<size_t>(source.box.top) * source.row_pitch + static_cast<size_t>(first_pair) * PAIR_BYTES;
        box.left = source.box.left % PAIR_PIXELS;
        box.right = box.left + width;
        // Rounds up to whole pairs, after init has supplied width. For left = 3 and right = 6,
        // box.left is 1, box.right is 4 and two pairs are cached.
        pairs_ = (box.right + PAIR_PIXELS - 1) / PAIR_PIXELS;
        bytes_per_row = pairs_ * PAIR_BYTES;
        // A failed allocation leaves the pointer null; the constructor cannot report it, so each
        // row call checks and returns E_OUTOFMEMORY.
        cache_.reset(new (std::nothrow) float[static_cast<size_t>(pairs_) * PAIR_PIXELS * 4]);
    }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        if (!cache_) return E_OUTOFMEMORY;
        decode_pairs(row_address(y, z));
        const float* src = cache_.get() + 4 * box.left;
        for (UINT i = 0; i < 4 * width; ++i) out[i] = src[i];
        apply_color_key(out);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        if (!cache_) return E_OUTOFMEMORY;
        EncodeRoundingScope rounding;
        uint8_t* row = row_address(y, z);
        // A pair only half inside the box keeps its other pixel.
        if (box.left % PAIR_PIXELS != 0 || box.right % PAIR_PIXELS != 0) decode_pairs(row);
        // Only the pixels of the box are overwritten. When both edges are even they fill the cache
        // completely, so no earlier decoding is needed.
        float* dst = cache_.get() + 4 * box.left;
        for (UINT i = 0; i < 4 * width; ++i) dst[i] = in[i];
        const float* row_offsets = &offsets[y % DITHER_SIZE][z % DITHER_SIZE];
        const float* p = cache_.get();
        for (UINT pair = 0; pair < pairs_; ++pair, p += 8, row += PAIR_BYTES) {
            // Dither columns count from the start of the first pair, not from the left edge of the
            // box.
            const float d0 = row_offsets[(2 * pair) % DITHER_SIZE];
            const float d1 = row_offsets[(2 * pair + 1) % DITHER_SIZE];
            row[y0_] = to_byte(luma(p) * LUMA_RANGE + LUMA_BLACK, d0);
            row[y1_] = to_byte(luma(p + 4) * LUMA_RANGE + LUMA_BLACK, d1);
            // U and V are taken from the first pixel of the pair alone and use its offset d0; the
            // second pixel contributes only its luma. Alpha is not stored.
            const float u = U_FROM_R * p[0] + U_FROM_G * p[1] + U_FROM_B * p[2];
            const float v = V_FROM_R * p[0] + V_FROM_G * p[1] + V_FROM_B * p[2];
            row[u_] = to_byte(u * CHROMA_RANGE + CHROMA_ZERO, d0);
            row[v_] = to_byte(v * CHROMA_RANGE + CHROMA_ZERO, d0);
        }
        return S_OK;
    }

private:
    static float luma(const float* p) { return KR * p[0] + KG * p[1] + KB * p[2]; }

    void decode_pairs(const uint8_t* row)
    {
        float* out = cache_.get();
        for (UINT pair = 0; pair < pairs_; ++pair, row += PAIR_BYTES) {
            const float u = (static_cast<float>(row[u_]) - CHROMA_ZERO) * (1.0f / CHROMA_RANGE);
            const float v = (static_cast<float>(row[v_]) - CHROMA_ZERO) * (1.0f / CHROMA_RANGE);
            const uint8_t ys[2] = {row[y0_], row[y1_]};
            for (UINT i = 0; i < PAIR_PIXELS; ++i, out += 4) {
                const float l = (static_cast<float>(ys[i]) - LUMA_BLACK) * (1.0f / LUMA_RANGE);
                // Stored bytes can lie outside the studio range or combine to a colour outside
                // 0..1, so each channel is clamped. Y = 235 with U = V = 128 gives 1 in all three.
                out[0] = clamp01(l + V_TO_R * v);
                out[1] = clamp01(l - U_TO_G * u - V_TO_G * v);
                out[2] = clamp01(l + U_TO_B * u);
                out[3] = 1.0f;
            }
        }
    }

    uint8_t* row_address(UINT y, UINT z) const
    {
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(y) * row_pitch;
    }

    UINT y0_ = 0, u_ = 0, y1_ = 0, v_ = 0;
    UINT pairs_ = 0;
    std::unique_ptr<float[]> cache_;
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_yuv_codec(const PixelBox& box)
{
    // The constructor treats anything other than YUY2 as UYVY, so other formats must be turned
    // away here.
    if (box.format != D3DFMT_YUY2 && box.format != D3DFMT_UYVY) return nullptr;
    return std::unique_ptr<PixelCodec>(new (std::nothrow) YuvCodec(box));
}

}  // namespace codec_detail
