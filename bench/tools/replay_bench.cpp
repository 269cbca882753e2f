// The speed of a headless replay: 10,000 frames of the real game through quorvane-replay, without captures,
// with and without the trace. Reports the whole run's wall time and milliseconds per frame.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr int REPLAY_FRAMES = 10000;

// QV_REPLAY_BENCH_FRAMES shortens the run (a smoke run keeps the benchmark working without waiting for it).
int replay_frames()
{
    const char* text = std::getenv("QV_REPLAY_BENCH_FRAMES");
    int frames = text ? std::atoi(text) : 0;
    return frames > 0 ? frames : REPLAY_FRAMES;
}

// A run that starts at once and keeps walking and turning, so that the playing scene is drawn throughout.
const char* const SCRIPT =
    "1 down RETURN\n3 up RETURN\n5 down UP\n"
    "100 down LEFT\n160 up LEFT\n400 down RIGHT\n430 up RIGHT\n"
    "# restart whenever a run has ended\n"
    "2000 down RETURN\n2002 up RETURN\n4000 down RETURN\n4002 up RETURN\n"
    "6000 down RETURN\n6002 up RETURN\n8000 down RETURN\n8002 up RETURN\n";

void run_replay(benchmark::State& state, bool trace)
{
    const fs::path replay = fs::path(QV_BENCH_BINARY_DIR) / "quorvane-replay";
    if (!fs::exists(replay)) {
        state.SkipWithError("quorvane-replay is not built");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("qv-replay-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "bench.qvs") << SCRIPT;
    const fs::path assets = fs::path(QV_BENCH_BINARY_DIR) / "game";
    const int frames = replay_frames();
    std::string command = "'" + replay.string() + "' --frames " + std::to_string(frames) +
                          (fs::exists(assets) ? " --assets '" + assets.string() + "'" : std::string()) +
                          (trace ? " --trace '" + (dir / "trace.jsonl").string() + "'" : std::string()) + " '" +
                          (dir / "bench.qvs").string() + "'";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("quorvane-replay failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["ms_per_frame"] = seconds * 1000.0 / frames;
        state.counters["run_seconds"] = seconds;
    }
    fs::remove_all(dir);
}

void BM_Replay10000Frames(benchmark::State& state)
{
    run_replay(state, false);
}
void BM_Replay10000FramesWithTrace(benchmark::State& state)
{
    run_replay(state, true);
}

BENCHMARK(BM_Replay10000Frames)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Replay10000FramesWithTrace)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
