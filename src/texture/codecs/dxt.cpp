// Codecs of the block formats DXT1 to DXT5: a cache of one row of 4 x 4 blocks (four float rows, the box
// widened to block edges) is decoded once and served row by row, or filled and compressed when left.
#include <new>

#include "codec_internal.h"
#include "dxt_encode.h"

namespace {

// Gives block-compressed pixels the row interface of the other codecs. decode_row and encode_row
// address pixel rows of the box; select_block_row maps them to a block row, first storing the
// previous one if it was written, then decoding the new one into floats. Callers should finish a
// slice's rows in order, since a jump to another block row costs a decode and perhaps a lossy
// compression. The last block row written reaches the surface in the destructor, so the pixels
// must stay mapped until then.
constexpr UINT BLOCK = DXT_BLOCK_PIXELS;
// Marks an empty cache: it matches no block row in use, so the first request loads one.
constexpr UINT NO_BLOCK_ROW = 0xFFFFFFFFu;
constexpr float BYTE_MAX = 255.0f;
constexpr float BYTE_RECIPROCAL = 1.0f / 255.0f;
constexpr float ROUND_OFFSET = 0.5f;

class DxtCodec : public PixelCodec {
public:
    explicit DxtCodec(const PixelBox& source)
    {
        block_bytes_ = static_cast<UINT>(dxt_block_bytes(source.format));
        premultiplied_ = source.format == D3DFMT_DXT2 || source.format == D3DFMT_DXT4;
        init(source, CODEC_KIND_COLOUR, block_bytes_);
        whole_bytes = false;
        const UINT first_column = source.box.left / BLOCK;
        const UINT first_row = source.box.top / BLOCK;
        data = static_cast<uint8_t*>(source.pixels) + static_cast<size_t>(source.box.front) * source.slice_pitch +
               static_cast<size_t>(first_row) * source.row_pitch + static_cast<size_t>(first_column) * block_bytes_;
        // From here the box is relative to data, which points at the block holding its corner. A
        // box with left 6 and width 5 starts at block column 1 with left 2 and right 7, so it
        // spans 2 blocks.
        box.left = source.box.left % BLOCK;
        box.top = source.box.top % BLOCK;
        box.right = box.left + width;
        box.bottom = box.top + height;
        blocks_across_ = (box.right + BLOCK - 1) / BLOCK;
        bytes_per_row = blocks_across_ * block_bytes_;
        // Pixels of a block past the surface's edge are not real; the encoder repeats the edge into them.
        real_columns_ = source.width > first_column * BLOCK ? source.width - first_column * BLOCK : blocks_across_ * BLOCK;
        real_rows_ = source.height > first_row * BLOCK ? source.height - first_row * BLOCK : 0xFFFFFFFFu;
        cache_width_ = blocks_across_ * BLOCK;
        // A failed allocation leaves the cache null, and the row calls then report E_OUTOFMEMORY.
        cache_.reset(new (std::nothrow) float[static_cast<size_t>(cache_width_) * BLOCK * 4]);
    }

    ~DxtCodec() override { flush(); }

    HRESULT decode_row(UINT y, UINT z, float* out) override
    {
        if (!cache_) return E_OUTOFMEMORY;
        const UINT row = box.top + y;
        select_block_row(row / BLOCK, z);
        const float* src = cache_row(row % BLOCK) + 4 * box.left;
        for (UINT i = 0; i < 4 * width; ++i) out[i] = src[i];
        apply_color_key(out);
        return S_OK;
    }

    HRESULT encode_row(UINT y, UINT z, const float* in) override
    {
        if (!cache_) return E_OUTOFMEMORY;
        const UINT row = box.top + y;
        select_block_row(row / BLOCK, z);
        float* dst = cache_row(row % BLOCK) + 4 * box.left;
        for (UINT i = 0; i < 4 * width; ++i) dst[i] = in[i];
        dirty_ = true;
        return S_OK;
    }

private:
    float* cache_row(UINT r) const { return cache_.get() + static_cast<size_t>(r) * cache_width_ * 4; }

    uint8_t* block_address(UINT block_row, UINT z, UINT block_column) const
    {
        return data + static_cast<size_t>(z) * slice_pitch + static_cast<size_t>(block_row) * row_pitch +
               static_cast<size_t>(block_column) * block_bytes_;
    }

    // Makes the cache hold block row `block_row` of slice z, storing the one it held if it was written.
    void select_block_row(UINT block_row, UINT z)
    {
        if (block_row == cached_row_ && z == cached_slice_) return;
        // Must come before the two assignments below, because flush finds its target blocks
        // through cached_row_ and cached_slice_.
        flush();
        cached_row_ = block_row;
        cached_slice_ = z;
        // Loaded even before writing, so that pixels outside the box keep what the blocks held.
        uint8_t rgba[BLOCK * BLOCK * 4];
        for (UINT bx = 0; bx < blocks_across_; ++bx) {
            decompress_dxt_block(block_address(block_row, z, bx), format, rgba);
            for (UINT py = 0; py < BLOCK; ++py) {
                float* dst = cache_row(py) + 4 * (bx * BLOCK);
                for (UINT px = 0; px < BLOCK; ++px)
                    to_float(rgba + 4 * (py * BLOCK + px), dst + 4 * px);
            }
        }
    }

    void to_float(const uint8_t* p, float* out) const
    {
        const float a = static_cast<float>(p[3]) * BYTE_RECIPROCAL;
        out[3] = a;
        for (int c = 0; c < 3; ++c) {
            // Colours of DXT2 and DXT4 are stored multiplied by alpha, which is divided out here:
            // 64 at alpha 128 gives 0.5. Zero alpha would divide by zero and yields black instead,
            // and a colour at or above its alpha is held at 1.
            if (!premultiplied_) {
                out[c] = static_cast<float>(p[c]) * BYTE_RECIPROCAL;
            } else if (p[3] == 0) {
                out[c] = 0.0f;
            } else if (p[c] >= p[3]) {
                out[c] = 1.0f;
            } else {
                out[c] = (static_cast<float>(p[c]) * BYTE_RECIPROCAL) / a;
            }
        }
    }

    void flush()
    {
        if (!dirty_ || !cache_) return;
        dirty_ = false;
        EncodeRoundingScope rounding;
        uint8_t rgba[BLOCK * BLOCK * 4];
        // For a surface 10 rows high and a box starting at its top, block row 2 has 10 - 8 = 2
        // real rows, so rows 2 and 3 of the block repeat row 1.
        const UINT rows_real = real_rows_ - cached_row_ * BLOCK;  // rows of this block row inside the surface
        for (UINT bx = 0; bx < blocks_across_; ++bx) {
            for (UINT py = 0; py < BLOCK; ++py) {
                const UINT sy = py < rows_real ? py : (rows_real > 0 ? rows_real - 1 : 0);
                for (UINT px = 0; px < BLOCK; ++px) {
                    UINT sx = bx * BLOCK + px;
                    if (sx >= real_columns_) sx = real_columns_ > 0 ? real_columns_ - 1 : 0;
                    const float* src = cache_row(sy) + 4 * sx;
                    uint8_t* dst = rgba + 4 * (py * BLOCK + px);
                    // Rounds to nearest and clamps to 0..255, so 0.5 becomes 128.
                    for (int c = 0; c < 4; ++c)
                        dst[c] = static_cast<uint8_t>(codec_detail::quantise_unsigned(src[c], BYTE_MAX, ROUND_OFFSET));
                }
            }
            // Blocks are compressed whole, so pixels outside the box are encoded again from the
            // values loaded earlier.
            compress_dxt_block(rgba, format, block_address(cached_row_, cached_slice_, bx));
        }
    }

    UINT block_bytes_ = 0;
    bool premultiplied_ = false;
    UINT blocks_across_ = 0;
    UINT real_columns_ = 0;
    UINT real_rows_ = 0;
    UINT cache_width_ = 0;
    std::unique_ptr<float[]> cache_;
    UINT cached_row_ = NO_BLOCK_ROW;
    UINT cached_slice_ = 0;
    bool dirty_ = false;
};

}  // namespace

namespace codec_detail {

std::unique_ptr<PixelCodec> make_dxt_codec(const PixelBox& box)
{
    // A block size of 0 marks a format outside the DXT family.
    if (dxt_block_bytes(box.format) == 0) return nullptr;
    return std::unique_ptr<PixelCodec>(new (std::nothrow) DxtCodec(box));
}

}  // namespace codec_detail
