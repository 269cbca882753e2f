// libpng and libjpeg called directly from memory, producing the same layouts as our readers (B, G, R, A and
// B, G, R, 0), so that the difference in time is our reader's own overhead. Only the benchmarks link this file.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "peers.h"

namespace qv::peers {
namespace {

// Read cursor over the encoded file in memory. It does not own the bytes, so the caller's buffer
// must outlive the decode. The two fields move together: next plus left stays at the end of the
// file.
struct PngSource {
    const uint8_t* next;
    size_t left;
};

// libpng asks for exactly count bytes and has no way to accept fewer. A request beyond the end
// goes to png_error, which jumps out and does not return, so left cannot wrap below zero.
void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->left) png_error(png, "read error");
    std::memcpy(out, source->next, count);
    source->next += count;
    source->left -= count;
}

// The manager must stay the first member: libjpeg hands back only a pointer to it, and jpeg_fail
// casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// turns a bad file into an empty result instead.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

}  // namespace

Pixels libpng_decode_bgra(const uint8_t* file, size_t size) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    Pixels pixels;
    std::vector<png_bytep> rows;
    PngSource source{file, size};
    // Failed creation and a later png_error share this exit. The destroy call accepts null
    // pointers, and pixels and rows, declared above the return point, are destroyed normally on
    // return.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, png_read_memory);
    png_read_info(png, info);
    const int colour_type = png_get_color_type(png, info);
    // These requests bring each colour type to 8-bit colour with four bytes per pixel. The filler
    // adds an opaque 0xFF only where no alpha channel exists, so real alpha and alpha made from
    // tRNS are kept.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // The row size is right only after this call, which applies the requested transformations to
    // info. A row of 3 RGB pixels then reports 12 bytes, not 9.
    png_read_update_info(png, info);
    pixels.width = static_cast<int>(png_get_image_width(png, info));
    pixels.height = static_cast<int>(png_get_image_height(png, info));
    pixels.pitch = png_get_rowbytes(png, info);
    pixels.bytes.reset(new uint8_t[pixels.pitch * pixels.height]);
    rows.resize(pixels.height);
    for (int y = 0; y < pixels.height; ++y) rows[y] = &pixels.bytes[pixels.pitch * y];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

Pixels libjpeg_decode_bgrx(const uint8_t* file, size_t size) {
    // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if creation itself
    // fails.
    jpeg_decompress_struct info{};
    JpegError error;
    // Fills in the default handlers, so the two replacements must come after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.output_message = jpeg_quiet;
    Pixels pixels;
    std::vector<uint8_t> row;  // before the return point: a library error jumps back over nothing to destroy
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Must be set between reading the header, which chooses a default, and starting decompression,
    // which fixes the conversion.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    pixels.width = static_cast<int>(info.output_width);
    pixels.height = static_cast<int>(info.output_height);
    pixels.pitch = static_cast<size_t>(pixels.width) * 4;
    pixels.bytes.reset(new uint8_t[pixels.pitch * pixels.height]);
    row.resize(static_cast<size_t>(pixels.width) * 3);
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        uint8_t* out = &pixels.bytes[pixels.pitch * info.output_scanline];
        jpeg_read_scanlines(&info, rows, 1);
        // Widens three bytes to four and swaps red with blue: pixel 1 is read from row[3] to
        // row[5] and written to out[4] to out[7].
        for (int x = 0; x < pixels.width; ++x) {
            out[x * 4] = row[x * 3 + 2];
            out[x * 4 + 1] = row[x * 3 + 1];
            out[x * 4 + 2] = row[x * 3];
            out[x * 4 + 3] = 0;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

}  // namespace qv::peers
