// memory-write-bandwidth-N and the playing frame against it: how fast this machine streams a fill of a buffer the
// size of a frame's colour and depth to memory on N threads, and how many times that floor each playing frame is.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tasks.h"

namespace qv::bench {
namespace {

// What a frame must write at render scale 1: every pixel's colour (4 bytes) and depth (2 bytes) once.
constexpr size_t FRAME_WIDTH = 640;
constexpr size_t FRAME_HEIGHT = 480;
constexpr size_t COLOUR_BYTES = 4;
constexpr size_t DEPTH_BYTES = 2;
constexpr size_t FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT * (COLOUR_BYTES + DEPTH_BYTES);
constexpr size_t FILLS_PER_RUN = 32;  // a run long enough that waking the threads is a small part of it
constexpr size_t CACHE_LINE = 64;
constexpr double BYTES_PER_GB = 1.0e9;
constexpr double MS_PER_SECOND = 1000.0;

const std::string PLAYING = "frame-playing";
const std::string CURVE_PREFIX = "frame-playing-threads-";
const std::string BANDWIDTH_PREFIX = "memory-write-bandwidth-";

// Copies of the playing-frame rows whose thread count the task name says: frame-playing (one thread) and
// frame-playing-threads-N (copies: rows are added to the list while these are read).
std::map<int, ResultRow> playing_rows(const std::vector<ResultRow>& rows) {
    std::map<int, ResultRow> found;
    for (const ResultRow& row : rows) {
        if (row.task == PLAYING) found.emplace(1, row);
        if (row.task.rfind(CURVE_PREFIX, 0) == 0) {
            const int threads = std::atoi(row.task.c_str() + CURVE_PREFIX.size());
            if (threads > 0) found[threads] = row;
        }
    }
    return found;
}

// Fills `bytes` (a multiple of the cache line, 16-byte aligned) with non-temporal stores where the processor has
// them: the bytes go to memory rather than staying in a cache a frame-sized buffer would fit in.
void stream_fill(uint8_t* out, uint8_t value, size_t bytes) {
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (size_t i = 0; i < bytes; i += CACHE_LINE) {
        auto* line = reinterpret_cast<__m128i*>(out + i);
        _mm_stream_si128(line, v);
        _mm_stream_si128(line + 1, v);
        _mm_stream_si128(line + 2, v);
        _mm_stream_si128(line + 3, v);
    }
    _mm_sfence();
#else
    std::memset(out, value, bytes);
#endif
}

struct Bandwidth {
    double gb_per_second = 0;
    std::optional<double> spread;  // of the runs' rates, GB/s
    int runs = 0;
};

// `threads` threads each fill their own share of one frame-sized buffer, FILLS_PER_RUN times a run, all started
// together; a run's rate is the bytes over the time from the start to the last thread's end.
Bandwidth measure_write_bandwidth(int threads, int runs) {
    const size_t share = (FRAME_BYTES / threads + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    // Each share starts on a cache line.
    std::unique_ptr<uint8_t[]> storage(new uint8_t[share * threads + CACHE_LINE]);
    uint8_t* const buffer = storage.get() + (CACHE_LINE - reinterpret_cast<uintptr_t>(storage.get()) % CACHE_LINE);
    std::barrier sync(threads + 1);
    std::atomic<bool> stop{false};
    std::atomic<int> fill_value{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            uint8_t* mine = buffer + share * t;
            for (;;) {
                sync.arrive_and_wait();
                if (stop) return;
                const int value = fill_value;
                for (size_t f = 0; f < FILLS_PER_RUN; ++f) stream_fill(mine, static_cast<uint8_t>(value + f), share);
                sync.arrive_and_wait();
            }
        });
    }
    const auto run_once = [&] {
        ++fill_value;
        sync.arrive_and_wait();  // start
        sync.arrive_and_wait();  // every share filled
    };
    double spread = NAN;
    int timed = 0;
    const double seconds = time_alone(runs, run_once, &spread, &timed);
    stop = true;
    sync.arrive_and_wait();
    for (std::thread& worker : workers) worker.join();
    // The filled bytes are read once, so that no fill is dead.
    volatile uint8_t sink = buffer[share * threads - 1];
    (void)sink;
    const double bytes = static_cast<double>(FRAME_BYTES) * FILLS_PER_RUN;
    Bandwidth result;
    result.runs = timed;
    result.gb_per_second = seconds > 0 ? bytes / seconds / BYTES_PER_GB : 0;
    // The rate's spread from the time's, to first order about the median.
    if (std::isfinite(spread) && seconds > 0) result.spread = result.gb_per_second * spread / seconds;
    return result;
}

}  // namespace

void run_floor_tasks(const Options& options, std::vector<ResultRow>& rows) {
    if (!options.wanted_group("memory-write-bandwidth") && !options.wanted_group("frame-playing")) return;
    const std::map<int, ResultRow> playing = playing_rows(rows);
    std::vector<int> counts{1};
    for (const auto& [threads, row] : playing)
        if (threads != 1) counts.push_back(threads);
    std::map<int, Bandwidth> bandwidth;
    for (const int threads : counts) {
        const std::string task = BANDWIDTH_PREFIX + std::to_string(threads);
        if (!options.wanted(task) && !playing.count(threads)) continue;
        const Bandwidth measured = measure_write_bandwidth(threads, std::max(options.runs, 1));
        bandwidth[threads] = measured;
        if (!options.wanted(task)) continue;
        ResultRow row;
        row.task = task;
        row.ours = measured.gb_per_second;
        row.unit = "GB/s";
        row.higher_is_better = true;
        row.noise = row.ours_noise = measured.spread;
        row.runs = measured.runs;
        rows.push_back(row);
    }
    // Ours over the floor: the frame's time over the time its bytes take at that bandwidth.
    for (const auto& [threads, frame_row] : playing) {
        const ResultRow* frame = &frame_row;
        const auto measured = bandwidth.find(threads);
        if (measured == bandwidth.end() || measured->second.gb_per_second <= 0) continue;
        const std::string task = frame->task + "-floor";
        if (!options.wanted(task) && !options.wanted(frame->task)) continue;
        const double floor_ms = static_cast<double>(FRAME_BYTES) / BYTES_PER_GB / measured->second.gb_per_second *
                                MS_PER_SECOND;
        ResultRow row;
        row.task = task;
        row.ours = frame->ours / floor_ms;
        row.unit = "x floor";
        row.runs = frame->runs;
        // Relative spreads add, to first order.
        if (frame->ours_noise && measured->second.spread && frame->ours > 0)
            row.noise = row.ours_noise =
                row.ours * (*frame->ours_noise / frame->ours + *measured->second.spread / measured->second.gb_per_second);
        rows.push_back(row);
        std::printf("floor: a frame writes %zu x %zu x (%zu + %zu) = %zu bytes; at %.1f GB/s on %d thread%s that is "
                    "%.3f ms, and %s took %.3f ms\n",
                    FRAME_WIDTH, FRAME_HEIGHT, COLOUR_BYTES, DEPTH_BYTES, FRAME_BYTES,
                    measured->second.gb_per_second, threads, threads == 1 ? "" : "s", floor_ms, frame->task.c_str(),
                    frame->ours);
    }
}

}  // namespace qv::bench
