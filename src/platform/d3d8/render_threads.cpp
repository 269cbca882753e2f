// The rendering threads a software device starts with: the launcher's or a tool's choice, else QV_THREADS
// from the environment, else the machine's cores less one. In: those choices; out: a count of 1 to 256.
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "d3d8/software_device.h"

namespace qv::d3d8 {

namespace {

constexpr int MAX_RENDER_THREADS = 256;

int chosen_threads = 0;

int parse_threads(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= MAX_RENDER_THREADS ? static_cast<int>(value) : 0;
}

}  // namespace

void set_render_threads(int threads)
{
    chosen_threads = std::clamp(threads, 0, MAX_RENDER_THREADS);
}

int render_thread_count()
{
    if (chosen_threads > 0) {
        return chosen_threads;
    }
    if (const int from_environment = parse_threads(std::getenv("QV_THREADS")); from_environment > 0) {
        return from_environment;
    }
    // The game's own thread busy-waits between frames: it keeps a core of its own.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, MAX_RENDER_THREADS);
}

}  // namespace qv::d3d8
