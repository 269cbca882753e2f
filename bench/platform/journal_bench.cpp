// What recording costs a live run: the real game loop on a backend with a real millisecond clock (as the window
// has, but without a window), walking through a run, with and without the journal recorder around it. Prints
// the frame interval (mean, worst, spread), the busy wait's spins per frame, and the journal's size per frame
// and for ten minutes of play.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/recorder.h"
#include "game/game_context.h"
#include "win32/types.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Plays the whole game from WinMain on a scripted backend and measures the gaps between presents,
// once plainly and once with the journal recorder between game and backend. The frame number ties
// it together: present advances it and stamps the time, and poll_event picks the next key from it
// until the frame limit brings the Close event. run_game then turns the stamps into mean, worst
// and spread. Each pass must clear the game state, install the backend, play, remove the backend
// and finish the journal, in that order, before the file size is read.
constexpr double FRAMES_PER_TEN_MINUTES = 10 * 60 * 1000 / 30.0;

uint64_t frame_count()
{
    const char* text = std::getenv("QV_JOURNAL_BENCH_FRAMES");
    const long n = text != nullptr ? std::atol(text) : 0;
    // Unset, unreadable or small values (10 and below) fall back to 300. The measurement leaves
    // out the first presents, so a very short run would have next to nothing to average.
    return n > 10 ? (uint64_t)n : 300;
}

// No window, a real clock, input by frame number: Enter, then walking and turning, then closed.
class RealClockBackend : public qv::platform::Backend {
public:
    explicit RealClockBackend(uint64_t frames) : frames_limit_(frames), start_(Clock::now()) {}

    bool open_window(const std::string&, int, int) override { return true; }
    bool window_open() const override { return true; }
    bool poll_event(qv::platform::Event& e) override
    {
        using qv::platform::EventKind;
        // Hands out at most one event per frame: a second call before the next present finds the
        // frame already served and returns false, which lets a loop that drains the queue come to
        // an end.
        if (frames_ == given_) {
            return false;
        }
        given_ = frames_;
        if (frames_ == 2) return e = {EventKind::KeyDown, VK_RETURN, 0, 0}, true;
        if (frames_ == 4) return e = {EventKind::KeyUp, VK_RETURN, 0, 0}, true;
        // Up is pressed here and not released again, so the player walks for the rest of the run.
        if (frames_ == 6) return e = {EventKind::KeyDown, VK_UP, 0, 0}, true;
        // Left is held for ten frames in every forty: down at 10, 50, 90, up at 20, 60, 100.
        if (frames_ % 40 == 10) return e = {EventKind::KeyDown, VK_LEFT, 0, 0}, true;
        if (frames_ % 40 == 20) return e = {EventKind::KeyUp, VK_LEFT, 0, 0}, true;
        // Tested after the turning keys, so a limit that lands on one of them closes a frame
        // later. With the default 300, 300 % 40 is 20, so frame 300 releases Left and Close
        // follows at the next poll in a later frame; a test for equality would miss it.
        if (frames_ >= frames_limit_) return e = {EventKind::Close, 0, 0, 0}, true;
        return false;
    }
    uint32_t milliseconds() override
    {
        return (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }
    int64_t calendar_seconds() override { return (int64_t)std::time(nullptr); }
    bool present(const uint32_t*, int, int, int) override
    {
        // The stamp is taken on entry, so with recording on, any work the recorder does before
        // passing the call along falls inside the measured gap.
        presents_.push_back(Clock::now());
        ++frames_;
        return true;
    }
    void message_box(const std::string&, const std::string&, unsigned) override {}
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t) override {}
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }

    std::vector<Clock::time_point> presents_;

private:
    uint64_t frames_limit_;
    uint64_t frames_ = 0;
    // Starts at a number no frame has, so that frame 0 counts as not yet served.
    uint64_t given_ = ~0ull;
    Clock::time_point start_;
};

void run_game(benchmark::State& state, bool record)
{
    const uint64_t frames = frame_count();
    // The process id in the name keeps two benchmark processes from writing the same journal.
    const fs::path journal = fs::temp_directory_path() / ("qv-journal-bench-" + std::to_string(getpid()) + ".qvj");
    double mean_ms = 0, worst_ms = 0, spread_ms = 0, spins = 0, bytes = 0;
    for (auto _ : state) {
        RealClockBackend window(frames);
        // Built over the window and declared after it, so it is destroyed first. It is opened and
        // installed only when recording.
        qv::platform::JournalRecorder recorder(window);
        std::string error;
        if (record && !recorder.open(journal.string(), qv::platform::JournalHeader{}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The game keeps its state in this global, so without the reset the second benchmark would
        // start from where the first one ended.
        game = GameContext{};
        qv::platform::set_backend(record ? static_cast<qv::platform::Backend*>(&recorder) : &window);
        WinMain(nullptr, nullptr, nullptr, 0);
        qv::platform::set_backend(nullptr);
        recorder.finish(error);
        // Read after the game has returned, so it reflects the count left at the end of the run
        // and is not an average over frames.
        spins = (double)game.idle_count * 101;
        // Intervals between presents, the first few (start-up) left out.
        std::vector<double> gaps;
        // The first gap used is the one between presents 5 and 6, counted from zero. A run with
        // six presents or fewer leaves gaps empty, and the figures become zero.
        for (size_t i = 6; i < window.presents_.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::milli>(window.presents_[i] - window.presents_[i - 1]).count());
        }
        double sum = 0, sq = 0;
        worst_ms = 0;
        for (double g : gaps) {
            sum += g;
            sq += g * g;
            worst_ms = std::max(worst_ms, g);
        }
        mean_ms = gaps.empty() ? 0 : sum / gaps.size();
        // The standard deviation, as the mean of squares less the square of the mean. Gaps of 29
        // and 31 ms give 901 - 900 = 1, so a spread of 1 ms. The max stops rounding from passing a
        // tiny negative number to sqrt.
        spread_ms = gaps.empty() ? 0 : std::sqrt(std::max(0.0, sq / gaps.size() - mean_ms * mean_ms));
        bytes = record ? (double)fs::file_size(journal) : 0;
    }
    // After a plain run there is no such file, and remove then just returns false.
    fs::remove(journal);
    state.counters["frame_ms"] = mean_ms;
    state.counters["worst_ms"] = worst_ms;
    state.counters["spread_ms"] = spread_ms;
    state.counters["last_wait_spins"] = spins;
    if (record) {
        state.counters["bytes_per_frame"] = bytes / (double)frames;
        // Ten minutes at 30 ms a frame are 20,000 frames, so 100 bytes per frame would come to 2
        // MB.
        state.counters["MB_per_10min"] = bytes / (double)frames * FRAMES_PER_TEN_MINUTES / 1e6;
    }
}

void BM_LiveRun_Plain(benchmark::State& state)
{
    run_game(state, false);
}
void BM_LiveRun_Recorded(benchmark::State& state)
{
    run_game(state, true);
}

// One iteration is already a whole run of the game, so the counters hold the figures to compare.
BENCHMARK(BM_LiveRun_Plain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveRun_Recorded)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
