// decode-*: decode_image on 1024 x 1024 files of each format against stb_image (DDS alone), and the PNG and JPEG
// readers against libpng and libjpeg called directly with the same output layout. With the game's texture files
// (--assets) the JPEG rows decode the game's own JPEG file instead, checked against libjpeg's bytes.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "compare/our_device.h"
#include "compare/pictures.h"
#include "peers/peers.h"
#include "tasks.h"
#include "texture/decode_image.h"

namespace qv::bench {
namespace {

constexpr int JPEG_QUALITY = 90;

constexpr double MIN_JPEG_PSNR = 25.0;  // dB: quality 90 keeps the test picture at 29 (64 x 64) to 40 and more

// Our decoded rows as R, G, B, A bytes (alpha 255 for formats without it); empty for other formats.
std::vector<uint8_t> decoded_rgba(const DecodedImage& image) {
    const int width = image.right, height = image.bottom;
    const int bytes = image.format == D3DFMT_R8G8B8 ? 3 : 4;
    if (image.format != D3DFMT_A8R8G8B8 && image.format != D3DFMT_X8R8G8B8 && image.format != D3DFMT_R8G8B8)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch;
        for (int x = 0; x < width; ++x) {
            uint8_t* q = &out[(static_cast<size_t>(y) * width + x) * 4];
            q[0] = row[x * bytes + 2], q[1] = row[x * bytes + 1], q[2] = row[x * bytes];
            q[3] = image.format == D3DFMT_A8R8G8B8 ? row[x * bytes + 3] : 255;
        }
    }
    return out;
}

// Decodes once and says whether our reader gave the source picture back: its size, the expected format, and
// its pixels (exactly, or for a lossy file within `min_psnr`). A reader that is fast because it is wrong fails.
bool our_decode_checks(const std::vector<uint8_t>& file, const RgbaPicture& source, D3DFORMAT expected,
                       double min_psnr, const char* task) {
    DecodedImage image;
    const HRESULT result = decode_image(&image, file.data(), static_cast<UINT>(file.size()), nullptr);
    if (result < 0 || image.right != source.width || image.bottom != source.height || image.format != expected) {
        char why[128];
        std::snprintf(why, sizeof why, "decode_image gave 0x%08X, %ld x %ld, format %u",
                      static_cast<unsigned>(result), static_cast<long>(image.right), static_cast<long>(image.bottom),
                      static_cast<unsigned>(image.format));
        report_failure(task, why);
        return false;
    }
    if (expected == D3DFMT_DXT5) {
        if (std::memcmp(image.pixels, file.data() + DDS_HEADER_BYTES, file.size() - DDS_HEADER_BYTES) != 0) {
            report_failure(task, "decode_image did not give the file's blocks");
            return false;
        }
        return true;
    }
    const std::vector<uint8_t> ours = decoded_rgba(image);
    const bool alpha_kept = expected != D3DFMT_A8R8G8B8 || [&] {
        for (size_t i = 3; i < ours.size(); i += 4)
            if (ours[i] != source.rgba[i]) return false;
        return true;
    }();
    const double psnr = ours.size() == source.rgba.size() ? psnr_rgb(ours, source.rgba) : 0;
    if (!alpha_kept || psnr < min_psnr) {
        report_failure(task, "decode_image did not give the picture back (" + std::to_string(psnr) + " dB" +
                                 (alpha_kept ? ")" : ", alpha changed)"));
        return false;
    }
    return true;
}

// The first of the game's texture files that is a JPEG stream (its first two bytes the start-of-image
// marker), or nothing.
std::vector<uint8_t> game_jpeg_file(const std::string& folder) {
    constexpr int TEXTURE_FILES = 15;
    for (int n = -1; n + 1 < TEXTURE_FILES; ++n) {
        char name[16];
        if (n < 0) std::snprintf(name, sizeof name, "/t.qmd");
        else std::snprintf(name, sizeof name, "/%02x.qmd", n);
        std::ifstream in(folder + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return bytes;
    }
    return {};
}

// libjpeg's own decode of the file as a picture (R, G, B, 255): our reader drives the same library with its
// default output, so it must give these bytes exactly.
RgbaPicture libjpeg_picture(const std::vector<uint8_t>& file) {
    RgbaPicture picture;
    const peers::Pixels pixels = peers::libjpeg_decode_bgrx(file.data(), file.size());
    if (!pixels) return picture;
    picture.width = pixels.width;
    picture.height = pixels.height;
    picture.rgba.resize(static_cast<size_t>(pixels.width) * pixels.height * 4);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const uint8_t* p = &pixels.bytes[pixels.pitch * y + static_cast<size_t>(x) * 4];
            uint8_t* q = &picture.rgba[(static_cast<size_t>(y) * pixels.width + x) * 4];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        }
    }
    return picture;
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
    std::vector<uint8_t> jpeg = encode_jpeg_rgb(photo, JPEG_QUALITY);
    RgbaPicture jpeg_source = photo;
    double jpeg_min_psnr = MIN_JPEG_PSNR;
    if (!options.assets.empty() && (options.wanted("decode-jpeg") || options.wanted("decode-jpeg-libjpeg"))) {
        std::vector<uint8_t> game = game_jpeg_file(options.assets);
        if (game.empty()) {
            report_failure("decode-jpeg", "no JPEG file among the game's texture files in " + options.assets);
            return;
        }
        jpeg = std::move(game);
        jpeg_source = libjpeg_picture(jpeg);
        jpeg_min_psnr = INFINITY;
    }
    const std::vector<uint8_t> bmp = encode_bmp_24_bottom_up(photo);
    const std::vector<uint8_t> tga = encode_tga_32_bottom_up(with_alpha);
    const std::vector<uint8_t> ppm = encode_ppm_p6(photo);
    const std::vector<uint8_t> dds = encode_dds_dxt5(with_alpha);

    // stb is asked for as many channels per pixel as our reader writes bytes per pixel.
    const struct {
        const char* task;
        const std::vector<uint8_t>& file;
        const RgbaPicture& source;
        D3DFORMAT format;
        double min_psnr;  // infinite: lossless
        int stb_channels;
    } against_stb[] = {
        {"decode-png", png, with_alpha, D3DFMT_A8R8G8B8, INFINITY, 4},
        {"decode-jpeg", jpeg, jpeg_source, D3DFMT_X8R8G8B8, jpeg_min_psnr, 4},
        {"decode-bmp", bmp, photo, D3DFMT_R8G8B8, INFINITY, 3},
        {"decode-tga", tga, with_alpha, D3DFMT_A8R8G8B8, INFINITY, 4},
        {"decode-ppm", ppm, photo, D3DFMT_X8R8G8B8, INFINITY, 4},
    };
    for (const auto& c : against_stb) {
        if (!options.wanted(c.task)) continue;
        if (!our_decode_checks(c.file, c.source, c.format, c.min_psnr, c.task)) continue;
        if (!peers::stb_decode_and_free(c.file.data(), c.file.size(), c.stb_channels)) {
            report_failure(c.task, "stb_image cannot read the file");
            continue;
        }
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(c.file); },
            [&] { peers::stb_decode_and_free(c.file.data(), c.file.size(), c.stb_channels); });
        rows.push_back(time_row(c.task, times, "stb_image"));
    }

    // No peer does this work: our reader keeps the DXT5 blocks as they are stored, stb_image reads no DDS and
    // libsquish decompresses; a copy of the bytes measured nothing the reader does. Our time alone.
    if (options.wanted("decode-dds") && our_decode_checks(dds, with_alpha, D3DFMT_DXT5, INFINITY, "decode-dds")) {
        ResultRow row;
        row.task = "decode-dds";
        double spread = 0;
        row.ours = time_alone(options.runs, [&] { our_decode(dds); }, &spread, &row.runs) * 1000.0;
        row.unit = "ms";
        if (std::isfinite(spread)) row.noise = row.ours_noise = spread * 1000.0;
        rows.push_back(row);
    }

    if (options.wanted("decode-png-libpng") && our_decode_checks(png, with_alpha, D3DFMT_A8R8G8B8, INFINITY, "decode-png-libpng")) {
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(png); }, [&] { peers::libpng_decode_bgra(png.data(), png.size()); });
        rows.push_back(time_row("decode-png-libpng", times, "libpng"));
    }
    if (options.wanted("decode-jpeg-libjpeg") &&
        our_decode_checks(jpeg, jpeg_source, D3DFMT_X8R8G8B8, jpeg_min_psnr, "decode-jpeg-libjpeg")) {
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_decode(jpeg); }, [&] { peers::libjpeg_decode_bgrx(jpeg.data(), jpeg.size()); });
        rows.push_back(time_row("decode-jpeg-libjpeg", times, "libjpeg"));
    }
}

}  // namespace qv::bench
