// resample-linear and mip-chain: the linear resample of the game's loader against stb_image_resize's triangle
// filter, for one halving and for a whole mip chain.
#include <cstdio>
#include <cstring>
#include <vector>

#include "compare/our_device.h"
#include "compare/pictures.h"
#include "peers/peers.h"
#include "tasks.h"
#include "texture/texture.h"

namespace qv::bench {
namespace {

constexpr int BYTES_PER_PIXEL = 4;
constexpr int DEVICE_SIDE = 4;                   // the device's own pictures play no part here
constexpr double MIN_RESAMPLE_AGREEMENT = 20.0;  // dB: two decent halvings of one picture reach 27 to 38

// Our loader's mip chain: every level resampled with the linear filter from the full picture.
bool our_fill_levels(IDirect3DTexture8* texture, const std::vector<uint8_t>& bgra, int size) {
    const RECT whole{0, 0, size, size};
    const UINT levels = texture->GetLevelCount();
    for (UINT level = 0; level < levels; ++level) {
        IDirect3DSurface8* surface = nullptr;
        if (texture->GetSurfaceLevel(level, &surface) < 0) return false;
        const HRESULT result = fill_surface_from_pixels(surface, nullptr, nullptr, bgra.data(), D3DFMT_A8R8G8B8,
                                                        size * BYTES_PER_PIXEL, nullptr, &whole, FILTER_LINEAR, 0);
        surface->Release();
        if (result < 0) return false;
    }
    return true;
}

}  // namespace

void run_resample_tasks(const Options& options, std::vector<ResultRow>& rows) {
    if (!options.wanted("resample-linear") && !options.wanted("mip-chain")) return;
    const int size = options.size, half = size / 2;
    const RgbaPicture picture = make_photo_picture(size, size, false);
    const std::vector<uint8_t> bgra = to_bgra(picture);
    OurDevice ours(DEVICE_SIDE, DEVICE_SIDE);
    if (!ours.ok()) {
        report_failure("resample-linear, mip-chain", "no device");
        return;
    }

    IDirect3DTexture8* target = nullptr;
    IDirect3DSurface8* surface = nullptr;
    if (options.wanted("resample-linear") &&
        ours.device()->CreateTexture(half, half, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target) >= 0 &&
        target->GetSurfaceLevel(0, &surface) >= 0) {
        const RECT whole{0, 0, size, size};
        std::vector<uint8_t> peer_out(static_cast<size_t>(half) * half * BYTES_PER_PIXEL);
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
        else report_failure("resample-linear", "fill_surface_from_pixels failed");
        // A fast path that made the wrong picture would not show in the times: the two halvings must look alike
        // (they differ in the filter's reach and in where the source samples sit, not in what they show).
        D3DLOCKED_RECT locked{};
        if (result >= 0 && surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0) {
            // Both halvings are of the same B, G, R, A rows.
            std::vector<uint8_t> ours_out(peer_out.size());
            for (int y = 0; y < half; ++y)
                std::memcpy(&ours_out[static_cast<size_t>(y) * half * BYTES_PER_PIXEL],
                            static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                            static_cast<size_t>(half) * BYTES_PER_PIXEL);
            surface->UnlockRect();
            const double agreement = psnr_rgb(ours_out, peer_out);
            if (agreement < MIN_RESAMPLE_AGREEMENT)
                report_failure("resample-linear", "our halving and stb's differ too much (" +
                                                      std::to_string(agreement) + " dB)");
        }
    }
    if (surface) surface->Release();
    if (target) target->Release();

    IDirect3DTexture8* chain = nullptr;
    if (options.wanted("mip-chain") &&
        ours.device()->CreateTexture(size, size, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &chain) >= 0) {
        // The peer's levels, each made from the one above, into buffers made beforehand like the texture's.
        std::vector<std::vector<uint8_t>> levels;
        for (int side = size; side >= 1; side /= 2)
            levels.emplace_back(static_cast<size_t>(side) * side * BYTES_PER_PIXEL);
        bool filled = true;
        const MedianPair times = time_interleaved(
            options.runs, [&] { filled = our_fill_levels(chain, bgra, size) && filled; },
            [&] {
                std::memcpy(levels[0].data(), bgra.data(), bgra.size());
                for (size_t level = 1, side = size / 2; level < levels.size(); ++level, side /= 2)
                    peers::stb_resize_triangle(levels[level - 1].data(), static_cast<int>(side * 2),
                                               static_cast<int>(side * 2), static_cast<int>(side * 2 * BYTES_PER_PIXEL),
                                               levels[level].data(), static_cast<int>(side), static_cast<int>(side),
                                               static_cast<int>(side * BYTES_PER_PIXEL));
            });
        if (filled) rows.push_back(time_row("mip-chain", times, "stb_image_resize"));
        else report_failure("mip-chain", "a level could not be filled");
        chain->Release();
    }
}

}  // namespace qv::bench
