// startup-textures: the game's fifteen texture files loaded as the game loads them at start; no peer.
// In: the folder of the files; out: milliseconds for all fifteen, a failure when any of them does not load.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/our_device.h"
#include "tasks.h"
#include "texture/texture.h"

namespace qv::bench {
namespace {

constexpr int DEVICE_SIDE = 4;  // the device's own pictures play no part here

}  // namespace

void run_startup_task(const Options& options, std::vector<ResultRow>& rows) {
    if (!options.wanted("startup-textures")) return;
    if (options.assets.empty()) {
        report_skip("startup-textures", "no texture folder given (--assets)");
        return;
    }
    constexpr int TEXTURE_FILES = 15;
    std::vector<std::string> paths{options.assets + "/t.qmd"};
    for (int n = 0; n + 1 < TEXTURE_FILES; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%02x.qmd", n);
        paths.push_back(options.assets + name);
    }
    OurDevice ours(DEVICE_SIDE, DEVICE_SIDE);
    if (!ours.ok()) return;
    int failures = 0;
    auto load_all = [&] {
        failures = 0;
        for (const std::string& path : paths) {
            IDirect3DTexture8* texture = nullptr;
            // The game's own arguments (full size, full chain, linear filters, no colour key).
            if (load_texture_file(ours.device(), path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                  FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture) < 0) {
                ++failures;
                continue;
            }
            texture->Release();
        }
    };
    double spread = 0;
    int timed = 0;
    const double seconds = time_alone(options.runs, load_all, &spread, &timed);
    if (failures) {
        report_failure("startup-textures", std::to_string(failures) + " of the 15 files failed to load");
        return;
    }
    ResultRow row;
    row.task = "startup-textures";
    row.ours = seconds * 1000.0;
    row.unit = "ms";
    if (std::isfinite(spread)) row.noise = row.ours_noise = spread * 1000.0;
    row.runs = timed;
    rows.push_back(row);
}

}  // namespace qv::bench
