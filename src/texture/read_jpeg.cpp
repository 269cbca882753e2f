// read_jpeg: JPEG files through libjpeg (release 6 interface) from memory, into D3DFMT_L8 (grey) or
// D3DFMT_X8R8G8B8 rows (X byte 0). Library errors return to a saved point and the read fails with E_FAIL.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "texture/decode_image.h"
#include "texture/diagnosis.h"
#include "texture/pixel_rows.h"

using namespace qv::texture;

namespace {

constexpr int GREY_COMPONENTS = 1;
constexpr int COLOUR_COMPONENTS = 3;
constexpr size_t X8R8G8B8_BYTES = 4;
// A progressive file's scans each pass over the whole picture, and nothing in the format bounds their number: a
// few kilobytes can declare thousands of near-empty scans over a large picture and hold a load for half a
// minute. Real files have about ten (libjpeg's own progressions have 6 for grey and 10 for colour, other
// encoders a dozen or so); past these the file is refused.
constexpr int MAX_SCANS = 100;
// The same bomb with fewer scans over a larger picture: the blocks all scans cover together. The largest
// picture taken in colour (8192 x 8192, 4:4:4) in libjpeg's ten-scan progression visits 14 million.
constexpr long long MAX_SCAN_BLOCKS = 32LL * 1024 * 1024;
constexpr BYTE SOI_FIRST = 0xFF;
constexpr BYTE SOI_SECOND = 0xD8;
constexpr int CMYK_COMPONENTS = 4;
// Grey rows asked of the library per call, straight into the picture.
constexpr int ROWS_PER_READ = 16;
// Colour rows the library writes per call into its own rows (more when it recommends more).
constexpr int MIN_STAGING_ROWS = 2;
// The end-of-image marker handed to the library when the data runs out.
const JOCTET FAKE_EOI[] = {0xFF, JPEG_EOI};

// The library's error manager, extended with the point error_exit returns to.
struct JpegErrorManager {
    jpeg_error_mgr manager;  // first member: the library's pointer converts back to this record
    std::jmp_buf return_point;
    char message[JMSG_LENGTH_MAX];  // the library's text for the error that ended the read
    char refusal[JMSG_LENGTH_MAX];  // our own reason, when a limit of ours ended it (else empty)
};

// The memory source: the library's source manager followed by the whole file's bytes.
struct JpegMemorySource {
    jpeg_source_mgr manager;  // first member, as above
    const JOCTET* data;
    size_t size;
    bool handed_over;  // the bytes have been given to the library once
    bool ran_dry;      // the library asked for more: an end-of-image marker was made up
};

// The progress monitor, extended with what it has counted so far: the library calls it between every row of
// blocks it reads, so a scan is refused before its work is done.
struct JpegScanLimit {
    jpeg_progress_mgr manager;  // first member, as above
    int last_scan;              // the scan whose blocks have been counted
    long long blocks;           // blocks of all scans so far
};

// Formats the message and drops it: the library has no business writing to the terminal.
void drop_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
}

// Keeps the library's text of the error for a diagnosis, shows nothing, and returns to the saved point.
[[noreturn]] void return_to_saved_point(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->return_point, 1);
}

void source_nothing(j_decompress_ptr) {}

// The source starts empty, so the first request brings in all the data. A further request means the stream
// ends early. Handing the bytes over again from the start could loop for ever over a header segment cut in the
// middle; an end-of-image marker instead ends every loop (a cut header then fails as having no image) and lets
// the library's own recovery finish a picture cut in its data: a camera file missing only its last marker
// decodes whole, one cut in a scan decodes with the rest grey.
boolean source_fill(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    if (source->handed_over) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->ran_dry = true;
        source->manager.next_input_byte = FAKE_EOI;
        source->manager.bytes_in_buffer = sizeof FAKE_EOI;
        return TRUE;
    }
    source->handed_over = true;
    source->manager.next_input_byte = source->data;
    source->manager.bytes_in_buffer = source->size;
    return TRUE;
}

// Fails the read (through error_exit) at a scan past MAX_SCANS, or one that would take the blocks of all
// scans past MAX_SCAN_BLOCKS.
void limit_scans(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* limit = reinterpret_cast<JpegScanLimit*>(cinfo->progress);
    if (cinfo->input_scan_number == limit->last_scan || cinfo->global_state == 0) return;
    limit->last_scan = cinfo->input_scan_number;
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = cinfo->cur_comp_info[i];
        if (component) limit->blocks += (long long)component->width_in_blocks * component->height_in_blocks;
    }
    if (cinfo->input_scan_number > MAX_SCANS || limit->blocks > MAX_SCAN_BLOCKS) {
        char* refusal = reinterpret_cast<JpegErrorManager*>(cinfo->err)->refusal;
        if (cinfo->input_scan_number > MAX_SCANS) {
            std::snprintf(refusal, JMSG_LENGTH_MAX, "more than %d scans (real files have about ten)", MAX_SCANS);
        } else {
            std::snprintf(refusal, JMSG_LENGTH_MAX,
                          "%d scans over %u x %u pass over more blocks than any real file's (about ten scans)",
                          cinfo->input_scan_number, cinfo->image_width, cinfo->image_height);
        }
        ERREXIT(cinfo, JERR_NOT_COMPILED);
    }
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
    source->ran_dry = false;
    cinfo->src = &source->manager;
    auto* limit = static_cast<JpegScanLimit*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(JpegScanLimit)));
    std::memset(limit, 0, sizeof *limit);
    limit->manager.progress_monitor = limit_scans;
    cinfo->progress = &limit->manager;

    jpeg_read_header(cinfo, TRUE);
    // The header may promise any size, and starting the decompressor allocates for it (whole-image
    // coefficient arrays for progressive files): refuse a picture no reader would decode before that, and
    // hold the library's large buffers to the same budget as the picture itself.
    jpeg_calc_output_dimensions(cinfo);
    const int components = cinfo->output_components;
    const size_t width = cinfo->output_width;
    const size_t height = cinfo->output_height;
    if (components == CMYK_COMPONENTS) {
        note_reader_failure("JPEG: CMYK JPEG files are not supported: save as RGB");
        return E_FAIL;
    }
    if (components != GREY_COMPONENTS && components != COLOUR_COMPONENTS) {
        note_reader_failure("JPEG: %d colour components are not supported: save as RGB or grey", components);
        return E_FAIL;
    }
    if (!dimensions_ok((int64_t)width, (int64_t)height)) {
        note_reader_failure("JPEG: %zu x %zu is larger than the %zu x %zu a texture file may be", width, height,
                            MAX_IMAGE_DIMENSION, MAX_IMAGE_DIMENSION);
        return E_FAIL;
    }
    const bool grey = components == GREY_COMPONENTS;
    const size_t pitch = grey ? width : X8R8G8B8_BYTES * width;
    const size_t bytes = image_bytes(pitch, height);
    if (bytes == 0) {
        note_reader_failure("JPEG: a %zu x %zu %s picture needs more than %zu MiB", width, height,
                            grey ? "grey" : "colour", MAX_IMAGE_BYTES >> 20);
        return E_FAIL;
    }
    cinfo->mem->max_memory_to_use = (long)MAX_IMAGE_BYTES;
#if defined(JCS_EXTENSIONS)
    // The library's own colour conversion writes B, G, R, X words: the same samples as its R, G, B output, so
    // the copy out only clears the X bytes instead of repacking every pixel.
    if (!grey) cinfo->out_color_space = JCS_EXT_BGRX;
    const int library_components = grey ? GREY_COMPONENTS : (int)X8R8G8B8_BYTES;
#else
    const int library_components = components;
#endif
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != library_components || cinfo->output_width != width ||
        cinfo->output_height != height) {
        return E_FAIL;
    }
    // Every row is written before the read succeeds.
    BYTE* out = allocate_pixels_unset(image, bytes);
    if (!out) return E_OUTOFMEMORY;
    // Grey rows go straight into the picture. Colour rows go through a few rows of the library's own that stay
    // in the cache: it writes them there faster than into a large picture (for the game's sky a third of the
    // time, in a process whose heap hands out reused memory, as a long-running one's does), and the copy into
    // the picture clears the X bytes on the way.
    const bool direct = grey;
    const JDIMENSION staging_rows =
        direct ? 0 : (JDIMENSION)std::max(cinfo->rec_outbuf_height, MIN_STAGING_ROWS);
    JSAMPARRAY staging = nullptr;
    if (!direct) {
        staging = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                              (JDIMENSION)(width * (size_t)library_components), staging_rows);
        if (!staging) return E_OUTOFMEMORY;
    }

    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        BYTE* dst = out + (size_t)y * pitch;
        if (direct) {
            JSAMPROW rows[ROWS_PER_READ];
            const JDIMENSION wanted = std::min<JDIMENSION>(ROWS_PER_READ, cinfo->output_height - y);
            for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = dst + (size_t)i * pitch;
            // Our source never suspends, so every call yields rows; the check only guards against a loop.
            if (jpeg_read_scanlines(cinfo, rows, wanted) == 0) return E_FAIL;
            continue;
        }
        const JDIMENSION wanted = std::min<JDIMENSION>(staging_rows, cinfo->output_height - y);
        const JDIMENSION got = jpeg_read_scanlines(cinfo, staging, wanted);
        if (got == 0) return E_FAIL;
        for (JDIMENSION i = 0; i < got; ++i) {
            if (library_components == COLOUR_COMPONENTS)
                rgb_to_bgrx(staging[i], dst + (size_t)i * pitch, width, 0);
            else
                // The library's X byte is 255; the picture's is 0.
                copy_clearing_top_bytes(staging[i], dst + (size_t)i * pitch, width);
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

    errors.message[0] = 0;
    errors.refusal[0] = 0;

    volatile HRESULT result = E_FAIL;
    volatile bool ran_dry = false;
    if (setjmp(errors.return_point) == 0) {
        jpeg_create_decompress(&cinfo);
        result = decode_stream(&cinfo, image, data, size);
    }
    if (cinfo.src) ran_dry = reinterpret_cast<JpegMemorySource*>(cinfo.src)->ran_dry;
    // On every path, also after an error inside the library.
    jpeg_destroy_decompress(&cinfo);
    // Only bytes that start as a JPEG stream does are worth a reason naming JPEG.
    if (FAILED(result) && diagnosing() && size >= 2 && data[0] == SOI_FIRST && data[1] == SOI_SECOND) {
        if (errors.refusal[0]) {
            note_reader_failure("JPEG: %s", errors.refusal);
        } else if (ran_dry) {
            note_reader_failure("JPEG: the data ends early (truncated)");
        } else if (errors.message[0]) {
            note_reader_failure("JPEG: %s", errors.message);
        } else {
            note_reader_failure("JPEG: the file could not be decoded");
        }
    }
    return result;
}
