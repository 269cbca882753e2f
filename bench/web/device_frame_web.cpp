// Milliseconds per playing frame of the software device in the browser: the same run in progress as bench/game's
// whole-frame case (sixty creatures in sight, the game's own textures), timed with the page's clock, without the
// pacing wait, on the rendering threads the page's ?threads=N asks for (threaded builds; else one). One line:
//   device frame: N frames, X ms per frame (simd|scalar, T threads)
// Built by each web build as qv_web_bench_frame.html; scripts/web-bench runs it in Chromium.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <emscripten.h>

#include "app/pacing.h"
#include "assets/game_assets.h"
#include "d3d8/software_device.h"
#include "game/frame.h"
#include "game/game_context.h"
#include "backends/headless/headless_backend.h"
#include "playing_scene.h"
#include "texture/texture.h"
#include "win32/types.h"

namespace {

constexpr int WARM_UP_FRAMES = 10;
constexpr int TIMED_FRAMES = 200;

// The page's ?threads=N, or 1 (node, or no such parameter).
EM_JS(int, asked_threads, (), {
    if (typeof location !== 'object') return 1;
    var m = /[?&]threads=([0-9]+)/.exec(location.search);
    return m ? +m[1] : 1;
});

}  // namespace

int main()
{
    qv::platform::HeadlessBackend::Options options;
    options.ms_per_clock_read = FRAME_INTERVAL_MS;  // the wait ends at its first reading
    options.work_ms = 0;
    qv::platform::HeadlessBackend backend(options);
    qv::platform::set_backend(&backend);
#if defined(__EMSCRIPTEN_PTHREADS__)
    const int threads = asked_threads();
#else
    const int threads = 1;
#endif
    qv::d3d8::set_render_threads(threads);
    backend.open_window("Quorvane 1.4", 640, 480);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = qv::d3d8::create_windowed_device(d3d);
    std::vector<qv::assets::AssetFile> files;
    std::string error;
    if (device == nullptr || !qv::assets::make_game_files(files, error) || files.size() != TEXTURE_SLOT_COUNT) {
        std::printf("device frame: could not set up the device or the game's pictures\n");
        return 1;
    }
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        const auto& bytes = files[slot].bytes;
        load_texture_from_memory(device, bytes.data(), (UINT)bytes.size(), 0, 0, 0, 0, D3DFMT_A8R8G8B8,
                                 D3DPOOL_MANAGED, FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &game.textures[slot]);
    }
    set_up_playing_scene(device);
    double elapsed_ms = 0;
    for (int frame = 0; frame < WARM_UP_FRAMES + TIMED_FRAMES; ++frame) {
        game.game_state = STATE_PLAYING;  // contact would end the run; every frame measures the same work
        const auto start = std::chrono::steady_clock::now();
        run_frame();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (frame >= WARM_UP_FRAMES) {
            elapsed_ms += took.count();
        }
    }
#if defined(__wasm_simd128__)
    const char* kind = "simd";
#else
    const char* kind = "scalar";
#endif
    std::printf("device frame: %d frames, %.2f ms per frame (%s, %d thread%s)\n", TIMED_FRAMES,
                elapsed_ms / TIMED_FRAMES, kind, threads, threads == 1 ? "" : "s");
    for (IDirect3DTexture8*& texture : game.textures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
    device->Release();
    d3d->Release();
    qv::platform::set_backend(nullptr);
    return 0;
}
