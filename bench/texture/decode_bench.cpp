// Reader throughput: decode_image on 1024 x 1024 files of each format (PNG RGBA, JPEG colour at quality 90,
// 24-bit BMP, 32-bit bottom-up TGA, P6 PPM, DXT5 DDS), in Mpixel/s; and the game's fifteen files loaded as the
// game loads them at start, in ms for all fifteen (target: under 50 ms on one core).
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/game_assets.h"
#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "texture/decode_image.h"

namespace {

// Measures two things: decoding one generated picture from each of six file formats, and loading
// the game's own texture files through a device. The make_ functions encode the same shared
// picture in memory, writing the simple formats byte by byte and leaving PNG and JPEG to their
// libraries. Each encoded file is built once and kept, and decode_file confirms that the expected
// reader takes it before timing starts. The loading benchmark writes real files to a temporary
// folder first and removes them at the end.
constexpr uint32_t SIDE = 1024;
constexpr double MEGA = 1e6;
constexpr int JPEG_QUALITY = 90;

using Bytes = std::vector<uint8_t>;

// Low byte first, as BMP, TGA and DDS headers want: 0x1234 is stored as 34, 12.
void put16(Bytes& b, uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, uint32_t v)
{
    // Low half first, so the four bytes together are little-endian too.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A photo-like RGBA picture: smooth gradients with a little noise.
const Bytes& picture_rgba()
{
    // Painted on the first call and shared from then on, so every format encodes the same pixels.
    static const Bytes rgba = [] {
        Bytes p((size_t)SIDE * SIDE * 4);
        uint32_t seed = 2024;
        for (uint32_t y = 0; y < SIDE; ++y) {
            for (uint32_t x = 0; x < SIDE; ++x) {
                // A linear congruential generator that relies on unsigned wrap-around. The fixed
                // seed gives the same picture on every run.
                seed = seed * 1664525u + 1013904223u;
                // Keeps the top three bits, a value from 0 to 7.
                const uint32_t noise = seed >> 29;
                uint8_t* q = &p[((size_t)y * SIDE + x) * 4];
                // The mask lets bright edges wrap: at x = 1023 the gradient is 254, and with noise
                // 7 the sum 261 is stored as 5.
                q[0] = (uint8_t)((x * 255 / SIDE + noise) & 0xFF);
                q[1] = (uint8_t)((y * 255 / SIDE + noise) & 0xFF);
                q[2] = (uint8_t)(((x + y) * 127 / SIDE + 2 * noise) & 0xFF);
                // Alpha changes in 16-pixel blocks and stays between 192 and 255.
                q[3] = (uint8_t)(255 - (((x ^ y) >> 4) & 0x3F));
            }
        }
        return p;
    }();
    return rgba;
}

Bytes make_bmp24()
{
    const Bytes& rgba = picture_rgba();
    // BMP rows must fill a multiple of four bytes. 3072 does, so no padding is written; another
    // SIDE might need some.
    const uint32_t pitch = SIDE * 3;
    Bytes b = {'B', 'M'};
    // The whole file size: 54 header bytes (14 for the file, 40 for the picture) and 3072 x 1024
    // of pixels, 3,145,782 in all.
    put32(b, 54 + pitch * SIDE);
    put32(b, 0);
    put32(b, 54);
    for (uint32_t v : {40u, SIDE, SIDE}) put32(b, v);
    put16(b, 1);
    put16(b, 24);
    // The remaining header fields, left at zero: no compression, no stated size or resolution, no
    // palette.
    for (int i = 0; i < 6; ++i) put32(b, 0);
    // A positive height in the header means the bottom row comes first. Testing before the
    // decrement lets the unsigned y run from 1023 down to 0 and stop.
    for (uint32_t y = SIDE; y-- > 0;) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            const uint8_t* p = &rgba[((size_t)y * SIDE + x) * 4];
            b.insert(b.end(), {p[2], p[1], p[0]});
        }
    }
    return b;
}

Bytes make_tga32()
{
    const Bytes& rgba = picture_rgba();
    // The 2 marks uncompressed true colour. These twelve bytes with the two sizes, the depth and
    // the descriptor make the 18-byte header.
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, SIDE);
    put16(b, SIDE);
    b.push_back(32);
    b.push_back(8);  // bottom row first, 8 alpha bits
    for (uint32_t y = SIDE; y-- > 0;) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            const uint8_t* p = &rgba[((size_t)y * SIDE + x) * 4];
            b.insert(b.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return b;
}

Bytes make_ppm()
{
    const Bytes& rgba = picture_rgba();
    const std::string header = "P6\n" + std::to_string(SIDE) + " " + std::to_string(SIDE) + "\n255\n";
    Bytes b(header.begin(), header.end());
    // PPM has no alpha and runs from the top row down, so the pixels go out in stored order with
    // every fourth byte left out.
    for (size_t i = 0; i < rgba.size(); i += 4) b.insert(b.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return b;
}

Bytes make_dds_dxt5()
{
    Bytes b = {'D', 'D', 'S', ' '};
    // After the four magic bytes: header size, flags, height, width, data size, depth and one mip
    // level.
    for (uint32_t v : {124u, 0x81007u, SIDE, SIDE, SIDE * SIDE, 0u, 1u}) put32(b, v);
    // Zeroes the reserved fields up to offset 76, where the pixel format begins. The thirteen
    // values below add 52 bytes and bring the header to 128.
    b.resize(76, 0);
    for (uint32_t v : {32u, 0x4u, (uint32_t)D3DFMT_DXT5, 0u, 0u, 0u, 0u, 0u, 0x1000u, 0u, 0u, 0u, 0u}) put32(b, v);
    // The reader references block data without looking into it, so any bytes do.
    const Bytes& rgba = picture_rgba();
    // DXT5 packs 4 x 4 pixels into 16 bytes, one byte per pixel, so a quarter of the RGBA data is
    // just the right length.
    b.insert(b.end(), rgba.begin(), rgba.begin() + (size_t)SIDE * SIDE);
    return b;
}

// Called by libpng for each piece of output; the io pointer is the vector that make_png_rgba
// registered.
void append_bytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

Bytes make_png_rgba()
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, append_bytes, nullptr);
        png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (uint32_t y = 0; y < SIDE; ++y) png_write_row(png, picture_rgba().data() + (size_t)y * SIDE * 4);
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes make_jpeg()
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer itself, may replace it as it grows, and leaves it to the caller
    // to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = SIDE;
    cinfo.image_height = SIDE;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(SIDE * 3);
    const Bytes& rgba = picture_rgba();
    // jpeg_write_scanlines advances next_scanline, which is why the loop has no counter of its
    // own.
    while (cinfo.next_scanline < SIDE) {
        const uint8_t* p = &rgba[(size_t)cinfo.next_scanline * SIDE * 4];
        for (uint32_t x = 0; x < SIDE; ++x) {
            row[3 * x] = p[4 * x];
            row[3 * x + 1] = p[4 * x + 1];
            row[3 * x + 2] = p[4 * x + 2];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The size and buffer are final only after jpeg_finish_compress, so the copy waits until here.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void decode_file(benchmark::State& state, const Bytes& file, const char* expected_reader)
{
    const char* reader = nullptr;
    {
        // The trial decode sits in its own scope, so its image is gone before the timing starts.
        DecodedImage check;
        // Another reader accepting the file would give a believable but wrong figure, so the name
        // is compared too, and only once decoding has succeeded.
        if (FAILED(decode_image_with_reader(&check, file.data(), (UINT)file.size(), nullptr, &reader)) ||
            std::string(reader) != expected_reader) {
            state.SkipWithError("the file was not decoded by its reader");
            return;
        }
    }
    for (auto _ : state) {
        // Declared inside the loop, so building and destroying the image count towards the time.
        DecodedImage image;
        benchmark::DoNotOptimize(decode_image(&image, file.data(), (UINT)file.size(), nullptr));
        benchmark::DoNotOptimize(image.pixels);
    }
    // The library multiplies this by the iterations and divides by the time: 1.05 Mpixel decoded
    // in 10 ms reads as about 105 Mpixel/s.
    state.counters["Mpixel/s"] =
        benchmark::Counter((double)SIDE * SIDE / MEGA, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_KiB"] = (double)file.size() / 1024.0;
}

void BM_DecodePng(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the file is encoded only on the first call.
    static const Bytes file = make_png_rgba();
    decode_file(state, file, "png");
}
void BM_DecodeJpeg(benchmark::State& state)
{
    static const Bytes file = make_jpeg();
    decode_file(state, file, "jpeg");
}
void BM_DecodeBmp(benchmark::State& state)
{
    static const Bytes file = make_bmp24();
    decode_file(state, file, "bmp");
}
void BM_DecodeTga(benchmark::State& state)
{
    static const Bytes file = make_tga32();
    decode_file(state, file, "tga");
}
void BM_DecodePpm(benchmark::State& state)
{
    static const Bytes file = make_ppm();
    decode_file(state, file, "ppm");
}
void BM_DecodeDds(benchmark::State& state)
{
    static const Bytes file = make_dds_dxt5();
    decode_file(state, file, "dds");
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePpm)->Unit(benchmark::kMillisecond);
// Shown in microseconds because the reader only refers to the block data, so the Mpixel/s figure
// does not compare with the formats that are really unpacked.
BENCHMARK(BM_DecodeDds)->Unit(benchmark::kMicrosecond);

// The game's fifteen files, painted by the asset maker and written to a folder, loaded with load_texture_file
// and the game's own arguments on the default software device, as WinMain does at start.
void BM_LoadGameTexturesAtStart(benchmark::State& state)
{
    std::vector<qv::assets::AssetFile> files;
    std::string error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("qv-bench-textures-" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder);
    bool ok = qv::assets::make_game_files(files, error);
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back((folder / file.name).string());
        // Once something has failed, ok stops further writes, so error still holds the first
        // message; the paths are collected all the same.
        ok = ok && qv::assets::write_file(paths.back(), file.bytes, error);
    }
    qv::platform::HeadlessBackend backend;
    qv::platform::set_backend(&backend);
    backend.open_window("bench", 640, 480);
    IDirect3D8* d3d = qv::d3d8::create_direct3d(qv::d3d8::default_device_config());
    IDirect3DDevice8* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    // Each test guards the next: no device is asked for if the files failed or there is no
    // interface to ask.
    ok = ok && d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                  &params, &device));
    if (!ok || paths.size() != 15) state.SkipWithError(("no game files or device: " + error).c_str());
    size_t pixels = 0;
    for (auto _ : state) {
        if (!ok) break;
        // Reset on each pass, so the counter gives the pixels of one full load and not a running
        // total.
        pixels = 0;
        for (const std::string& path : paths) {
            IDirect3DTexture8* texture = nullptr;
            if (FAILED(load_texture_file(device, path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture))) {
                state.SkipWithError(("failed to load " + path).c_str());
                break;
            }
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(0, &desc);
            pixels += (size_t)desc.Width * desc.Height;
            // Released at once, so each pass creates its textures anew.
            texture->Release();
        }
    }
    state.counters["level0_Mpixel"] = (double)pixels / MEGA;
    // Either pointer can still be null here, since a failed setup also comes through this
    // clean-up.
    if (device) device->Release();
    if (d3d) d3d->Release();
    qv::platform::set_backend(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadGameTexturesAtStart)->Unit(benchmark::kMillisecond);

}  // namespace
