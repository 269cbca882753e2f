// The window backend's two clocks as the game sees them: SDL's millisecond ticks and calendar seconds, both
// held still while the run is paused, and a millisecond clock that naps when it is read again and again within
// one millisecond, so the game's busy frame wait leaves the processor to others.
#pragma once

#include <cstdint>

namespace qv::platform {

// How long a repeated reading naps. Short enough that the wait still ends within the millisecond it waits for
// (the kernel adds its timer slack, about 50 us), long enough that the naps cost little: measured on the title
// under Xvfb, 100 us naps cost about 4% of a core more than 900 us ones, 500 us about 1.5% more.
constexpr long IDLE_NAP_NS = 500000;

class SdlClock {
public:
    // With `busy_wait` every reading returns at once, as the game was written to expect.
    explicit SdlClock(bool busy_wait) : busy_wait_(busy_wait) {}

    // The millisecond clock of timeGetTime, less the time spent paused.
    uint32_t milliseconds();
    // Whole seconds of calendar time, less the time spent paused (so they change as often as ever in a run).
    int64_t calendar_seconds() const;

    // Both clocks stand still from pause() to resume(); calls in between change nothing.
    void pause();
    void resume();
    bool paused() const { return paused_; }
    // Real milliseconds spent paused so far, the current pause included.
    uint64_t paused_ms() const;
    // Readings that napped, for the curious (benchmarks, tests).
    uint64_t naps() const { return naps_; }

private:
    bool busy_wait_;
    bool have_reading_ = false;
    uint32_t last_reading_ = 0;
    uint64_t naps_ = 0;
    bool paused_ = false;
    uint64_t pause_started_ = 0;  // SDL ticks when the current pause began
    uint64_t paused_total_ = 0;   // milliseconds of the pauses that ended
};

}  // namespace qv::platform
