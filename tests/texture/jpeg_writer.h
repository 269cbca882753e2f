// Pictures written by libjpeg's own encoder, for tests that need JPEG files from outside the reader: the
// library's defaults unless a quality or progression is asked for.
#pragma once

#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "texture/decode_fixtures.h"

namespace qv::test {

// A picture of `components` (1 grey, 3 RGB) with rows made by `fill_row(y, row)`, at `quality` (0: the
// library's default), progressive with the library's own scan script (10 scans for colour) when asked.
template <typename FillRow>
Bytes compress_jpeg(int width, int height, int components, int quality, bool progressive, FillRow fill_row)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (quality > 0) jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row((size_t)width * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill_row(cinfo.next_scanline, row);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace qv::test
