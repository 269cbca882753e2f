// read_dds: DirectDraw surface files (DXT1 to DXT5 and six RGB layouts) with every stored mip level and cube
// face; each level's record points into the file's bytes, nothing is copied. A volume texture yields the first
// depth slice of each of its levels: a plain texture of the same size and level count.
#include <new>

#include "texture/byte_reader.h"
#include "texture/decode_image.h"
#include "texture/diagnosis.h"

using namespace qv::texture;

namespace {

constexpr size_t HEADER_SIZE = 128;
constexpr size_t MAGIC_SIZE = 4;
constexpr size_t HEIGHT_OFFSET = 12;
constexpr size_t WIDTH_OFFSET = 16;
constexpr size_t DEPTH_OFFSET = 24;
constexpr size_t MIP_COUNT_OFFSET = 28;
constexpr size_t PIXEL_FLAGS_OFFSET = 80;
constexpr size_t FOURCC_OFFSET = 84;
constexpr size_t BIT_COUNT_OFFSET = 88;
constexpr size_t GREEN_MASK_OFFSET = 96;
constexpr size_t ALPHA_MASK_OFFSET = 104;
constexpr size_t CAPS2_OFFSET = 112;

constexpr DWORD CUBE_FACE_BITS = 0xFC00;
constexpr UINT CUBE_FACES = 6;
constexpr DWORD VOLUME_BIT = 0x200000;
constexpr DWORD FLAGS_RGB = 0x40;
constexpr DWORD FLAGS_RGB_ALPHA = 0x41;
// No picture of 32-bit dimensions has more levels than this; a larger count is not a real file.
constexpr DWORD MAX_MIP_LEVELS = 32;

constexpr size_t DXT1_BLOCK_BYTES = 8;
constexpr size_t DXT_BLOCK_BYTES = 16;
constexpr size_t BLOCK_SIDE = 4;

bool is_dxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

D3DFORMAT pixel_format(const BYTE* header)
{
    const DWORD fourcc = load32le(header + FOURCC_OFFSET);
    if (is_dxt((D3DFORMAT)fourcc)) return (D3DFORMAT)fourcc;
    const DWORD flags = load32le(header + PIXEL_FLAGS_OFFSET);
    const DWORD bits = load32le(header + BIT_COUNT_OFFSET);
    const DWORD green = load32le(header + GREEN_MASK_OFFSET);
    const DWORD alpha = load32le(header + ALPHA_MASK_OFFSET);
    if (flags == FLAGS_RGB_ALPHA && bits == 32 && alpha == 0xFF000000) return D3DFMT_A8R8G8B8;
    if (flags == FLAGS_RGB && bits == 32) return D3DFMT_X8R8G8B8;
    if (flags == FLAGS_RGB && bits == 16 && green == 0x7E0) return D3DFMT_R5G6B5;
    if (flags == FLAGS_RGB && bits == 16 && green == 0x3E0) return D3DFMT_X1R5G5B5;
    if (flags == FLAGS_RGB_ALPHA && bits == 16 && alpha == 0x8000) return D3DFMT_A1R5G5B5;
    if (flags == FLAGS_RGB_ALPHA && bits == 16 && alpha == 0xF000) return D3DFMT_A4R4G4B4;
    return D3DFMT_UNKNOWN;
}

// Pitch and byte size of one level of w x h pixels.
void level_layout(D3DFORMAT format, size_t w, size_t h, size_t& pitch, size_t& bytes)
{
    if (is_dxt(format)) {
        const size_t block = format == D3DFMT_DXT1 ? DXT1_BLOCK_BYTES : DXT_BLOCK_BYTES;
        pitch = block * ((w + BLOCK_SIDE - 1) / BLOCK_SIDE);
        bytes = pitch * ((h + BLOCK_SIDE - 1) / BLOCK_SIDE);
    } else {
        const size_t pixel = (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
        pitch = pixel * w;
        bytes = pitch * h;
    }
}

// Fails the read with a reason.
HRESULT refuse(const char* reason)
{
    note_reader_failure("DDS: %s", reason);
    return E_FAIL;
}

}  // namespace

HRESULT read_dds(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (!image || !data || size < MAGIC_SIZE || data[0] != 'D' || data[1] != 'D' || data[2] != 'S' ||
        data[3] != ' ') {
        return E_FAIL;
    }
    if (size < HEADER_SIZE) return refuse("the data ends early (truncated)");
    const DWORD caps2 = load32le(data + CAPS2_OFFSET);
    const DWORD cube_bits = caps2 & CUBE_FACE_BITS;
    if (cube_bits != 0 && cube_bits != CUBE_FACE_BITS) return refuse("a cube map needs all six faces");
    const bool volume = (caps2 & VOLUME_BIT) != 0;
    if (volume && cube_bits) return refuse("a texture cannot be both a volume and a cube map");
    const UINT faces = cube_bits ? CUBE_FACES : 1;
    const DWORD mip_count = load32le(data + MIP_COUNT_OFFSET);
    const DWORD levels = mip_count ? mip_count : 1;
    if (levels > MAX_MIP_LEVELS) {
        note_reader_failure("DDS: %u mip levels (no picture has more than %u)", levels, MAX_MIP_LEVELS);
        return E_FAIL;
    }
    const D3DFORMAT format = pixel_format(data);
    if (format == D3DFMT_UNKNOWN) {
        note_reader_failure("DDS: this pixel format is not supported (flags 0x%X, four-character code 0x%08X, %u bits)",
                            load32le(data + PIXEL_FLAGS_OFFSET), load32le(data + FOURCC_OFFSET),
                            load32le(data + BIT_COUNT_OFFSET));
        return E_FAIL;
    }
    const DWORD width = load32le(data + WIDTH_OFFSET);
    const DWORD height = load32le(data + HEIGHT_OFFSET);
    if (!dimensions_ok(width, height)) {
        note_reader_failure("DDS: %u x %u is outside the 1 x 1 to %zu x %zu a texture file may be", width, height,
                            MAX_IMAGE_DIMENSION, MAX_IMAGE_DIMENSION);
        return E_FAIL;
    }
    // A volume stores each level's depth slices one after the other; the depth halves with each level.
    const DWORD stored_depth = volume ? load32le(data + DEPTH_OFFSET) : 1;
    size_t depth = stored_depth ? stored_depth : 1;

    ByteReader in(data, size);
    in.skip(HEADER_SIZE);
    HRESULT result = S_OK;
    DecodedImage* face_record = image;
    for (UINT face = 0; face < faces && SUCCEEDED(result); ++face) {
        if (face > 0) {
            face_record->next_face = new (std::nothrow) DecodedImage;
            face_record = face_record->next_face;
            if (!face_record) result = E_OUTOFMEMORY;
        }
        size_t w = width, h = height;
        DecodedImage* level = face_record;
        for (DWORD l = 0; l < levels && SUCCEEDED(result); ++l) {
            if (l > 0) {
                level->next_level = new (std::nothrow) DecodedImage;
                level = level->next_level;
                if (!level) {
                    result = E_OUTOFMEMORY;
                    break;
                }
            }
            size_t pitch = 0, bytes = 0;
            level_layout(format, w, h, pitch, bytes);
            const BYTE* pixels = in.take(bytes);
            // The other slices of a volume level are stepped over; they must be there all the same. (A level is at
            // most 1 GiB and the depth fits 32 bits, so the product fits.)
            if (pixels) in.skip(bytes * (depth - 1));
            if (!pixels || in.overrun()) {
                result = refuse("the data ends early (truncated)");
            } else {
                level->format = format;
                level->pixels = pixels;
                level->pitch = (INT)pitch;
                set_picture_size(level, (LONG)w, (LONG)h);
            }
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            depth = depth > 1 ? depth / 2 : 1;
        }
    }
    return result;
}
