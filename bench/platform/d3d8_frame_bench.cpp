// Speed of the software device on a frame like the game's (sky, island, 60 cards at 640 x 480): milliseconds
// per frame and nanoseconds per covered fragment, for the AVX2 and SSE2 quad shaders and the scalar reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

#include "backend.h"
#include "d3d8/device.h"
#include "d3d8/pipeline/pipeline.h"
#include "d3d8/software_device.h"
#include "game_frame.h"

namespace {

// Draws one game-like frame over and over through the software Direct3D 8 device at a chosen SIMD
// level and reports its cost. The backend here shows nothing and stops its clock at zero, but can
// copy the presented picture; an observer counts the submitted draws. game_frame installs both,
// takes counts from a single untimed frame, then times the same drawing in the benchmark loop. The
// backend and the SIMD level are settings outside the device, so they are set before it is created
// and put back after it is released.
class NullBackend : public qv::platform::Backend {
public:
    std::vector<uint32_t> last;
    int width = 0, height = 0;
    // While true, present copies the picture into last. game_frame turns it on for the untimed
    // frame only, so the copy never enters the measured time.
    bool keep = false;
    bool open_window(const std::string&, int, int) override { return true; }
    bool window_open() const override { return true; }
    bool poll_event(qv::platform::Event&) override { return false; }
    uint32_t milliseconds() override { return 0; }
    int64_t calendar_seconds() override { return 0; }
    bool present(const uint32_t* pixels, int w, int h, int pitch) override
    {
        if (keep) {
            width = w, height = h;
            last.resize(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // pitch counts bytes and a pixel takes four, so pitch / 4 is the source row
                    // length in pixels: 2560 bytes make 640. The copy is packed with no gap
                    // between rows, which is the layout save_png indexes.
                    last[static_cast<size_t>(y) * w + x] = pixels[static_cast<size_t>(y) * (pitch / 4) + x];
                }
            }
        }
        return true;
    }
    void message_box(const std::string&, const std::string&, unsigned) override {}
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t) override {}
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }
};

// Writes the picture kept by present as 8-bit RGB. It needs a frame presented with keep set, since
// width and height are zero until then. A path that cannot be opened is passed over in silence and
// the benchmark goes on.
void save_png(const char* path, const NullBackend& b)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        return;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, b.width, b.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<uint8_t> row(static_cast<size_t>(b.width) * 3);
        for (int y = 0; y < b.height; ++y) {
            for (int x = 0; x < b.width; ++x) {
                const uint32_t p = b.last[static_cast<size_t>(y) * b.width + x];
                // The pixel is a 32-bit number with red above green above blue, while PNG wants
                // the red byte first, so 0xFF102030 becomes 10, 20, 30 (hex). The top byte is
                // dropped because the file has no alpha.
                row[3 * x] = (p >> 16) & 0xFF, row[3 * x + 1] = (p >> 8) & 0xFF, row[3 * x + 2] = p & 0xFF;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Counts work as it is submitted, before culling or clipping. It adds up the primitive count of
// each call whatever the primitive type, so the sum means triangles only while the frame draws
// lists, strips or fans of them.
class DrawCounter : public qv::d3d8::DeviceObserver {
public:
    uint64_t draws = 0;
    uint64_t triangles = 0;
    void on_draw_primitive_up(D3DPRIMITIVETYPE, UINT count, const void*, UINT) override
    {
        ++draws;
        triangles += count;
    }
};

// The shared body of the three benchmarks. Level 0 is the scalar reference, 1 is SSE2 and 2 is
// AVX2.
void game_frame(benchmark::State& state, int simd_level)
{
    NullBackend backend;
    qv::platform::set_backend(&backend);
    qv::d3d8::pipeline::set_simd_enabled(simd_level > 0);
    qv::d3d8::pipeline::set_simd_level(simd_level);
    // The level is read back because the pipeline need not accept what was asked for. Without this
    // check a slower path could be reported under the name of a faster one.
    if (qv::d3d8::pipeline::simd_level() != simd_level) {
        state.SkipWithError("this processor lacks the vector path");
        qv::platform::set_backend(nullptr);
        return;
    }
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    IDirect3DDevice8* device = qv::d3d8::create_windowed_device(d3d);
    if (device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    qv::bench::GameFrame frame;
    frame.create(device);
    qv::d3d8::Device* soft = qv::d3d8::software_device(device);
    // One frame outside the timing gives the counts (and, on request, a picture to look at).
    DrawCounter counter;
    // The observer is attached for this one frame and removed before the timed loop, so its
    // callbacks cost the measurement nothing.
    qv::d3d8::set_device_observer(&counter);
    soft->reset_stats();
    backend.keep = true;
    frame.draw(device);
    backend.keep = false;
    qv::d3d8::set_device_observer(nullptr);
    // A copy, taken before the timed loop draws more frames, so the figures stay those of a single
    // frame.
    const qv::d3d8::pipeline::Stats per_frame = soft->stats();
    if (const char* path = std::getenv("QV_BENCH_FRAME_PNG")) {
        save_png(path, backend);
    }
    // Timed by hand as well, so that the counters read in plain milliseconds and nanoseconds.
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame.draw(device);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = seconds * 1e3 / frames;
    // Relies on each timed frame covering as many fragments as the untimed one. For example 0.5 s
    // over 100 frames of 1,000,000 fragments gives 5 ns per fragment.
    state.counters["ns_per_fragment"] = seconds * 1e9 / (frames * static_cast<double>(per_frame.fragments));
    state.counters["fragments"] = static_cast<double>(per_frame.fragments);
    // Submitted, and left after culling and clipping (half the island lies behind the eye).
    state.counters["triangles"] = static_cast<double>(counter.triangles);
    state.counters["rasterised"] = static_cast<double>(per_frame.triangles);
    state.counters["draws"] = static_cast<double>(counter.draws);
    // The frame's resources go first, then the device that made them, then the interface that made
    // the device.
    frame.release();
    device->Release();
    d3d->Release();
    // Puts the vector path back for whichever benchmark runs next in this process.
    qv::d3d8::pipeline::set_simd_enabled(true);
    qv::d3d8::pipeline::set_simd_level(2);
    // The backend is a local of this function, so the pointer to it must be cleared before
    // returning.
    qv::platform::set_backend(nullptr);
}

// The default: the widest vector path the processor has (AVX2 here).
void BM_GameFrame(benchmark::State& state)
{
    // Asks for level 2 outright: where that level does not read back, the benchmark is skipped and
    // does not fall back to SSE2.
    game_frame(state, 2);
}

void BM_GameFrameSSE2(benchmark::State& state)
{
    game_frame(state, 1);
}

void BM_GameFrameScalarReference(benchmark::State& state)
{
    game_frame(state, 0);
}

}  // namespace

// The machine may be shared: the least of the repetitions is the figure to read.
double least(const std::vector<double>& v)
{
    // The result is dereferenced unchecked, so v must hold at least one value; the benchmark
    // library passes one per repetition.
    return *std::min_element(v.begin(), v.end());
}

// The "min" row is printed beside the library's own mean, median and deviation, and it covers the
// counters as well as the time.
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", least);
BENCHMARK(BM_GameFrameSSE2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", least);
BENCHMARK(BM_GameFrameScalarReference)->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ComputeStatistics("min", least);

BENCHMARK_MAIN();
