// Bitmap readers: read_bmp_file (a 14-byte "BM" file header, then a bitmap) and read_dib (a bare bitmap info
// header, colour table and rows: uncompressed, 8- and 4-bit run-length, or bit fields). Rows come out top first.
#include <cstring>

#include "texture/byte_reader.h"
#include "texture/decode_image.h"
#include "texture/diagnosis.h"

using namespace qv::texture;

namespace {

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr size_t FILE_SIZE_OFFSET = 2;
constexpr size_t MIN_INFO_HEADER_SIZE = 40;
constexpr size_t MASKED_INFO_HEADER_SIZE = 108;  // headers of at least this size carry the four masks

constexpr size_t WIDTH_OFFSET = 4;
constexpr size_t HEIGHT_OFFSET = 8;
constexpr size_t PLANES_OFFSET = 12;
constexpr size_t BITS_OFFSET = 14;
constexpr size_t COMPRESSION_OFFSET = 16;
constexpr size_t COLOURS_USED_OFFSET = 32;
constexpr size_t RED_MASK_OFFSET = 40;
constexpr size_t GREEN_MASK_OFFSET = 44;
constexpr size_t BLUE_MASK_OFFSET = 48;
constexpr size_t ALPHA_MASK_OFFSET = 52;

constexpr DWORD COMPRESSION_NONE = 0;
constexpr DWORD COMPRESSION_RLE8 = 1;
constexpr DWORD COMPRESSION_RLE4 = 2;
constexpr DWORD COMPRESSION_BITFIELDS = 3;

constexpr size_t COLOUR_TABLE_ENTRY_SIZE = 4;
constexpr unsigned MAX_PALETTE_BITS = 8;
constexpr size_t ROW_ALIGNMENT = 4;

// Run-length escapes (a zero count byte followed by one of these).
constexpr BYTE RLE_END_OF_LINE = 0;
constexpr BYTE RLE_END_OF_BITMAP = 1;
constexpr BYTE RLE_DELTA = 2;

struct MaskedFormat {
    WORD bits;
    DWORD red, green, blue, alpha;
    D3DFORMAT format;
};

// The bit-field layouts that match a Direct3D format exactly; anything else is not read.
constexpr MaskedFormat MASKED_FORMATS[] = {
    {16, 0xFF, 0xFF, 0xFF, 0xFF00, D3DFMT_A8L8},
    {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0xE0, 0x1C, 0x3, 0xFF00, D3DFMT_A8R3G3B2},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
};

size_t align_up(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

D3DFORMAT format_for_depth(WORD bits)
{
    switch (bits) {
    case 1:
    case 4:
    case 8: return D3DFMT_P8;
    case 16: return D3DFMT_X1R5G5B5;
    case 24: return D3DFMT_R8G8B8;
    case 32: return D3DFMT_X8R8G8B8;
    default: return D3DFMT_UNKNOWN;
    }
}

// Index of pixel x in a packed row of 1, 4 or 8 bits per pixel, most significant bits first.
BYTE packed_index(const BYTE* row, size_t x, unsigned bits)
{
    const size_t bit = x * bits;
    const unsigned shift = 8 - bits - (unsigned)(bit % 8);
    return (BYTE)((row[bit / 8] >> shift) & ((1u << bits) - 1));
}

// Decodes 8- or 4-bit run-length data into top-first index rows. Pixels that a run or a delta would place
// outside the picture are dropped; decoding ends at the end-of-bitmap escape or when the position leaves the
// picture, and running out of data before either fails.
bool decode_run_length(ByteReader& in, bool four_bit, BYTE* out, size_t pitch, size_t width, size_t height)
{
    size_t x = 0;
    size_t y = 0;  // in stored order: bottom line first
    auto put = [&](BYTE index) {
        if (x < width && y < height) out[(height - 1 - y) * pitch + x] = index;
        ++x;
    };
    while (y < height) {
        const BYTE count = in.get8();
        const BYTE value = in.get8();
        if (in.overrun()) return false;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(four_bit ? (BYTE)(i % 2 == 0 ? value >> 4 : value & 0xF) : value);
        } else if (value == RLE_END_OF_LINE) {
            x = 0;
            ++y;
        } else if (value == RLE_END_OF_BITMAP) {
            return true;
        } else if (value == RLE_DELTA) {
            const BYTE right = in.get8();
            const BYTE down = in.get8();
            if (in.overrun()) return false;
            x += right;
            y += down;
        } else {
            const size_t data_bytes = four_bit ? (value + 1u) / 2 : value;
            const BYTE* run = in.take(data_bytes + (data_bytes % 2));  // padded to an even byte count
            if (!run) return false;
            for (unsigned i = 0; i < value; ++i) {
                put(four_bit ? (BYTE)(i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0xF) : run[i]);
            }
        }
    }
    return true;
}

// The sizes of the information headers Windows has defined (40 to 124 bytes): a bare bitmap with one of
// them and one plane is taken as recognised, so that its failure is worth a reason.
bool known_header_size(DWORD size)
{
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// read_dib, told whether the bytes came with a "BM" file header (then they are a bitmap for certain).
HRESULT read_info_and_pixels(DecodedImage* image, const BYTE* data, UINT size, bool file_header)
{
    if (!image || !data || size < MIN_INFO_HEADER_SIZE) {
        if (file_header) note_reader_failure("BMP: the data ends early (truncated)");
        return E_FAIL;
    }
    const DWORD header_size = load32le(data);
    const bool recognised = file_header || (known_header_size(header_size) && load16le(data + PLANES_OFFSET) == 1);
    if (header_size < MIN_INFO_HEADER_SIZE) {
        if (recognised) note_reader_failure("BMP: an information header of %u bytes (40 or more are needed)", header_size);
        return E_FAIL;
    }
    const int64_t width = (int32_t)load32le(data + WIDTH_OFFSET);
    const int64_t stored_height = (int32_t)load32le(data + HEIGHT_OFFSET);
    const WORD planes = load16le(data + PLANES_OFFSET);
    const WORD bits = load16le(data + BITS_OFFSET);
    const DWORD compression = load32le(data + COMPRESSION_OFFSET);
    const DWORD colours_used = load32le(data + COLOURS_USED_OFFSET);

    uint64_t colour_count = colours_used;
    if (colour_count == 0 && bits <= MAX_PALETTE_BITS) colour_count = uint64_t(1) << bits;
    const uint64_t table_end = header_size + COLOUR_TABLE_ENTRY_SIZE * colour_count;
    if (table_end > size) {
        if (recognised) note_reader_failure("BMP: the data ends early (truncated)");
        return E_FAIL;
    }

    const bool top_down = stored_height < 0;
    const int64_t height = top_down ? -stored_height : stored_height;
    if (planes != 1) {
        if (recognised) note_reader_failure("BMP: %u planes (only 1 is defined)", planes);
        return E_FAIL;
    }
    if (top_down && compression != COMPRESSION_NONE && compression != COMPRESSION_BITFIELDS) {
        if (recognised) note_reader_failure("BMP: run-length data cannot be stored top row first");
        return E_FAIL;
    }
    // A picture with no pixels cannot become a texture; sizes beyond the cap are refused before any allocation.
    if (!dimensions_ok(width, height)) {
        if (recognised) {
            note_reader_failure("BMP: %lld x %lld is outside the 1 x 1 to %zu x %zu a texture file may be",
                                (long long)width, (long long)height, MAX_IMAGE_DIMENSION, MAX_IMAGE_DIMENSION);
        }
        return E_FAIL;
    }

    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (compression <= COMPRESSION_RLE4) {
        format = format_for_depth(bits);
        if (format == D3DFMT_UNKNOWN) {
            if (recognised) note_reader_failure("BMP: %u bits per pixel is not supported", bits);
            return E_FAIL;
        }
        // Run-length data is defined for index pictures only.
        if (compression != COMPRESSION_NONE && bits > MAX_PALETTE_BITS) {
            if (recognised) note_reader_failure("BMP: run-length data with %u bits per pixel", bits);
            return E_FAIL;
        }
    } else if (compression == COMPRESSION_BITFIELDS) {
        if (header_size < MASKED_INFO_HEADER_SIZE || size < MASKED_INFO_HEADER_SIZE) {
            if (recognised) {
                note_reader_failure("BMP: bit fields need a header of %zu bytes or more; this one has %u",
                                    (size_t)MASKED_INFO_HEADER_SIZE, header_size);
            }
            return E_FAIL;
        }
        const DWORD red = load32le(data + RED_MASK_OFFSET);
        const DWORD green = load32le(data + GREEN_MASK_OFFSET);
        const DWORD blue = load32le(data + BLUE_MASK_OFFSET);
        const DWORD alpha = load32le(data + ALPHA_MASK_OFFSET);
        for (const MaskedFormat& masked : MASKED_FORMATS) {
            if (masked.bits == bits && masked.red == red && masked.green == green && masked.blue == blue &&
                masked.alpha == alpha) {
                format = masked.format;
            }
        }
        if (format == D3DFMT_UNKNOWN) {
            if (recognised) note_reader_failure("BMP: these %u-bit colour masks are not supported", bits);
            return E_FAIL;
        }
    } else {
        if (recognised) {
            note_reader_failure("BMP: compression %u is not supported (only none, run-length and bit fields)",
                                compression);
        }
        return E_NOTIMPL;
    }

    const size_t w = (size_t)width;
    const size_t h = (size_t)height;
    const bool indexed = format == D3DFMT_P8;
    const size_t bytes_per_pixel = indexed ? 1 : bits / 8;
    const size_t stored_pitch = align_up((w * bits + 7) / 8, ROW_ALIGNMENT);
    const size_t stored_row_bytes = (w * bits + 7) / 8;
    const size_t pitch = indexed ? w : align_up(w * bytes_per_pixel, ROW_ALIGNMENT);
    if (image_bytes(pitch, h) == 0 || image_bytes(stored_pitch, h) == 0) {
        if (recognised) note_reader_failure("BMP: a %zu x %zu picture needs more than %zu MiB", w, h, MAX_IMAGE_BYTES >> 20);
        return E_FAIL;
    }

    ByteReader in(data, size);
    in.seek((size_t)table_end);
    HRESULT result = S_OK;

    if (indexed) {
        PALETTEENTRY* palette = allocate_palette(image);
        if (!palette) return E_OUTOFMEMORY;
        // A table longer than 256 entries is skipped past; only the first 256 can be indexed.
        const size_t entries = colour_count < PALETTE_SIZE ? (size_t)colour_count : PALETTE_SIZE;
        for (size_t i = 0; i < entries; ++i) {
            const BYTE* entry = data + header_size + COLOUR_TABLE_ENTRY_SIZE * i;
            palette[i].peBlue = entry[0];
            palette[i].peGreen = entry[1];
            palette[i].peRed = entry[2];
            palette[i].peFlags = OPAQUE_ALPHA;
        }
    }

    if (compression == COMPRESSION_RLE8 || compression == COMPRESSION_RLE4) {
        BYTE* out = allocate_pixels(image, pitch * h);
        if (!out) return E_OUTOFMEMORY;
        if (!decode_run_length(in, compression == COMPRESSION_RLE4, out, pitch, w, h)) {
            if (recognised) note_reader_failure("BMP: the run-length data ends early or runs outside the picture");
            result = E_FAIL;
        }
    } else {
        // Rows that run past the end of the data are refused (the last row's padding may be missing).
        const BYTE* rows = in.take((h - 1) * stored_pitch + stored_row_bytes);
        if (!rows) {
            if (recognised) note_reader_failure("BMP: the data ends early (truncated)");
            return E_FAIL;
        }
        if (top_down && bits >= 8) {
            // Already top first in a Direct3D layout: referenced in place, with the stored row pitch.
            image->pixels = rows;
            image->pitch = (INT)stored_pitch;
        } else {
            BYTE* out = allocate_pixels(image, pitch * h);
            if (!out) return E_OUTOFMEMORY;
            for (size_t y = 0; y < h; ++y) {
                const BYTE* src = rows + (top_down ? y : h - 1 - y) * stored_pitch;
                BYTE* dst = out + y * pitch;
                if (bits < 8) {
                    for (size_t x = 0; x < w; ++x) dst[x] = packed_index(src, x, bits);
                } else {
                    std::memcpy(dst, src, w * bytes_per_pixel);
                }
            }
        }
    }

    if (SUCCEEDED(result)) {
        image->format = format;
        if (image->owns_pixels) image->pitch = (INT)pitch;
        set_picture_size(image, (LONG)w, (LONG)h);
    }
    return result;
}

}  // namespace

HRESULT read_dib(DecodedImage* image, const void* file_bytes, UINT size)
{
    return read_info_and_pixels(image, static_cast<const BYTE*>(file_bytes), size, false);
}

HRESULT read_bmp_file(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (!image || !data || size < FILE_HEADER_SIZE || data[0] != 'B' || data[1] != 'M') return E_FAIL;
    if (load32le(data + FILE_SIZE_OFFSET) > size) {
        note_reader_failure("BMP: the header says %u bytes but the file has %u: the data ends early (truncated)",
                            load32le(data + FILE_SIZE_OFFSET), size);
        return E_FAIL;
    }
    // The header's pixel offset is not used: the rows are taken to follow the colour table.
    return read_info_and_pixels(image, data + FILE_HEADER_SIZE, size - (UINT)FILE_HEADER_SIZE, true);
}
