// read_png: PNG files through libpng from memory, into D3DFMT_L8, A8L8, P8 (with an owned palette),
// X8R8G8B8 or A8R8G8B8 rows. Library errors return to a saved point and the read fails with E_FAIL.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "texture/decode_image.h"
#include "texture/diagnosis.h"

using namespace qv::texture;

namespace {

constexpr size_t PARTIAL_SIGNATURE_SIZE = 4;

constexpr size_t SIGNATURE_SIZE = 8;
constexpr double SCREEN_GAMMA = 2.2;
constexpr double GAMMA_EPSILON = 0.000001;
constexpr BYTE FILLER_BYTE = 0xFF;
// Largest ancillary chunk the library may hold in memory (text, profiles): far above any real texture file.
constexpr png_alloc_size_t PNG_CHUNK_MEMORY_LIMIT = 8u << 20;
// Largest single allocation the library may make beyond the bytes still unread: its row buffers for the
// widest picture accepted (16384 pixels of up to 8 bytes, twice) and zlib's state fit well within it.
constexpr png_alloc_size_t PNG_WORK_ALLOCATION_LIMIT = 1u << 20;
// Chunk names, four letters each with no separator, as the library takes them.
const png_byte IGNORED_CHUNKS[] = "tEXtzTXtiTXtiCCPsPLTeXIfpCALsCALtIMEhISTbKGDpHYsoFFssBITcHRM";
constexpr int IGNORED_CHUNK_COUNT = (sizeof(IGNORED_CHUNKS) - 1) / 4;

// Everything the library's callbacks and the clean-up share. Lives in read_png's frame, outside the part
// that an error leaves through longjmp, so the row-pointer array is freed on every path.
struct PngState {
    std::jmp_buf return_point;
    const BYTE* next = nullptr;  // next unread byte
    size_t left = 0;             // bytes left
    png_bytep* rows = nullptr;   // row pointers into the record's pixel buffer
    char message[PNG_MESSAGE_SIZE] = {};  // the library's last error, for diagnostics
};

[[noreturn]] void return_to_saved_point(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "");
    std::longjmp(state->return_point, 1);
}

void drop_warning(png_structp, png_const_charp) {}

// The library's allocator. A chunk length in a hostile file can ask for up to 2 GB before a byte of the chunk
// is read; no real allocation needs more than a row of work memory or the bytes the file still holds, so a
// larger request is refused (the library then fails the read) instead of taking memory the file cannot fill.
png_voidp limited_malloc(png_structp png, png_alloc_size_t size)
{
    const auto* state = static_cast<const PngState*>(png_get_mem_ptr(png));
    if (size > PNG_WORK_ALLOCATION_LIMIT && size > state->left) return nullptr;
    return std::malloc(size);
}

void library_free(png_structp, png_voidp block) { std::free(block); }

void read_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (count > state->left) png_error(png, "read error");
    std::memcpy(out, state->next, count);
    state->next += count;
    state->left -= count;
}

// Channels png_get_channels must report once the transformations are set up.
png_byte expected_channels(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_A8L8: return 2;
    default: return 1;
    }
}

// Between the saved point and the library's errors: no object with a destructor lives here, because an error
// leaves through longjmp. The pixel buffer and palette belong to the record, which is reset on failure.
HRESULT decode_stream(png_structp png, png_infop info, PngState* state, DecodedImage* image)
{
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    if (!dimensions_ok(width, height)) {
        note_reader_failure("PNG: %u x %u is larger than the %zu x %zu a texture file may be", (unsigned)width,
                            (unsigned)height, MAX_IMAGE_DIMENSION, MAX_IMAGE_DIMENSION);
        return E_FAIL;
    }

    D3DFORMAT format = D3DFMT_UNKNOWN;
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: format = D3DFMT_L8; break;
    case PNG_COLOR_TYPE_RGB: format = D3DFMT_R8G8B8; break;
    case PNG_COLOR_TYPE_PALETTE: format = D3DFMT_P8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: format = D3DFMT_A8L8; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: format = D3DFMT_A8R8G8B8; break;
    default: return E_FAIL;
    }

    // The file's own palette colours, before any correction the library applies to its copy of them.
    png_color file_palette[PALETTE_SIZE];
    int file_palette_size = 0;
    if (format == D3DFMT_P8) {
        png_colorp plte = nullptr;
        if (png_get_PLTE(png, info, &plte, &file_palette_size) == 0 || !plte) file_palette_size = 0;
        if (file_palette_size > (int)PALETTE_SIZE) file_palette_size = (int)PALETTE_SIZE;
        if (file_palette_size > 0) std::memcpy(file_palette, plte, sizeof(png_color) * (size_t)file_palette_size);
    }

    if (bit_depth == 16) png_set_strip_16(png);
    if (bit_depth < 8) png_set_packing(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    double file_gamma = 0.0;
    double screen_gamma = 0.0;
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) {
        png_set_sRGB(png, info, intent);
    } else if (png_get_gAMA(png, info, &file_gamma)) {
        screen_gamma = SCREEN_GAMMA;
        png_set_gamma(png, screen_gamma, file_gamma);
    }
    if (format != D3DFMT_P8 && png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        if (format == D3DFMT_R8G8B8) format = D3DFMT_A8R8G8B8;
        if (format == D3DFMT_L8) format = D3DFMT_A8L8;
    }
    if (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8) png_set_bgr(png);
    if (format == D3DFMT_R8G8B8) {
        png_set_filler(png, FILLER_BYTE, PNG_FILLER_AFTER);
        format = D3DFMT_X8R8G8B8;
    }

    png_read_update_info(png, info);
    if (png_get_channels(png, info) != expected_channels(format)) return E_FAIL;

    const size_t pitch = png_get_rowbytes(png, info);
    const size_t bytes = image_bytes(pitch, height);
    if (bytes == 0) {
        note_reader_failure("PNG: a %u x %u picture needs more than %zu MiB", (unsigned)width, (unsigned)height,
                            MAX_IMAGE_BYTES >> 20);
        return E_FAIL;
    }
    BYTE* out = allocate_pixels(image, bytes);
    state->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!out || !state->rows) return E_OUTOFMEMORY;
    for (size_t y = 0; y < height; ++y) state->rows[y] = out + y * pitch;
    png_read_image(png, state->rows);

    if (format == D3DFMT_P8) {
        png_bytep trans = nullptr;
        int trans_count = 0;
        png_color_16p trans_colour = nullptr;
        if (png_get_tRNS(png, info, &trans, &trans_count, &trans_colour) == 0 || !trans) trans_count = 0;
        BYTE gamma_table[PALETTE_SIZE];
        const bool correct = file_gamma > GAMMA_EPSILON && screen_gamma > GAMMA_EPSILON;
        for (UINT i = 0; i < PALETTE_SIZE; ++i) {
            gamma_table[i] = correct ? (BYTE)(255.0 * std::pow(i / 255.0, 1.0 / (file_gamma * screen_gamma)) + 0.5)
                                     : (BYTE)i;
        }
        PALETTEENTRY* palette = allocate_palette(image);
        if (!palette) return E_OUTOFMEMORY;
        for (int i = 0; i < file_palette_size; ++i) {
            palette[i].peRed = gamma_table[file_palette[i].red];
            palette[i].peGreen = gamma_table[file_palette[i].green];
            palette[i].peBlue = gamma_table[file_palette[i].blue];
            palette[i].peFlags = i < trans_count ? trans[i] : OPAQUE_ALPHA;
        }
    }

    image->format = format;
    image->pitch = (INT)pitch;
    set_picture_size(image, (LONG)width, (LONG)height);
    return S_OK;
}

}  // namespace

HRESULT read_png_diagnosed(DecodedImage* image, const void* file_bytes, UINT size, char* message, size_t message_size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    if (message && message_size) message[0] = 0;
    if (!image || !data || size == 0) return E_FAIL;
    const size_t checked = size < SIGNATURE_SIZE ? size : SIGNATURE_SIZE;
    if (png_sig_cmp(data, 0, checked) != 0) return E_FAIL;

    PngState state;
    state.next = data;
    state.left = size;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, return_to_saved_point, drop_warning,
                                               &state, limited_malloc, library_free);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile HRESULT result = E_OUTOFMEMORY;
    if (png && info) {
        result = E_FAIL;
        png_set_read_fn(png, &state, read_memory);
        // A hostile header or ancillary chunk may ask the library for any amount of memory: hold it to the
        // picture sizes the other readers accept, and to what a file of this size can really carry.
        png_set_user_limits(png, qv::texture::MAX_IMAGE_DIMENSION, qv::texture::MAX_IMAGE_DIMENSION);
        png_set_chunk_malloc_max(png, PNG_CHUNK_MEMORY_LIMIT);
        // Text, profile and other ancillary chunks say nothing the texture needs; skipped unread, a
        // hostile length in one of them costs no memory.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IGNORED_CHUNKS, IGNORED_CHUNK_COUNT);
        if (setjmp(state.return_point) == 0) result = decode_stream(png, info, &state, image);
    }
    // On every path, also after an error inside the library; png_read_end is not needed.
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(state.rows);
    if (message && message_size) std::snprintf(message, message_size, "%s", state.message);
    // Fewer bytes than PARTIAL_SIGNATURE_SIZE could be anything: not worth a reason naming PNG.
    if (FAILED(result) && diagnosing() && size >= PARTIAL_SIGNATURE_SIZE) {
        // The memory reader's own error is the one a file cut short ends with.
        if (std::strcmp(state.message, "read error") == 0) {
            note_reader_failure("PNG: the data ends early (truncated)");
        } else if (state.message[0]) {
            note_reader_failure("PNG: %s", state.message);
        } else if (result == E_OUTOFMEMORY) {
            note_reader_failure("PNG: the picture needs more memory than there is");
        } else {
            note_reader_failure("PNG: the file could not be decoded");
        }
    }
    return result;
}

HRESULT read_png(DecodedImage* image, const void* file_bytes, UINT size)
{
    const BYTE* data = static_cast<const BYTE*>(file_bytes);
    return read_png_diagnosed(image, data, size, nullptr, 0);
}
