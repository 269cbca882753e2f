// The image writers: little-endian headers put down field by field, and libpng and libjpeg driven into
// memory with error handlers that return to a saved point. The same pixels always give the same bytes.
#include "assets/image_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "texture/codecs/dxt_encode.h"

namespace qv::assets {

namespace {

constexpr uint32_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BITMAPINFOHEADER_SIZE = 40;
constexpr uint32_t BITMAPV4HEADER_SIZE = 108;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
// 72 dots per inch divided by 0.0254 metres per inch is 2834.6, rounded up.
constexpr uint32_t PIXELS_PER_METRE_72DPI = 2835;
constexpr uint32_t LCS_SRGB = 0x73524742;  // 'sRGB'

constexpr uint8_t TGA_TYPE_RLE_TRUE_COLOUR = 10;
constexpr uint8_t TGA_TOP_FIRST = 0x20;
constexpr uint8_t TGA_ALPHA_BITS = 8;
// A packet header keeps its length minus one in seven bits, with the top bit marking a repeat, so
// 128 pixels is the most one packet can hold.
constexpr int TGA_MAX_PACKET = 128;

constexpr int PNG_COMPRESSION_LEVEL = 6;  // zlib's usual balance; 9 takes seven times as long for 8 % smaller files

// These flags tell a reader which fields of the DDS header are filled in. PITCH and LINEARSIZE
// share one field, so encode_dds sets exactly one of them.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDS_HEADER_SIZE = 124, DDS_PIXELFORMAT_SIZE = 32;

constexpr uint32_t ICO_TYPE_ICON = 1;
constexpr uint32_t ICO_HEADER_SIZE = 6, ICO_ENTRY_SIZE = 16;
constexpr int ICO_FULL_SIZE = 256;  // stored as 0 in an entry's one-byte width and height
constexpr uint32_t ICO_PLANES = 1, ICO_BITS_PER_PIXEL = 32;

// Low byte first whatever the byte order of the host: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped, so larger values do not survive.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// The terminating zero is not written, so "DDS " and "DXT5" take exactly the four bytes their
// fields have.
void put_text(Bytes& b, const char* s) {
    while (*s) b.push_back(uint8_t(*s++));
}

// Rounds up to a multiple of four: five 24-bit pixels are 15 bytes and become 16, while 16 stays
// 16.
uint32_t padded_row(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// Bottom-up rows of the given depth (3 or 4 bytes), padded to 4 bytes.
void put_bottom_up_rows(Bytes& b, const Image& image, int bytes_per_pixel) {
    // The row's length without padding. The source always has four bytes per pixel, whatever depth
    // is written.
    uint32_t row = uint32_t(image.width) * uint32_t(bytes_per_pixel);
    for (int y = image.height - 1; y >= 0; --y) {
        // BMP wants blue, green, red, the order already in memory. With three bytes per pixel the
        // copy simply stops before alpha.
        const uint8_t* src = &image.bgra[size_t(y) * image.width * 4];
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < bytes_per_pixel; ++c) b.push_back(src[x * 4 + c]);
        for (uint32_t pad = row; pad < padded_row(row); ++pad) b.push_back(0);
    }
}

// Writes the 40 bytes that both header versions share. With BITMAPV4HEADER_SIZE the caller must
// add the other 68 bytes before the pixels, or readers will take pixels for header fields.
void put_info_header(Bytes& b, const Image& image, uint32_t header_size, uint32_t bits, uint32_t compression) {
    // The size includes row padding: at 24 bits a picture 5 wide and 2 high has rows of 16 bytes
    // and a size of 32.
    uint32_t image_size = padded_row(uint32_t(image.width) * bits / 8) * uint32_t(image.height);
    put32(b, header_size);
    put32(b, uint32_t(image.width));
    put32(b, uint32_t(image.height));  // positive: bottom-up rows
    put16(b, 1);                       // planes
    put16(b, bits);
    put32(b, compression);
    put32(b, image_size);
    put32(b, PIXELS_PER_METRE_72DPI);
    put32(b, PIXELS_PER_METRE_72DPI);
    put32(b, 0);  // colours used
    put32(b, 0);  // colours important
}

// The fields add up to 2 + 4 + 4 + 4 = 14 bytes. Both file_size and pixel_offset count from the
// start of the file, so they include this header.
void put_file_header(Bytes& b, uint32_t file_size, uint32_t pixel_offset) {
    put_text(b, "BM");
    put32(b, file_size);
    // Two reserved 16-bit fields, written as one zero.
    put32(b, 0);
    put32(b, pixel_offset);
}

}  // namespace

Bytes encode_bmp24(const Image& image) {
    uint32_t offset = BMP_FILE_HEADER_SIZE + BITMAPINFOHEADER_SIZE;
    // The header names the file's size, so it is worked out before any pixel is written. A 2 x 2
    // picture has rows of 6 bytes padded to 8, which gives 54 + 16 = 70.
    uint32_t size = offset + padded_row(uint32_t(image.width) * 3) * uint32_t(image.height);
    Bytes b;
    b.reserve(size);
    put_file_header(b, size, offset);
    put_info_header(b, image, BITMAPINFOHEADER_SIZE, 24, BI_RGB);
    put_bottom_up_rows(b, image, 3);
    return b;
}

Bytes encode_bmp32_alpha(const Image& image) {
    uint32_t offset = BMP_FILE_HEADER_SIZE + BITMAPV4HEADER_SIZE;
    // No padding term is needed, as rows of 4-byte pixels are already multiples of four.
    uint32_t size = offset + uint32_t(image.width) * 4 * uint32_t(image.height);
    Bytes b;
    b.reserve(size);
    put_file_header(b, size, offset);
    put_info_header(b, image, BITMAPV4HEADER_SIZE, 32, BI_BITFIELDS);
    // The masks, the colour space and the twelve zeros make 16 + 4 + 48 = 68 bytes, which
    // completes the 108-byte header.
    put32(b, 0x00FF0000);  // red mask
    put32(b, 0x0000FF00);  // green mask
    put32(b, 0x000000FF);  // blue mask
    put32(b, 0xFF000000);  // alpha mask
    put32(b, LCS_SRGB);
    for (int i = 0; i < 9 + 3; ++i) put32(b, 0);  // end points and gammas: unused with sRGB
    put_bottom_up_rows(b, image, 4);
    return b;
}

// Starts directly with the info header, so the pixels begin at byte 40. Depth and row order are
// the same as in encode_bmp24.
Bytes encode_bare_dib24(const Image& image) {
    Bytes b;
    put_info_header(b, image, BITMAPINFOHEADER_SIZE, 24, BI_RGB);
    put_bottom_up_rows(b, image, 3);
    return b;
}

Bytes encode_ppm(const Image& image) {
    char header[64];
    // Even two ints of the greatest length keep this text well under 64 bytes.
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width, image.height);
    Bytes b;
    put_text(b, header);
    for (size_t i = 0; i < image.bgra.size(); i += 4) {
        // PPM stores red first and has no alpha, so the three colours are swapped and the fourth
        // byte is left out.
        b.push_back(image.bgra[i + 2]);
        b.push_back(image.bgra[i + 1]);
        b.push_back(image.bgra[i + 0]);
    }
    return b;
}

// The header takes 18 bytes, then each row is cut into repeat and raw packets. Width and height
// are 16-bit fields, so a side may be at most 65535.
Bytes encode_tga_rle32(const Image& image) {
    Bytes b;
    b.push_back(0);  // no ID field
    b.push_back(0);  // no colour map
    b.push_back(TGA_TYPE_RLE_TRUE_COLOUR);
    for (int i = 0; i < 5; ++i) b.push_back(0);  // colour map: first entry, length, entry size (none)
    put16(b, 0);                                 // x origin
    put16(b, 0);                                 // y origin
    put16(b, uint32_t(image.width));
    put16(b, uint32_t(image.height));
    b.push_back(32);
    // 0x20 | 8 gives 0x28: rows run from the top, matching the order of the loop below, and each
    // pixel has eight alpha bits.
    b.push_back(TGA_TOP_FIRST | TGA_ALPHA_BITS);
    auto pixel = [&](int x, int y) { return &image.bgra[(size_t(y) * image.width + x) * 4]; };
    // Compares all four bytes, so pixels of one colour but different alpha do not join a run.
    auto same = [&](int x0, int x1, int y) { return std::memcmp(pixel(x0, y), pixel(x1, y), 4) == 0; };
    // Packets are built within a single row and never cross into the next.
    for (int y = 0; y < image.height; ++y) {
        int x = 0;
        while (x < image.width) {
            int run = 1;
            while (x + run < image.width && run < TGA_MAX_PACKET && same(x, x + run, y)) ++run;
            if (run >= 2) {
                // The top bit marks a repeat and the rest is the length minus one: five equal
                // pixels give 0x84 followed by one pixel, and 128 give 0xFF.
                b.push_back(uint8_t(0x80 | (run - 1)));
                b.insert(b.end(), pixel(x, y), pixel(x, y) + 4);
                x += run;
                continue;
            }
            // A raw packet runs until two equal neighbours start a repeat.
            int count = 1;
            // For the pixels A B C C the count grows to 2 and stops because the two Cs match, so
            // they start the next packet as a repeat. The last pixel of a row has no right
            // neighbour to compare and joins the raw packet.
            while (x + count < image.width && count < TGA_MAX_PACKET &&
                   !(x + count + 1 < image.width && same(x + count, x + count + 1, y)))
                ++count;
            b.push_back(uint8_t(count - 1));
            for (int i = 0; i < count; ++i) b.insert(b.end(), pixel(x + i, y), pixel(x + i, y) + 4);
            x += count;
        }
    }
    return b;
}

// levels must not be empty and runs from the largest picture down, as mip_chain returns it: the
// header describes the first level and the rest follow in order.
Bytes encode_dds(const std::vector<Image>& levels, bool dxt5) {
    const Image& top = levels.front();
    Bytes b;
    put_text(b, "DDS ");
    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    uint32_t pitch_or_size;
    if (dxt5) {
        flags |= DDSD_LINEARSIZE;
        // A DXT5 block covers 4 x 4 pixels in 16 bytes, and partial blocks count as whole ones. A
        // 128 x 128 picture has 32 x 32 blocks and takes 16384 bytes.
        pitch_or_size = uint32_t((top.width + 3) / 4) * uint32_t((top.height + 3) / 4) * 16;
    } else {
        flags |= DDSD_PITCH;
        pitch_or_size = uint32_t(top.width) * 4;
    }
    put32(b, DDS_HEADER_SIZE);
    put32(b, flags);
    put32(b, uint32_t(top.height));
    put32(b, uint32_t(top.width));
    put32(b, pitch_or_size);
    put32(b, 0);  // depth
    put32(b, uint32_t(levels.size()));
    for (int i = 0; i < 11; ++i) put32(b, 0);  // reserved
    put32(b, DDS_PIXELFORMAT_SIZE);
    // Both branches write 28 bytes after the size field, so the pixel format is 32 bytes long
    // either way and the caps that follow stay in place.
    if (dxt5) {
        put32(b, DDPF_FOURCC);
        put_text(b, "DXT5");
        for (int i = 0; i < 5; ++i) put32(b, 0);
    } else {
        put32(b, DDPF_RGB | DDPF_ALPHAPIXELS);
        put32(b, 0);
        put32(b, 32);
        put32(b, 0x00FF0000);
        put32(b, 0x0000FF00);
        put32(b, 0x000000FF);
        put32(b, 0xFF000000);
    }
    put32(b, DDSCAPS_TEXTURE | DDSCAPS_COMPLEX | DDSCAPS_MIPMAP);
    for (int i = 0; i < 4; ++i) put32(b, 0);  // caps 2 (no cube faces), caps 3, caps 4, reserved
    // Levels lie back to back with no table of offsets; a reader finds each one from the sizes, so
    // nothing may be put between them.
    for (const Image& level : levels) {
        if (!dxt5) {
            b.insert(b.end(), level.bgra.begin(), level.bgra.end());
            continue;
        }
        // Blocks of the library's own encoder; levels smaller than a block repeat their edge pixels.
        uint8_t rgba[DXT_BLOCK_PIXELS * DXT_BLOCK_PIXELS * 4];
        uint8_t block[16];
        for (int by = 0; by < level.height; by += int(DXT_BLOCK_PIXELS)) {
            for (int bx = 0; bx < level.width; bx += int(DXT_BLOCK_PIXELS)) {
                for (int y = 0; y < int(DXT_BLOCK_PIXELS); ++y) {
                    for (int x = 0; x < int(DXT_BLOCK_PIXELS); ++x) {
                        // Coordinates past the edge are pulled back to the last pixel: in a level
                        // 2 wide the block's columns read 0, 1, 1, 1.
                        int sx = bx + x < level.width ? bx + x : level.width - 1;
                        int sy = by + y < level.height ? by + y : level.height - 1;
                        const uint8_t* src = &level.bgra[(size_t(sy) * level.width + sx) * 4];
                        uint8_t* dst = &rgba[(y * DXT_BLOCK_PIXELS + x) * 4];
                        // The block encoder is handed red first, so red and blue change places
                        // here.
                        dst[0] = src[2];
                        dst[1] = src[1];
                        dst[2] = src[0];
                        dst[3] = src[3];
                    }
                }
                compress_dxt_block(rgba, D3DFMT_DXT5, block);
                b.insert(b.end(), block, block + dxt_block_bytes(D3DFMT_DXT5));
            }
        }
    }
    return b;
}

namespace {

// Shared by the write and error callbacks, which libpng hands back as a plain pointer. It borrows
// out and error, so both must outlive the encoding.
struct PngWriteState {
    Bytes* out;
    std::string* error;
    std::jmp_buf jump;
};

// libpng delivers the file in pieces of its own choosing, and each is appended to what is already
// there.
void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + length);
}
void png_flush_nothing(png_structp) {}
// libpng does not allow an error handler to return to it. The message is copied first, then the
// jump lands in png_write_guarded, which must still be running.
void png_error_jump(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
    *state->error = message ? message : "libpng error";
    std::longjmp(state->jump, 1);
}
// Replaces libpng's default handler, which prints warnings to stderr.
void png_warning_ignore(png_structp, png_const_charp) {}

}  // namespace

namespace {

// The library calls, behind the return point of the error handler; nothing here changes after setjmp.
bool png_write_guarded(png_structp png, png_infop info, PngWriteState& state, const Image& image, bool alpha,
                       png_bytepp rows) {
    // setjmp gives 0 on the direct call and nonzero when the error handler jumps back. The jump
    // skips the code between, so no object with a destructor should be created below this line.
    if (setjmp(state.jump) != 0) return false;
    png_set_write_fn(png, &state, png_write_bytes, png_flush_nothing);
    png_set_compression_level(png, PNG_COMPRESSION_LEVEL);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // libpng keeps the row pointers and does not copy the pixels, so the caller's buffers must
    // live until png_write_png is done.
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

// Repacks the pixels as RGB or RGBA, then drives libpng with the state that carries the output and
// the error text. A failure returns false with out empty.
bool encode_png(const Image& image, bool alpha, Bytes& out, std::string& error) {
    out.clear();
    int channels = alpha ? 4 : 3;
    std::vector<uint8_t> rows(size_t(image.width) * image.height * channels);
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
        rows[i * channels + 0] = image.bgra[i * 4 + 2];
        rows[i * channels + 1] = image.bgra[i * 4 + 1];
        rows[i * channels + 2] = image.bgra[i * 4 + 0];
        if (alpha) rows[i * channels + 3] = image.bgra[i * 4 + 3];
    }
    std::vector<png_bytep> row_pointers(size_t(image.height));
    // These point into rows, which therefore must not be resized from here on.
    for (int y = 0; y < image.height; ++y) row_pointers[y] = &rows[size_t(y) * image.width * channels];

    PngWriteState state{&out, &error, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_error_jump, png_warning_ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (!png || !info)
        error = "libpng: out of memory";
    else
        ok = png_write_guarded(png, info, state, image, alpha, row_pointers.data());
    // Runs after success and failure alike. If only the info struct could not be made, the write
    // struct is still freed here.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // An error midway leaves the start of a file in out, which is thrown away.
    if (!ok) out.clear();
    return ok;
}

// pngs and sizes are parallel lists: sizes[i] is the side of the square picture in pngs[i] and is
// not checked against it.
Bytes encode_ico(const std::vector<Bytes>& pngs, const std::vector<int>& sizes) {
    Bytes b;
    put16(b, 0);
    put16(b, ICO_TYPE_ICON);
    put16(b, uint32_t(pngs.size()));
    // Picture data begins after the header and all entries: with three pictures at 6 + 3 * 16 =
    // 54. The offset then moves on by the length of each PNG.
    uint32_t offset = ICO_HEADER_SIZE + ICO_ENTRY_SIZE * uint32_t(pngs.size());
    for (size_t i = 0; i < pngs.size(); ++i) {
        const uint8_t side = sizes[i] >= ICO_FULL_SIZE ? 0 : uint8_t(sizes[i]);
        b.push_back(side);
        b.push_back(side);
        b.push_back(0);  // no palette
        b.push_back(0);
        put16(b, ICO_PLANES);
        put16(b, ICO_BITS_PER_PIXEL);
        put32(b, uint32_t(pngs[i].size()));
        put32(b, offset);
        offset += uint32_t(pngs[i].size());
    }
    // Must follow the order of the entries, since their offsets were added up that way.
    for (const Bytes& png : pngs) b.insert(b.end(), png.begin(), png.end());
    return b;
}

namespace {

// base has to stay the first member: libjpeg knows only a pointer to it, and the error handler
// casts that pointer back to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    std::string* error;
};

// libjpeg's own handler would end the process. This one saves the formatted message and jumps back
// into jpeg_write_guarded, as error_exit must not return.
void jpeg_error_jump(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    *manager->error = message;
    std::longjmp(manager->jump, 1);
}
// Keeps libjpeg's messages off stderr, where its default handler prints them.
void jpeg_message_ignore(j_common_ptr) {}

}  // namespace

namespace {

// The library calls, behind the return point of the error handler; nothing here changes after setjmp.
bool jpeg_write_guarded(jpeg_compress_struct& cinfo, JpegErrorManager& manager, const Image& image, int quality,
                        const std::vector<uint8_t>& rgb, unsigned char** buffer, unsigned long* size) {
    // As with PNG, a library error returns here a second time with a nonzero value. The struct and
    // the buffer belong to the caller, which can still release them after the jump.
    if (setjmp(manager.jump) != 0) return false;
    jpeg_create_compress(&cinfo);
    // The buffer arrives null with size 0, so libjpeg allocates the memory and encode_jpeg has to
    // free it.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set beforehand, and overwrites the other settings, so the
    // transform and the quality must come after it.
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_ISLOW;  // the integer transform: the same bytes everywhere
    // TRUE keeps the quantization values within the range that baseline JPEG allows.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * image.width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and sets the final buffer and size, which are not complete before this
    // call.
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool encode_jpeg(const Image& image, int quality, Bytes& out, std::string& error) {
    out.clear();
    std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
    for (size_t i = 0, n = size_t(image.width) * image.height; i < n; ++i) {
        rgb[i * 3 + 0] = image.bgra[i * 4 + 2];
        rgb[i * 3 + 1] = image.bgra[i * 4 + 1];
        rgb[i * 3 + 2] = image.bgra[i * 4 + 0];
    }
    jpeg_compress_struct cinfo;
    // With the struct zeroed, jpeg_destroy_compress below can run even if creation failed before
    // anything was allocated.
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrorManager manager;
    // Fills the manager with the default handlers, so the two replacements have to come after it.
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = jpeg_error_jump;
    manager.base.output_message = jpeg_message_ignore;
    manager.error = &error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = jpeg_write_guarded(cinfo, manager, image, quality, rgb, &buffer, &size);
    // The copy is made before the free below, as out must own its bytes. On failure out stays
    // empty from the clear at the start.
    if (ok) out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return ok;
}

// Halves the picture until both sides are 1, with the original as the first level. Sizes round
// down and stop at 1 separately: 6 x 3 gives 3 x 1, then 1 x 1.
std::vector<Image> mip_chain(const Image& image) {
    std::vector<Image> levels{image};
    while (levels.back().width > 1 || levels.back().height > 1) {
        // This reference is good only until the push_back at the end of the loop, which may move
        // the levels in memory.
        const Image& src = levels.back();
        Image dst;
        dst.width = src.width > 1 ? src.width / 2 : 1;
        dst.height = src.height > 1 ? src.height / 2 : 1;
        dst.bgra.resize(size_t(dst.width) * dst.height * 4);
        for (int y = 0; y < dst.height; ++y) {
            for (int x = 0; x < dst.width; ++x) {
                const uint8_t* p[4];
                // Each target pixel reads a 2 x 2 square. A side already at 1 uses its single row
                // or column twice. With an odd side the last one is left out: 5 columns become 2,
                // read from 0-1 and 2-3.
                int sx0 = x * 2 < src.width ? x * 2 : src.width - 1, sx1 = sx0 + 1 < src.width ? sx0 + 1 : sx0;
                int sy0 = y * 2 < src.height ? y * 2 : src.height - 1, sy1 = sy0 + 1 < src.height ? sy0 + 1 : sy0;
                p[0] = &src.bgra[(size_t(sy0) * src.width + sx0) * 4];
                p[1] = &src.bgra[(size_t(sy0) * src.width + sx1) * 4];
                p[2] = &src.bgra[(size_t(sy1) * src.width + sx0) * 4];
                p[3] = &src.bgra[(size_t(sy1) * src.width + sx1) * 4];
                uint8_t* d = &dst.bgra[(size_t(y) * dst.width + x) * 4];
                uint32_t alpha = p[0][3] + p[1][3] + p[2][3] + p[3][3];
                for (int c = 0; c < 3; ++c) {
                    // Weighted by alpha so that transparent neighbours do not tint the edges.
                    uint32_t sum = 0, plain = 0;
                    for (int i = 0; i < 4; ++i) {
                        sum += uint32_t(p[i][c]) * p[i][3];
                        plain += p[i][c];
                    }
                    // One opaque pixel with value 200 among three clear ones gives (200 * 255 +
                    // 127) / 255 = 200, where a plain mean would darken it to 50 if the others are
                    // 0. If all four are clear the plain mean is used, which also avoids dividing
                    // by zero.
                    d[c] = alpha ? uint8_t((sum + alpha / 2) / alpha) : uint8_t((plain + 2) / 4);
                }
                // Alpha itself is a plain rounded mean: the same square gives (255 + 2) / 4 = 64.
                d[3] = uint8_t((alpha + 2) / 4);
            }
        }
        levels.push_back(std::move(dst));
    }
    return levels;
}

}  // namespace qv::assets
