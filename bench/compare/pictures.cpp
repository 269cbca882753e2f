// Procedural test pictures and their files: value noise from an integer hash, so every run makes the same bytes.
// The writers emit the plain layouts the readers are measured on (bottom-up BMP and TGA, raw P6, one-level DDS).
#include "pictures.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <squish.h>

#include "peers/peers.h"

namespace qv::bench {
namespace {

// Builds a synthetic photo-like picture in memory and encodes the same pixels into several file
// formats. An integer hash gives values at lattice points, value_noise blends them, and fractal
// sums octaves of that noise; make_photo_picture mixes several such sums into colour and alpha.
// The encoders take the finished RgbaPicture by const reference and return a fresh byte vector, so
// they can be called in any order. PNG, JPEG and DXT5 compression is left to libraries, while the
// BMP, TGA, PPM and DDS headers are laid out here by byte offset.
constexpr int NOISE_OCTAVES = 6;
constexpr float BASE_CELL = 96.0f;   // pixels per cell of the coarsest octave

// The casts to unsigned make overflow wrap, which is defined, so negative coordinates hash as
// well. The shifts fold high bits into the low ones, which matters because callers keep only the
// low 16 or 8 bits.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Keeps 16 bits and divides by 65535 rather than 65536, so both 0 and 1 can be reached.
float lattice(int x, int y, uint32_t seed) { return (hash2(x, y, seed) & 0xFFFF) / 65535.0f; }

// The slope is zero at t = 0 and t = 1, so neighbouring cells join without a visible crease. For
// example, 0.25 gives 0.0625 * 2.5 = 0.156.
float smooth(float t) { return t * t * (3 - 2 * t); }

// Value noise in 0..1 with smooth interpolation between lattice points.
float value_noise(float x, float y, uint32_t seed) {
    // Floor, unlike a plain cast to int, rounds negative coordinates down, which keeps x - fx in
    // 0..1 on both sides of zero.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = smooth(x - fx), ty = smooth(y - fy);
    const float top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * tx;
    const float bottom = lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

// Six octaves weigh 0.5, 0.25 and so on down to 1/64, so the sum lies between 0 and 63/64. Cells
// shrink from 96 units to 3. Stepping the seed gives the octaves different lattices; otherwise the
// same pattern would repeat at half the size.
float fractal(float x, float y, uint32_t seed) {
    float sum = 0, amplitude = 0.5f, frequency = 1.0f / BASE_CELL;
    for (int octave = 0; octave < NOISE_OCTAVES; ++octave) {
        sum += amplitude * value_noise(x * frequency, y * frequency, seed + octave);
        amplitude *= 0.5f;
        frequency *= 2.0f;
    }
    return sum;
}

// Clamps before the cast, since converting a float outside the byte's range is undefined. Adding
// 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t to_byte(float v) {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Stores the low byte first whatever the host's byte order, as BMP, TGA and DDS expect. The vector
// must already reach past at + 1, since nothing here grows it.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = v & 0xFF;
    out[at + 1] = (v >> 8) & 0xFF;
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}

// libpng's write callback: the io pointer is the output vector given to png_set_write_fn, and
// chunks are appended in the order they arrive.
void png_append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The manager must stay the first member: libjpeg passes back only a pointer to it, and jpeg_fail
// casts that pointer to the whole struct to find the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process, and a replacement must not return, so this one
// jumps back to the setjmp in encode_jpeg_rgb.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

}  // namespace

RgbaPicture make_photo_picture(int width, int height, bool opaque) {
    RgbaPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    // Both axes use the width's scale, so shapes keep their proportions. At width 512 the scale is
    // 2 and pixel x = 10 samples the scene at 20.
    const float scale = 1024.0f / static_cast<float>(width > 0 ? width : 1);  // the same scene at every size
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float sx = x * scale, sy = y * scale;
            const float ground = fractal(sx, sy, 1);
            // Sampling at three times the coordinates makes this field's features a third the size
            // of those in ground.
            const float detail = fractal(sx * 3.0f, sy * 3.0f, 7);
            const float sky = sy / 1024.0f;
            float r = 0.25f + 0.6f * ground * (1.0f - 0.4f * sky) + 0.15f * detail;
            float g = 0.20f + 0.5f * fractal(sx + 311, sy, 2) + 0.25f * sky;
            float b = 0.15f + 0.35f * ground * ground + 0.4f * sky * fractal(sx, sy + 97, 3);
            // A few hard-edged discs, as objects against a background.
            for (int disc = 0; disc < 5; ++disc) {
                // Centres and radii are in scene units, not pixels. Disc 4, for instance, sits at
                // (870, 340) with radius 120, since 4 % 3 is 1.
                const float cx = 150.0f + 180.0f * disc, cy = 200.0f + 140.0f * (disc % 3);
                const float radius = 60.0f + 15.0f * disc;
                const float dx = sx - cx, dy = sy - cy;
                if (dx * dx + dy * dy < radius * radius) {
                    // Runs from 0 at the disc's top edge to 1 at its bottom, so red fades and blue
                    // grows downwards.
                    const float shade = 0.5f + 0.5f * (dy / radius);
                    r = 0.9f * (1.0f - shade) + 0.2f * detail;
                    g = 0.3f + 0.2f * disc / 5.0f + 0.1f * detail;
                    b = 0.1f + 0.6f * shade;
                }
            }
            // Hashes pixel coordinates rather than scene ones, so the grain stays one pixel wide
            // at any picture size. It is at most 0.03 either way, about 8 byte steps, and is added
            // equally to the three colours.
            const float grain = (static_cast<float>(hash2(x, y, 99) & 0xFF) / 255.0f - 0.5f) * 0.06f;
            uint8_t* pixel = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
            pixel[0] = to_byte(r + grain);
            pixel[1] = to_byte(g + grain);
            pixel[2] = to_byte(b + grain);
            // The terms reduce to 0.05 + 1.105 * noise: the lowest alpha is 13, and noise above
            // about 0.86 is clamped to 255.
            pixel[3] = opaque ? 255 : to_byte(0.15f + 0.85f * fractal(sx + 53, sy + 17, 11) * 1.3f - 0.1f);
        }
    }
    return picture;
}

std::vector<uint8_t> to_bgra(const RgbaPicture& picture) {
    std::vector<uint8_t> out(picture.rgba.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = picture.rgba[i + 2];
        out[i + 1] = picture.rgba[i + 1];
        out[i + 2] = picture.rgba[i];
        out[i + 3] = picture.rgba[i + 3];
    }
    return out;
}

std::vector<uint8_t> encode_png_rgba(const RgbaPicture& picture) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so a failure in a later call also lands in this
    // branch, which frees both structs and returns an empty vector.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&picture.rgba[static_cast<size_t>(y) * picture.width * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> encode_jpeg_rgb(const RgbaPicture& picture, int quality) {
    // Zeroed because the error branch may call jpeg_destroy_compress before jpeg_create_compress
    // has finished, and that call looks at the memory manager pointer.
    jpeg_compress_struct info{};
    JpegError error;
    // The error manager has to be in place before jpeg_create_compress, which can itself report an
    // error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 3);
    std::vector<uint8_t> out;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // With a null buffer and zero size libjpeg allocates the memory itself and enlarges it as
    // needed; the caller releases it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks defaults from in_color_space, so that field has to be set first; the quality then
    // adjusts the tables made here.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = &picture.rgba[static_cast<size_t>(info.next_scanline) * picture.width * 4];
        // Packs four-byte pixels into three, dropping alpha, because the input was declared as
        // three components.
        for (int x = 0; x < picture.width; ++x) std::memcpy(&row[x * 3], source + x * 4, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the last bytes and settles buffer and size, so the copy must come after this call
    // and before the free.
    jpeg_finish_compress(&info);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> encode_bmp_24_bottom_up(const RgbaPicture& picture) {
    constexpr size_t FILE_HEADER = 14, INFO_HEADER = 40;
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const size_t row_bytes = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    // The vector starts zeroed, which already gives the right value for the fields not written
    // below, such as no compression, and for the row padding.
    std::vector<uint8_t> out(FILE_HEADER + INFO_HEADER + row_bytes * picture.height);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<uint32_t>(out.size()));
    put32(out, 10, FILE_HEADER + INFO_HEADER);
    put32(out, 14, INFO_HEADER);
    put32(out, 18, picture.width);
    put32(out, 22, picture.height);  // positive: rows stored bottom first
    put16(out, 26, 1);
    put16(out, 28, 24);
    put32(out, 34, static_cast<uint32_t>(row_bytes * picture.height));
    for (int y = 0; y < picture.height; ++y) {
        // Flips the rows: source row 0 goes into the last row of the file.
        uint8_t* row = &out[FILE_HEADER + INFO_HEADER + row_bytes * (picture.height - 1 - y)];
        const uint8_t* source = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
        for (int x = 0; x < picture.width; ++x) {
            row[x * 3] = source[x * 4 + 2];
            row[x * 3 + 1] = source[x * 4 + 1];
            row[x * 3 + 2] = source[x * 4];
        }
    }
    return out;
}

std::vector<uint8_t> encode_tga_32_bottom_up(const RgbaPicture& picture) {
    constexpr size_t HEADER = 18;
    constexpr uint8_t TYPE_TRUE_COLOUR = 2, ALPHA_BITS = 8;
    // Zeroed fields mean no image ID and no colour map, so pixels start right after the 18 bytes.
    // Rows have no padding here.
    std::vector<uint8_t> out(HEADER + static_cast<size_t>(picture.width) * picture.height * 4);
    out[2] = TYPE_TRUE_COLOUR;
    put16(out, 12, picture.width);
    put16(out, 14, picture.height);
    out[16] = 32;
    out[17] = ALPHA_BITS;  // no top-first bit: rows stored bottom first
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = &out[HEADER + static_cast<size_t>(picture.height - 1 - y) * picture.width * 4];
        const uint8_t* source = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
        for (int x = 0; x < picture.width; ++x) {
            row[x * 4] = source[x * 4 + 2];
            row[x * 4 + 1] = source[x * 4 + 1];
            row[x * 4 + 2] = source[x * 4];
            row[x * 4 + 3] = source[x * 4 + 3];
        }
    }
    return out;
}

std::vector<uint8_t> encode_ppm_p6(const RgbaPicture& picture) {
    // Exactly one newline follows 255, since the raw samples begin straight after it. A 4 by 2
    // picture takes 11 header bytes and 24 sample bytes.
    const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.reserve(out.size() + static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) out.insert(out.end(), &picture.rgba[i], &picture.rgba[i] + 3);
    return out;
}

std::vector<uint8_t> encode_dds_dxt5(const RgbaPicture& picture) {
    constexpr uint32_t FLAGS_CAPS_HEIGHT_WIDTH_PIXELFORMAT_LINEARSIZE = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    constexpr uint32_t PIXEL_FORMAT_FOURCC = 0x4;
    constexpr uint32_t CAPS_TEXTURE = 0x1000;
    // This is a size in bytes, not a number of blocks: 8 by 8 pixels make 4 blocks of 16 bytes, so
    // 64.
    const int blocks = squish::GetStorageRequirements(picture.width, picture.height, squish::kDxt5);
    std::vector<uint8_t> out(DDS_HEADER_BYTES + blocks);
    std::memcpy(out.data(), "DDS ", 4);
    // The header's own size leaves out the 4-byte magic, hence 124 while the pixel data starts at
    // 128.
    put32(out, 4, 124);
    put32(out, 8, FLAGS_CAPS_HEIGHT_WIDTH_PIXELFORMAT_LINEARSIZE);
    put32(out, 12, picture.height);
    put32(out, 16, picture.width);
    put32(out, 20, blocks);
    put32(out, 28, 1);
    put32(out, 76, 32);
    put32(out, 80, PIXEL_FORMAT_FOURCC);
    std::memcpy(&out[84], "DXT5", 4);
    put32(out, 108, CAPS_TEXTURE);
    const std::vector<uint8_t> data =
        peers::squish_compress(picture.rgba.data(), picture.width, picture.height, peers::DxtKind::Dxt5);
    // The buffer was sized from GetStorageRequirements, so the compressed data must not be longer
    // than that.
    std::memcpy(&out[DDS_HEADER_BYTES], data.data(), data.size());
    return out;
}

}  // namespace qv::bench
