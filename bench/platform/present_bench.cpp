// Cost of presenting into a window of another size (sdl_present.h, on SDL's dummy driver): the plain copy at
// the game's size, whole multiples, and the linear stretch of fullscreen with smooth scaling.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "backends/sdl/sdl_present.h"

namespace {

using qv::platform::ScalingFilter;

// Times present_scaled on a hidden window of SDL's dummy driver, with window size, picture size
// and filter given by each registration below. The picture is filled once before the loop, so only
// the presenting is measured.
void BM_PresentScaled(benchmark::State& state, int window_w, int window_h, int picture_w, int picture_h,
                      ScalingFilter filter)
{
    // SDL reads this variable while it initialises, so it is set just before and removed straight
    // after, leaving later code in the process unaffected.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    unsetenv("SDL_VIDEODRIVER");
    SDL_Window* window = ok ? SDL_CreateWindow("bench", 0, 0, window_w, window_h, SDL_WINDOW_HIDDEN) : nullptr;
    if (window == nullptr) {
        state.SkipWithError("no SDL dummy video driver");
        SDL_Quit();
        return;
    }
    std::vector<uint32_t> picture(static_cast<size_t>(picture_w) * picture_h);
    for (size_t i = 0; i < picture.size(); ++i) {
        // The multiplication scatters the colours so that neighbouring pixels differ, and the OR
        // forces the top byte to FF.
        picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qv::platform::present_scaled(window, picture.data(), picture_w, picture_h, picture_w * 4, 640, 480, filter));
    }
    state.counters["window_mpixels"] = window_w * static_cast<double>(window_h) / 1e6;
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace

BENCHMARK_CAPTURE(BM_PresentScaled, same_size_640x480, 640, 480, 640, 480, ScalingFilter::Integer)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PresentScaled, integer_x2_1280x960, 1280, 960, 640, 480, ScalingFilter::Integer)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PresentScaled, smooth_fullscreen_1920x1080, 1920, 1080, 640, 480, ScalingFilter::Smooth)
    ->Unit(benchmark::kMillisecond);
// The picture is three times 640 x 480 and taller than the window, whereas in the case above it is
// smaller than the window.
BENCHMARK_CAPTURE(BM_PresentScaled, smooth_fullscreen_from_render_scale_3, 1920, 1080, 1920, 1440,
                  ScalingFilter::Smooth)
    ->Unit(benchmark::kMillisecond);
