// read_jpeg: JPEG files through libjpeg (release 6 interface) from memory, into D3DFMT_L8 (grey) or
// D3DFMT_X8R8G8B8 rows (X byte 0). Library errors return to a saved point and the read fails with E_FAIL.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "texture/decode_image.h"

using namespace qv::texture;

namespace {

constexpr int GREY_COMPONENTS = 1;
constexpr int COLOUR_COMPONENTS = 3;
constexpr size_t X8R8G8B8_BYTES = 4;

// The library's error manager, extended with the point error_exit returns to.
struct JpegErrorManager {
    jpeg_error_mgr manager;  // first member: the library's pointer converts back to this record
    std::jmp_buf return_point;
};

// The memory source: the library's source manager followed by the whole file's bytes.
struct JpegMemorySource {
    jpeg_source_mgr manager;  // first member, as above
    const JOCTET* data;
    size_t size;
    bool handed_over;  // the bytes have been given to the library once
};

// Formats the message and drops it: the library has no business writing to the terminal.
void drop_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
}

[[noreturn]] void return_to_saved_point(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->return_point, 1);
}

void source_nothing(j_decompress_ptr) {}

// The source starts empty, so the first request brings in all the data. A further request means the stream
// was cut short: handing the bytes over again from the start could make the library loop for ever over a
// header segment cut in the middle, so it is an error (the read then fails).
boolean source_fill(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (source->handed_over) {
        cinfo->err->msg_code = JERR_INPUT_EOF;
        (*cinfo->err->error_exit)((j_common_ptr)cinfo);
    }
    source->handed_over = true;
    source->manager.next_input_byte = source->data;
    source->manager.bytes_in_buffer = source->size;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* source = cinfo->src;
    if (count <= 0) return;
    if ((size_t)count >= source->bytes_in_buffer) {
        source->next_input_byte += source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
    } else {
        source->next_input_byte += count;
        source->bytes_in_buffer -= (size_t)count;
    }
}

// Runs between the saved point and the library's errors: it holds no object with a destructor, because an
// error leaves it through longjmp. The pixel buffer belongs to the record, which the caller resets on failure.
HRESULT decode_stream(j_decompress_ptr cinfo, DecodedImage* image, const BYTE* data, UINT size)
{
    auto* source = static_cast<JpegMemorySource*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(JpegMemorySource)));
    source->manager.init_source = source_nothing;
    source->manager.fill_input_buffer = source_fill;
    source->manager.skip_input_data = source_skip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = source_nothing;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    source->data = data;
    source->size = size;
    source->handed_over = false;
    cinfo->src = &source->manager;

    jpeg_read_header(cinfo, TRUE);
    // The header may promise any size, and starting the decompressor allocates for it (whole-image
    // coefficient arrays for progressive files): refuse a picture no reader would decode before that, and
    // hold the library's large buffers to the same budget as the picture itself.
    jpeg_calc_output_dimensions(cinfo);
    const int components = cinfo->output_components;
    const size_t width = cinfo->output_width;
    const size_t height = cinfo->output_height;
    if (components != GREY_COMPONENTS && components != COLOUR_COMPONENTS) return E_FAIL;
    if (!dimensions_ok((int64_t)width, (int64_t)height)) return E_FAIL;
    const bool grey = components == GREY_COMPONENTS;
    const size_t pitch = grey ? width : X8R8G8B8_BYTES * width;
    const size_t bytes = image_bytes(pitch, height);
    if (bytes == 0) return E_FAIL;
    cinfo->mem->max_memory_to_use = (long)MAX_IMAGE_BYTES;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != components || cinfo->output_width != width || cinfo->output_height != height) {
        return E_FAIL;
    }
    // Every row is written before the read succeeds.
    BYTE* out = allocate_pixels_unset(image, bytes);
    if (!out) return E_OUTOFMEMORY;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                 (JDIMENSION)(width * (size_t)components), 1);
    if (!row) return E_OUTOFMEMORY;

    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        // Our source never suspends, so every call yields a row; the check only guards against a loop.
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return E_FAIL;
        BYTE* dst = out + (size_t)y * pitch;
        const JSAMPLE* src = row[0];
        if (grey) {
            std::memcpy(dst, src, width);
        } else {
            // R, G, B from the library become the bytes B, G, R, 0: one little-endian word a pixel.
            for (size_t x = 0; x < width; ++x, src += COLOUR_COMPONENTS, dst += X8R8G8B8_BYTES) {
                const uint32_t word = ((uint32_t)src[0] << 16) | ((uint32_t)src[1] << 8) | src[2];
                std::memcpy(dst, &word, sizeof word);
            }
        }
    }
    jpeg_finish_decompress(cinfo);

    image->format = grey ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    image->pitch = (INT)pitch;
    set_picture_size(image, (LONG)width, (LONG)height);
    return S_OK;
}

}  // namespace

HRESULT read_jpeg(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (!image || !data || size == 0) return E_FAIL;
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = return_to_saved_point;
    errors.manager.output_message = drop_message;

    volatile HRESULT result = E_FAIL;
    if (setjmp(errors.return_point) == 0) {
        jpeg_create_decompress(&cinfo);
        result = decode_stream(&cinfo, image, data, size);
    }
    // On every path, also after an error inside the library.
    jpeg_destroy_decompress(&cinfo);
    return result;
}
