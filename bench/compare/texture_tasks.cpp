// resample-linear, mip-chain, dxt1/dxt5 and their RMSE, startup-textures: the texture library's resampling,
// block compression and start-up load, against stb_image_resize and libsquish where a peer exists.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "compare/our_device.h"
#include "compare/pictures.h"
#include "peers/peers.h"
#include "tasks.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/texture.h"

namespace qv::bench {
namespace {

// Times our texture code beside a peer on identical generated pictures and appends the results as
// rows. The resample task halves a picture once and then fills a whole mip chain; the DXT task
// compresses blocks and also measures how far they stray from the source; the start-up task loads
// files and has no peer. Resampling and loading need a small device to own their textures, while
// compression works on plain memory. The timed lambdas write into variables captured by reference,
// which are read after timing for errors or output.
constexpr int BYTES_PER_PIXEL = 4;
constexpr int RGB_CHANNELS = 3;
constexpr int BLOCK = 4;

// Our loader's mip chain: every level resampled with the linear filter from the full picture.
bool our_fill_levels(IDirect3DTexture8* texture, const std::vector<uint8_t>& bgra, int size) {
    // The source is the full picture for every level, so with size 1024 level 3 goes from 1024
    // straight to 128 instead of through 512 and 256.
    const RECT whole{0, 0, size, size};
    const UINT levels = texture->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        IDirect3DSurface8* surface = nullptr;
        if (texture->GetSurfaceLevel(level, &surface) < 0) return false;
        const HRESULT result = fill_surface_from_pixels(surface, nullptr, nullptr, bgra.data(), D3DFMT_A8R8G8B8,
                                                        size * BYTES_PER_PIXEL, nullptr, &whole, FILTER_LINEAR, 0);
        // GetSurfaceLevel added a reference, so it is dropped before the result is tested; the
        // failing path then leaks nothing.
        surface->Release();
        if (result < 0) return false;
    }
    return true;
}

// Whole blocks only: the divisions drop leftover columns and rows, so sides should be multiples of
// 4. Blocks go out left to right and then top to bottom, the order in which DXT data is stored.
std::vector<uint8_t> our_compress(const RgbaPicture& picture, D3DFORMAT format) {
    const size_t block_bytes = dxt_block_bytes(format);
    const int blocks_wide = picture.width / BLOCK, blocks_high = picture.height / BLOCK;
    std::vector<uint8_t> out(block_bytes * blocks_wide * blocks_high);
    uint8_t pixels[BLOCK * BLOCK * BYTES_PER_PIXEL];
    uint8_t* block = out.data();
    const size_t pitch = static_cast<size_t>(picture.width) * BYTES_PER_PIXEL;
    for (int by = 0; by < blocks_high; ++by) {
        for (int bx = 0; bx < blocks_wide; ++bx) {
            // A block's four rows lie a full picture row apart, so they are gathered into one
            // 64-byte array first. In a 16-pixel-wide picture the block at bx 2, by 1 starts at 4
            // * 64 + 2 * 16 = byte 288.
            for (int row = 0; row < BLOCK; ++row)
                std::memcpy(&pixels[row * BLOCK * BYTES_PER_PIXEL],
                            &picture.rgba[(static_cast<size_t>(by) * BLOCK + row) * pitch + bx * BLOCK * BYTES_PER_PIXEL],
                            BLOCK * BYTES_PER_PIXEL);
            // The pixels go in as R, G, B, A, straight from the picture, unlike the resample task,
            // which works on the B, G, R, A copy.
            compress_dxt_block(pixels, format, block);
            block += block_bytes;
        }
    }
    return out;
}

// Root mean square error over colour only; the fourth byte is skipped, so alpha differences do not
// count. Channel differences of 1, 5 and 7 in a single pixel give sqrt(75 / 3) = 5. The second
// vector must be at least as long as the first.
double rmse_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += BYTES_PER_PIXEL)
        for (int c = 0; c < RGB_CHANNELS; ++c) {
            const double d = static_cast<double>(a[i + c]) - b[i + c];
            sum += d * d;
        }
    // Evaluated left to right in whole numbers: 16 bytes are 4 pixels, so 12 samples.
    return std::sqrt(sum / (a.size() / BYTES_PER_PIXEL * RGB_CHANNELS));
}

}  // namespace

void run_resample_tasks(const Options& options, std::vector<ResultRow>& rows) {
    const int size = options.size, half = size / 2;
    const RgbaPicture picture = make_photo_picture(size, size, false);
    const std::vector<uint8_t> bgra = to_bgra(picture);
    // The device only has to own textures, so the smallest useful picture will do.
    OurDevice ours(BLOCK, BLOCK);
    if (!ours.ok()) {
        std::fprintf(stderr, "resampling: no device; skipped\n");
        return;
    }

    // Both start null so that the releases below can tell what was obtained, even when creating
    // the texture or fetching its surface fails.
    IDirect3DTexture8* target = nullptr;
    IDirect3DSurface8* surface = nullptr;
    if (ours.device()->CreateTexture(half, half, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target) >= 0 &&
        target->GetSurfaceLevel(0, &surface) >= 0) {
        const RECT whole{0, 0, size, size};
        // Allocated before timing, as our target surface is, so neither side pays for its output
        // memory in the measured calls.
        std::vector<uint8_t> peer_out(static_cast<size_t>(half) * half * BYTES_PER_PIXEL);
        // Overwritten at each call of our lambda, so the check after timing sees the last run's
        // result.
        HRESULT result = S_OK;
        const MedianPair times = time_interleaved(
            options.runs,
            [&] {
                result = fill_surface_from_pixels(surface, nullptr, nullptr, bgra.data(), D3DFMT_A8R8G8B8,
                                                  size * BYTES_PER_PIXEL, nullptr, &whole, FILTER_LINEAR, 0);
            },
            [&] {
                peers::stb_resize_triangle(bgra.data(), size, size, size * BYTES_PER_PIXEL, peer_out.data(), half,
                                           half, half * BYTES_PER_PIXEL);
            });
        if (result >= 0) rows.push_back(time_row("resample-linear", times, "stb_image_resize"));
        else std::fprintf(stderr, "resample-linear: fill_surface_from_pixels gave 0x%08X\n", (unsigned)result);
    }
    if (surface) surface->Release();
    if (target) target->Release();

    IDirect3DTexture8* chain = nullptr;
    // A level count of 0 asks Direct3D for the full chain down to 1 by 1, which is 11 levels for
    // size 1024.
    if (ours.device()->CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain) >= 0) {
        // The peer's levels, each made from the one above, into buffers made beforehand like the texture's.
        std::vector<std::vector<uint8_t>> levels;
        // Halving down to 1 gives the peer as many buffers as the texture has levels: sides 1024,
        // 512 and so on to 1 make 11.
        for (int side = size; side >= 1; side /= 2)
            levels.emplace_back(static_cast<size_t>(side) * side * BYTES_PER_PIXEL);
        bool filled = true;
        // The fill stands left of && so that it runs in full every time, while one failure keeps
        // filled false. With the operands swapped, runs after a failure would skip the work and
        // look fast.
        const MedianPair times = time_interleaved(
            options.runs, [&] { filled = our_fill_levels(chain, bgra, size) && filled; },
            [&] {
                // Copying level 0 belongs in the timed part because our side fills its own level 0
                // as well.
                std::memcpy(levels[0].data(), bgra.data(), bgra.size());
                // side is the level being made and side * 2 its parent: for size 1024, level 1
                // reads 1024 and writes 512. Each level must be finished before the next reads it.
                for (size_t level = 1, side = size / 2; level < levels.size(); ++level, side /= 2)
                    peers::stb_resize_triangle(levels[level - 1].data(), static_cast<int>(side * 2),
                                               static_cast<int>(side * 2), static_cast<int>(side * 2 * BYTES_PER_PIXEL),
                                               levels[level].data(), static_cast<int>(side), static_cast<int>(side),
                                               static_cast<int>(side * BYTES_PER_PIXEL));
            });
        if (filled) rows.push_back(time_row("mip-chain", times, "stb_image_resize"));
        else std::fprintf(stderr, "mip-chain: a level could not be filled\n");
        chain->Release();
    }
}

void run_dxt_tasks(const Options& options, std::vector<ResultRow>& rows) {
    const int size = options.size;
    // Work per run for the rate row, as a double so the product cannot overflow an int.
    const double pixels = static_cast<double>(size) * size;
    // DXT1 has at most one bit of alpha, so its picture is opaque; DXT5 stores a full alpha block
    // and gets the varying field.
    const struct {
        const char* task;
        const char* rmse_task;
        D3DFORMAT format;
        peers::DxtKind kind;
        bool opaque;
    } cases[] = {{"dxt1", "dxt1-rmse", D3DFMT_DXT1, peers::DxtKind::Dxt1, true},
                 {"dxt5", "dxt5-rmse", D3DFMT_DXT5, peers::DxtKind::Dxt5, false}};
    for (const auto& c : cases) {
        const RgbaPicture picture = make_photo_picture(size, size, c.opaque);
        std::vector<uint8_t> our_blocks, peer_blocks;
        // The blocks from the last run outlive the timing and are the ones whose error is measured
        // below.
        const MedianPair times = time_interleaved(
            options.runs, [&] { our_blocks = our_compress(picture, c.format); },
            [&] { peer_blocks = peers::squish_compress(picture.rgba.data(), size, size, c.kind); });
        rows.push_back(rate_row(c.task, times, pixels, "libsquish (range fit)"));
        // Both sets of blocks are decoded by the same independent decoder.
        const double our_error = rmse_rgb(picture.rgba, peers::squish_decompress(our_blocks.data(), size, size, c.kind));
        // The reference is the original picture in both calls, so the two errors can be compared
        // directly.
        const double peer_error =
            rmse_rgb(picture.rgba, peers::squish_decompress(peer_blocks.data(), size, size, c.kind));
        rows.push_back(error_row(c.rmse_task, our_error, peer_error, "libsquish (range fit)", "RMSE"));
    }
}

void run_startup_task(const Options& options, std::vector<ResultRow>& rows) {
    if (options.assets.empty()) {
        std::fprintf(stderr, "startup-textures: no texture folder given (--assets); skipped\n");
        return;
    }
    constexpr int TEXTURE_FILES = 15;
    std::vector<std::string> paths{options.assets + "/t.qmd"};
    // t.qmd is already in the list, so this adds fourteen more, 00.qmd to 0d.qmd with two hex
    // digits each.
    for (int n = 0; n + 1 < TEXTURE_FILES; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02x.qmd", n);
        paths.push_back(options.assets + name);
    }
    OurDevice ours(BLOCK, BLOCK);
    if (!ours.ok()) return;
    int failures = 0;
    auto load_all = [&] {
        // Reset on each call, so the count describes one pass; otherwise a single bad file would
        // be counted again in each run.
        failures = 0;
        for (const std::string& path : paths) {
            IDirect3DTexture8* texture = nullptr;
            // The game's own arguments (full size, full chain, linear filters, no colour key).
            if (load_texture_file(ours.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                  FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture) < 0) {
                ++failures;
                // A file that fails does not stop the pass, so the count covers the whole list.
                continue;
            }
            // Released at once, inside the timed part, so textures do not pile up from file to
            // file or run to run.
            texture->Release();
        }
    };
    const double seconds = time_alone(options.runs, load_all);
    if (failures) std::fprintf(stderr, "startup-textures: %d of the 15 files failed to load\n", failures);
    ResultRow row;
    row.task = "startup-textures";
    // The timer gives seconds and the row is in milliseconds: 0.25 becomes 250.
    row.ours = seconds * 1000.0;
    row.unit = "ms";
    rows.push_back(row);
}

}  // namespace qv::bench
