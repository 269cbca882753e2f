// The rendering threads a software device starts with: the launcher's or a tool's choice, else QV_THREADS
// from the environment, else the machine's cores less one. In: those choices; out: a count of 1 to 256.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "d3d8/software_device.h"
#include "system/printable_text.h"

namespace qv::d3d8 {

namespace {

constexpr int MAX_RENDER_THREADS = 256;

int chosen_threads = 0;

constexpr const char* ENVIRONMENT_NAME = "QV_THREADS";

// A whole number of 1 to 256 written as digits alone (no sign, no spaces); 0 for anything else.
int parse_threads(const char* text)
{
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > MAX_RENDER_THREADS) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value >= 1 && value <= MAX_RENDER_THREADS ? value : 0;
}

// QV_THREADS's count, read at each device's start; a bad value is said once per process, on one line, and the
// default stands.
int environment_threads()
{
    static bool reported = false;
    const char* value = std::getenv(ENVIRONMENT_NAME);
    if (value == nullptr || *value == '\0') {
        return 0;
    }
    const int parsed = parse_threads(value);
    if (parsed == 0 && !reported) {
        reported = true;
        std::fprintf(stderr, "%s=\"%s\" is not a whole number from 1 to %d; ignored\n", ENVIRONMENT_NAME,
                     platform::escape_control_characters(value).c_str(), MAX_RENDER_THREADS);
    }
    return parsed;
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
    if (const int from_environment = environment_threads(); from_environment > 0) {
        return from_environment;
    }
    // The game's own thread busy-waits between frames: it keeps a core of its own.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, MAX_RENDER_THREADS);
}

}  // namespace qv::d3d8
