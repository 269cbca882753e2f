// read_tga: Truevision TGA files (colour-mapped, true-colour and grey, raw or run-length) into top-first rows;
// uncompressed top-first left-to-right data is referenced in place, everything else is copied.
#include <cstring>

#include "texture/byte_reader.h"
#include "texture/decode_image.h"
#include "texture/diagnosis.h"

using namespace qv::texture;

namespace {

// The pixel data does not start here: the identifier field and then the colour map, both of
// variable length, come between the header and the pixels.
constexpr size_t HEADER_SIZE = 18;
// Bits 0, 1 and 3, so image types 0 to 3 and 8 to 11 pass the mask test; types 0 and 8 fail later
// because their kind is 0.
constexpr BYTE TYPE_ALLOWED_BITS = 0x0B;  // 1 and 2 (kind), 8 (run-length)
constexpr BYTE TYPE_KIND_MASK = 0x03;
constexpr BYTE TYPE_RUN_LENGTH = 0x08;
constexpr BYTE KIND_COLOUR_MAPPED = 1;
constexpr BYTE KIND_TRUE_COLOUR = 2;
constexpr BYTE KIND_GREY = 3;
constexpr BYTE DESCRIPTOR_TOP_FIRST = 0x20;
constexpr BYTE DESCRIPTOR_RIGHT_TO_LEFT = 0x10;
constexpr BYTE PACKET_REPEAT = 0x80;
constexpr BYTE PACKET_COUNT_MASK = 0x7F;

// Filled field by field in file order instead of being copied over the raw bytes: map_first sits
// at odd offset 3 in the file, where a compiler would normally insert padding before a WORD.
struct Header {
    BYTE id_length;
    BYTE map_type;
    BYTE image_type;
    WORD map_first;
    WORD map_length;
    BYTE map_entry_bits;
    WORD width;
    WORD height;
    BYTE depth;
    BYTE descriptor;
};

// Serves both pixel depths and colour map entry sizes. D3DFMT_UNKNOWN means the bit count is not
// supported, and the caller turns it into a failure.
D3DFORMAT colour_format(BYTE bits)
{
    switch (bits) {
    case 15: return D3DFMT_X1R5G5B5;
    case 16: return D3DFMT_A1R5G5B5;
    case 24: return D3DFMT_R8G8B8;
    case 32: return D3DFMT_A8R8G8B8;
    default: return D3DFMT_UNKNOWN;
    }
}

// Rounds up to whole bytes, so 15 bits take 2 bytes just as 16 do.
size_t bytes_for_bits(BYTE bits) { return (bits + 7u) / 8u; }

// Spreads 0..31 over the full 0..255 by adding the top three bits again at the bottom: 31 gives
// 248 + 7 = 255, and 16 gives 128 + 4 = 132.
BYTE widen5(unsigned c) { return (BYTE)((c * 8) + (c / 4)); }

// Entries are stored blue first. The caller must pass 15, 16, 24 or 32 bits, with that many whole
// bytes readable at entry.
PALETTEENTRY palette_entry(const BYTE* entry, BYTE bits)
{
    PALETTEENTRY out{};
    if (bits >= 24) {
        out.peBlue = entry[0];
        out.peGreen = entry[1];
        out.peRed = entry[2];
        out.peFlags = bits == 32 ? entry[3] : OPAQUE_ALPHA;
    } else {
        const unsigned word = load16le(entry);
        out.peRed = widen5((word >> 10) & 0x1F);
        out.peGreen = widen5((word >> 5) & 0x1F);
        out.peBlue = widen5(word & 0x1F);
        // With 16 bits the top bit is the alpha, giving either 0 or OPAQUE_ALPHA; with 15 bits
        // that bit is ignored and the entry is opaque.
        out.peFlags = bits == 15 ? OPAQUE_ALPHA : (BYTE)(OPAQUE_ALPHA * (word >> 15));
    }
    return out;
}

// The failure of a recognised file whose data ends before its pixels do.
HRESULT truncated()
{
    note_reader_failure("TGA: the data ends early (truncated)");
    return E_FAIL;
}

}  // namespace

HRESULT read_tga(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (!image || !data || size < HEADER_SIZE) return E_FAIL;
    ByteReader in(data, size);
    Header h{};
    h.id_length = in.get8();
    h.map_type = in.get8();
    h.image_type = in.get8();
    h.map_first = in.get16le();
    h.map_length = in.get16le();
    h.map_entry_bits = in.get8();
    in.skip(4);  // origin, not used
    h.width = in.get16le();
    h.height = in.get16le();
    h.depth = in.get8();
    h.descriptor = in.get8();

    // These tests stand in for a signature, so a mismatch fails without a noted reason.
    if (h.map_type > 1 || (h.image_type & ~TYPE_ALLOWED_BITS) != 0 || h.width == 0 || h.height == 0) {
        return E_FAIL;
    }
    D3DFORMAT map_format = D3DFMT_UNKNOWN;
    // A map is checked even when the pixels are true-colour or grey, because its entry size is
    // needed to step over it.
    if (h.map_type == 1) {
        map_format = colour_format(h.map_entry_bits);
        if (map_format == D3DFMT_UNKNOWN) return E_FAIL;
    }
    D3DFORMAT format = D3DFMT_UNKNOWN;
    switch (h.image_type & TYPE_KIND_MASK) {
    case KIND_COLOUR_MAPPED:
        if (h.map_type == 1 && h.depth == 8) format = D3DFMT_P8;
        break;
    case KIND_TRUE_COLOUR: format = colour_format(h.depth); break;
    case KIND_GREY:
        if (h.depth == 8) format = D3DFMT_L8;
        break;
    default: break;
    }
    if (format == D3DFMT_UNKNOWN) return E_FAIL;
    if (!dimensions_ok(h.width, h.height)) return E_FAIL;
    const bool run_length = (h.image_type & TYPE_RUN_LENGTH) != 0;
    const bool top_first = (h.descriptor & DESCRIPTOR_TOP_FIRST) != 0;
    const bool right_to_left = (h.descriptor & DESCRIPTOR_RIGHT_TO_LEFT) != 0;

    in.skip(h.id_length);
    const size_t map_bytes = h.map_type == 1 ? h.map_length * bytes_for_bits(h.map_entry_bits) : 0;
    const BYTE* map = in.take(map_bytes);
    // TGA has no signature: only a header this plausible is taken as recognised, and worth a reason.
    if (in.overrun()) return truncated();

    if (format == D3DFMT_P8) {
        // First 250 with length 6 fills entries up to 255 and passes; length 7 would write past
        // the palette.
        if ((size_t)h.map_first + h.map_length > PALETTE_SIZE) {
            note_reader_failure("TGA: the colour map runs past entry 255 (first %u, length %u)", (unsigned)h.map_first,
                                (unsigned)h.map_length);
            return E_FAIL;
        }
        PALETTEENTRY* palette = allocate_palette(image);
        if (!palette) return E_OUTOFMEMORY;
        const size_t entry_bytes = bytes_for_bits(h.map_entry_bits);
        for (size_t i = 0; i < h.map_length; ++i) {
            palette[h.map_first + i] = palette_entry(map + i * entry_bytes, h.map_entry_bits);
        }
    }

    const size_t pixel_bytes = bytes_for_bits(h.depth);
    const size_t width = h.width;
    const size_t height = h.height;
    const size_t pitch = width * pixel_bytes;
    const size_t total = image_bytes(pitch, height);
    if (total == 0) return E_FAIL;

    HRESULT result = S_OK;
    if (!run_length && top_first && !right_to_left) {
        const BYTE* pixels = in.take(total);
        if (!pixels) return truncated();
        // No copy is made: the record points into the caller's file bytes, which must outlive its
        // use of the pixels.
        image->pixels = pixels;
    } else {
        BYTE* out = allocate_pixels(image, total);
        if (!out) return E_OUTOFMEMORY;
        // Pixels are read as one stream in stored order and land at their top-first, left-to-right places.
        // A run-length packet that crosses the end of a row continues on the next; nothing past the last
        // pixel of the picture is written.
        const size_t pixel_count = width * height;
        // Maps a stored row to its output row: in a bottom-first picture of height 4, stored row 0
        // lands in row 3.
        auto row_start = [&](size_t row) { return out + (top_first ? row : height - 1 - row) * pitch; };
        if (!run_length) {
            const BYTE* pixels = in.take(total);
            if (!pixels) return truncated();
            for (size_t row = 0; row < height; ++row) {
                const BYTE* src = pixels + row * pitch;
                BYTE* dst = row_start(row);
                if (!right_to_left) {
                    std::memcpy(dst, src, pitch);
                } else {
                    for (size_t x = 0; x < width; ++x) {
                        std::memcpy(dst + (width - 1 - x) * pixel_bytes, src + x * pixel_bytes, pixel_bytes);
                    }
                }
            }
        } else {
            size_t n = 0;  // pixels written so far
            size_t column = 0;
            BYTE* row = row_start(0);
            while (n < pixel_count && SUCCEEDED(result)) {
                const BYTE packet = in.get8();
                // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels
                // and the loop always advances. 0x83 repeats one value four times; 0x03 is
                // followed by four separate values.
                const size_t count = (packet & PACKET_COUNT_MASK) + 1u;
                const bool repeat = (packet & PACKET_REPEAT) != 0;
                const BYTE* values = in.take(repeat ? pixel_bytes : count * pixel_bytes);
                if (!values) {
                    result = truncated();
                } else {
                    for (size_t i = 0; i < count && n < pixel_count; ++i, ++n) {
                        const size_t x = right_to_left ? width - 1 - column : column;
                        std::memcpy(row + x * pixel_bytes, values + (repeat ? 0 : i * pixel_bytes), pixel_bytes);
                        // n still counts the pixel just written, hence n + 1: with width 4,
                        // finishing n = 3 moves to row 1. After the last pixel no row is looked
                        // up, since it would lie outside the buffer.
                        if (++column == width && n + 1 < pixel_count) {
                            column = 0;
                            row = row_start((n + 1) / width);
                        }
                    }
                }
            }
        }
    }
    if (SUCCEEDED(result)) {
        image->format = format;
        image->pitch = (INT)pitch;
        set_picture_size(image, (LONG)width, (LONG)height);
    }
    return result;
}
