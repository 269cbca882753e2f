// The clocks over SDL_GetTicks64 and the system's realtime clock. A reading within the millisecond of the one
// before naps first: the game's wait polls until the millisecond it waits for, and one poll now costs a nap
// instead of a spin, while the wait still ends in the first reading of that millisecond.
#include "backends/sdl/sdl_clock.h"

#include <SDL.h>

#include <ctime>

namespace qv::platform {

namespace {
constexpr int64_t MS_PER_SECOND = 1000;
constexpr int64_t NS_PER_MS = 1000000;
}  // namespace

uint32_t SdlClock::milliseconds()
{
    uint32_t now = (uint32_t)(SDL_GetTicks64() - paused_ms());
    if (!busy_wait_ && have_reading_ && now == last_reading_) {
        const timespec nap{0, IDLE_NAP_NS};
        nanosleep(&nap, nullptr);
        ++naps_;
        now = (uint32_t)(SDL_GetTicks64() - paused_ms());
    }
    have_reading_ = true;
    last_reading_ = now;
    return now;
}

int64_t SdlClock::calendar_seconds() const
{
    const uint64_t paused = paused_ms();
    if (paused == 0) {
        return (int64_t)std::time(nullptr);
    }
    // The realtime clock in milliseconds less the pauses, so a second's boundary keeps its place in the run.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ms = (int64_t)now.tv_sec * MS_PER_SECOND + now.tv_nsec / NS_PER_MS - (int64_t)paused;
    return ms >= 0 ? ms / MS_PER_SECOND : -((-ms + MS_PER_SECOND - 1) / MS_PER_SECOND);
}

void SdlClock::pause()
{
    if (paused_) return;
    paused_ = true;
    pause_started_ = SDL_GetTicks64();
}

void SdlClock::resume()
{
    if (!paused_) return;
    paused_total_ += SDL_GetTicks64() - pause_started_;
    paused_ = false;
}

uint64_t SdlClock::paused_ms() const
{
    return paused_total_ + (paused_ ? SDL_GetTicks64() - pause_started_ : 0);
}

}  // namespace qv::platform
