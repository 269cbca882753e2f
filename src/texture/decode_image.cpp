// decode_image: tries the seven readers in their fixed order on a file's bytes and keeps the first success;
// also the DecodedImage record's ownership and the allocation caps every reader's buffers go through.
#include "texture/decode_image.h"

#include "texture/diagnosis.h"

#include <cstdlib>
#include <cstring>

namespace qv::texture {

bool dimensions_ok(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= (int64_t)MAX_IMAGE_DIMENSION &&
           height <= (int64_t)MAX_IMAGE_DIMENSION;
}

size_t image_bytes(size_t pitch, size_t rows)
{
    if (pitch == 0 || rows == 0 || pitch > MAX_IMAGE_BYTES / rows) return 0;
    return pitch * rows;
}

BYTE* allocate_pixels(DecodedImage* image, size_t bytes)
{
    BYTE* pixels = bytes ? (BYTE*)std::calloc(bytes, 1) : nullptr;
    if (pixels) {
        image->pixels = pixels;
        image->owns_pixels = TRUE;
    }
    return pixels;
}

BYTE* allocate_pixels_unset(DecodedImage* image, size_t bytes)
{
    BYTE* pixels = bytes ? (BYTE*)std::malloc(bytes) : nullptr;
    if (pixels) {
        image->pixels = pixels;
        image->owns_pixels = TRUE;
    }
    return pixels;
}

PALETTEENTRY* allocate_palette(DecodedImage* image)
{
    auto* palette = (PALETTEENTRY*)std::malloc(PALETTE_SIZE * sizeof(PALETTEENTRY));
    if (palette) {
        std::memset(palette, 0xFF, PALETTE_SIZE * sizeof(PALETTEENTRY));
        image->palette = palette;
        image->owns_palette = TRUE;
    }
    return palette;
}

}  // namespace qv::texture

void DecodedImage::reset()
{
    if (owns_pixels) std::free(const_cast<BYTE*>(pixels));
    if (owns_palette) std::free(palette);
    // Chains are short (at most 32 levels, 6 faces), so recursion through the destructors is bounded.
    delete next_level;
    delete next_face;
    format = D3DFMT_UNKNOWN;
    pixels = nullptr;
    pitch = 0;
    left = top = right = bottom = 0;
    palette = nullptr;
    owns_pixels = FALSE;
    owns_palette = FALSE;
    next_level = nullptr;
    next_face = nullptr;
}

UINT DecodedImage::level_count() const
{
    UINT count = 1;
    for (const DecodedImage* level = next_level; level; level = level->next_level) ++count;
    return count;
}

UINT DecodedImage::face_count() const
{
    UINT count = 1;
    for (const DecodedImage* face = next_face; face; face = face->next_face) ++count;
    return count;
}

namespace {

using Reader = HRESULT (*)(DecodedImage*, const void*, UINT);

struct ReaderEntry {
    Reader read;
    const char* name;
};

// The detection order. Formats with a signature come before those without, and the costly or permissive
// tests come last:
constexpr ReaderEntry READERS[] = {
    {read_bmp_file, "bmp"},  // "BM" and a size field no larger than the file: cheap and specific
    {read_ppm, "ppm"},       // "P3" / "P6": two bytes, tested before the longer signatures
    {read_dds, "dds"},       // "DDS " and a 128-byte header
    {read_jpeg, "jpeg"},     // no test of its own: libjpeg rejects anything but a JPEG stream at its header
    {read_png, "png"},       // the eight-byte PNG signature
    {read_tga, "tga"},       // no signature, only a plausible header: after every format that has one
    {read_dib, "dib"},       // a bare bitmap header: the most permissive test, so the last resort
};

}  // namespace

HRESULT qv::texture::decode_image_diagnosed(DecodedImage* image, const void* data, UINT size, ImageInfo* info,
                                            const char** reader_name, DecodeDiagnosis* diagnosis)
{
    HRESULT result = TEXERR_UNRECOGNISED_IMAGE;
    const char* accepted = nullptr;
    if (diagnosis) *diagnosis = DecodeDiagnosis{};
    if (image && data && size > 0) {
        std::string reason;
        for (const ReaderEntry& reader : READERS) {
            image->reset();
            // Only the first reader that recognised the bytes is asked why it failed.
            listen_for_reason(diagnosis && reason.empty() ? &reason : nullptr);
            const HRESULT read = reader.read(image, data, size);
            listen_for_reason(nullptr);
            if (SUCCEEDED(read)) {
                accepted = reader.name;
                result = S_OK;
                break;
            }
            if (diagnosis && !reason.empty() && !diagnosis->reader) diagnosis->reader = reader.name;
        }
        if (diagnosis && FAILED(result)) diagnosis->reason = reason;
        if (diagnosis && SUCCEEDED(result)) diagnosis->reader = nullptr;
        // The readers' own codes are not passed on: only "nobody recognised it" leaves this function.
        if (FAILED(result)) image->reset();
    } else if (!image || !data) {
        result = D3DERR_INVALIDCALL;
    }
    if (SUCCEEDED(result) && info) {
        *info = ImageInfo{};
        info->width = (UINT)image->right;
        info->height = (UINT)image->bottom;
        info->depth = 1;
        info->mip_levels = image->level_count();
        info->format = image->format;
    }
    if (reader_name) *reader_name = accepted;
    return result;
}

HRESULT decode_image_with_reader(DecodedImage* image, const void* data, UINT size, ImageInfo* info,
                                 const char** reader_name)
{
    return qv::texture::decode_image_diagnosed(image, data, size, info, reader_name, nullptr);
}

HRESULT decode_image(DecodedImage* image, const void* data, UINT size, ImageInfo* info)
{
    return decode_image_with_reader(image, data, size, info, nullptr);
}
