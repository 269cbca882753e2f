// Cost of the render scale: the game-like frame of game_frame.h at render scales 1 to 4 (640 x 480 up to
// 2560 x 1920 target pixels), in milliseconds per frame against the game's 30 ms frame budget, on the default
// number of rendering threads (second argument 0: the cores less one, or QV_THREADS) and on one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "backend.h"
#include "d3d8/device.h"
#include "d3d8/software_device.h"
#include "game_frame.h"

namespace {

// Draws the same game-like frame with the software device at several render scales and thread
// counts, and sets the time per frame against a fixed budget. Scale and thread count are settings
// picked up when a device is created, so they are set just before creation and put back just
// after. One untimed frame supplies the fragment count, and the loop then times further frames on
// the same device.
constexpr double FRAME_BUDGET_MS = 30.0;

// Accepts every present without looking at the pixels, so the measured time holds no copy to a
// window.
class DiscardBackend : public qv::platform::Backend {
public:
    bool open_window(const std::string&, int, int) override { return true; }
    bool window_open() const override { return true; }
    bool poll_event(qv::platform::Event&) override { return false; }
    uint32_t milliseconds() override { return 0; }
    int64_t calendar_seconds() override { return 0; }
    bool present(const uint32_t*, int, int, int) override { return true; }
    void message_box(const std::string&, const std::string&, unsigned) override {}
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t) override {}
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }
};

void BM_GameFrameAtRenderScale(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    DiscardBackend backend;
    qv::platform::set_backend(&backend);
    qv::d3d8::set_render_scale(scale);
    qv::d3d8::set_render_threads(threads);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = qv::d3d8::create_windowed_device(d3d);
    // Back to the defaults as soon as the device exists: it keeps the scale it was made with, as
    // the check below relies on, and an early return cannot leave the settings behind.
    qv::d3d8::set_render_scale(1);
    qv::d3d8::set_render_threads(0);
    // The null test must come first, because the second test asks the device itself. Comparing the
    // scale keeps a device that settled on another one from being reported under the wrong label.
    if (device == nullptr || qv::d3d8::device_render_scale(device) != scale) {
        state.SkipWithError("no device at that render scale");
        qv::platform::set_backend(nullptr);
        return;
    }
    qv::bench::GameFrame frame;
    frame.create(device);
    qv::d3d8::Device* soft = qv::d3d8::software_device(device);
    soft->reset_stats();
    frame.draw(device);
    // Read before the timed loop adds its own frames to the statistics.
    const double fragments = static_cast<double>(soft->stats().fragments);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame.draw(device);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ms = seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = ms;
    // A share of 1 uses the whole budget: 15 ms gives 0.5, and anything above 1 is too slow for
    // the game's pace.
    state.counters["budget_share"] = ms / FRAME_BUDGET_MS;
    // Pixels grow with the square of the scale: scale 3 means 1920 x 1440, about 2.76 million.
    state.counters["target_mpixels"] = 640.0 * 480.0 * scale * scale / 1e6;
    state.counters["fragments"] = fragments;
    // The threads that drew (1: the calling thread alone).
    state.counters["threads"] = std::max(1, soft->render_threads());
    frame.release();
    device->Release();
    d3d->Release();
    // Clears the pointer to the local backend before it goes out of scope.
    qv::platform::set_backend(nullptr);
}

double least(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

// Four scales by two thread settings make eight cases; the first argument arrives as range(0), the
// second as range(1).
BENCHMARK(BM_GameFrameAtRenderScale)
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", least);
