// decode-*: decode_image on 1024 x 1024 files of each format against stb_image (DDS against a copy of its
// bytes), and the PNG and JPEG readers against libpng and libjpeg called directly with the same output layout.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "compare/pictures.h"
#include "peers/peers.h"
#include "tasks.h"
#include "texture/decode_image.h"

namespace qv::bench {
namespace {

constexpr int JPEG_QUALITY = 90;

// Decodes once and says whether our reader gave the picture's size in the expected format.
bool our_decode_checks(const std::vector<uint8_t>& file, int size, D3DFORMAT expected, const char* task) {
    DecodedImage image;
    const HRESULT result = decode_image(&image, file.data(), static_cast<UINT>(file.size()), nullptr);
    if (result < 0 || image.right != size || image.bottom != size || image.format != expected) {
        char why[128];
        std::snprintf(why, sizeof why, "decode_image gave 0x%08X, %ld x %ld, format %u",
                      static_cast<unsigned>(result), static_cast<long>(image.right), static_cast<long>(image.bottom),
                      static_cast<unsigned>(image.format));
        report_failure(task, why);
        return false;
    }
    return true;
}

void our_decode(const std::vector<uint8_t>& file) {
    DecodedImage image;
    decode_image(&image, file.data(), static_cast<UINT>(file.size()), nullptr);
}

}  // namespace

void run_decode_tasks(const Options& options, std::vector<ResultRow>& rows) {
    if (!options.wanted_group("decode-")) return;
    const int size = options.size;
    const RgbaPicture photo = make_photo_picture(size, size, true);
    const RgbaPicture with_alpha = make_photo_picture(size, size, false);
    const std::vector<uint8_t> png = encode_png_rgba(with_alpha);
    const std::vector<uint8_t> jpeg = encode_jpeg_rgb(photo, JPEG_QUALITY);
    const std::vector<uint8_t> bmp = encode_bmp_24_bottom_up(photo);
    const std::vector<uint8_t> tga = encode_tga_32_bottom_up(with_alpha);
    const std::vector<uint8_t> ppm = encode_ppm_p6(photo);
    const std::vector<uint8_t> dds = encode_dds_dxt5(with_alpha);

    // stb is asked for as many channels per pixel as our reader writes bytes per pixel.
    const struct {
        const char* task;
        const std::vector<uint8_t>& file;
        D3DFORMAT format;
        int stb_channels;
    } against_stb[] = {
        {"decode-png", png, D3DFMT_A8R8G8B8, 4}, {"decode-jpeg", jpeg, D3DFMT_X8R8G8B8, 4},
        {"decode-bmp", bmp, D3DFMT_R8G8B8, 3},   {"decode-tga", tga, D3DFMT_A8R8G8B8, 4},
        {"decode-ppm", ppm, D3DFMT_X8R8G8B8, 4},
    };
    for (const auto& c : against_stb) {
        if (!options.wanted(c.task)) continue;
        if (!our_decode_checks(c.file, size, c.format, c.task)) continue;
        if (!peers::stb_decode_and_free(c.file.data(), c.file.size(), c.stb_channels)) {
            report_failure(c.task, "stb_image cannot read the file");
            continue;
        }
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(c.file); },
            [&] { peers::stb_decode_and_free(c.file.data(), c.file.size(), c.stb_channels); });
        rows.push_back(time_row(c.task, times, "stb_image"));
    }

    if (options.wanted("decode-dds") && our_decode_checks(dds, size, D3DFMT_DXT5, "decode-dds")) {
        std::unique_ptr<uint8_t[]> copy;
        const size_t bytes = dds.size() - DDS_HEADER_BYTES;
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(dds); },
            [&] {
                copy.reset(new uint8_t[bytes]);
                std::memcpy(copy.get(), dds.data() + DDS_HEADER_BYTES, bytes);
            });
        rows.push_back(time_row("decode-dds", times, "memcpy"));
    }

    if (options.wanted("decode-png-libpng") && our_decode_checks(png, size, D3DFMT_A8R8G8B8, "decode-png-libpng")) {
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(png); }, [&] { peers::libpng_decode_bgra(png.data(), png.size()); });
        rows.push_back(time_row("decode-png-libpng", times, "libpng"));
    }
    if (options.wanted("decode-jpeg-libjpeg") &&
        our_decode_checks(jpeg, size, D3DFMT_X8R8G8B8, "decode-jpeg-libjpeg")) {
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(jpeg); }, [&] { peers::libjpeg_decode_bgrx(jpeg.data(), jpeg.size()); });
        rows.push_back(time_row("decode-jpeg-libjpeg", times, "libjpeg"));
    }
}

}  // namespace qv::bench
