// The millisecond clock and calendar time of the game, read through the backend so a scripted run gets
// virtual time. In: nothing. Out: timeGetTime (32 bits, wraps) and crt::time (whole seconds).
#include <time.h>

#include "backend.h"
#include "win32/types.h"

namespace {
constexpr uint64_t MS_PER_SECOND = 1000;
constexpr uint64_t NS_PER_MS = 1000000;
}  // namespace

DWORD WINAPI timeGetTime()
{
    if (qv::platform::Backend* b = qv::platform::backend()) {
        return b->milliseconds();
    }
    // Without a backend (a library used on its own) a wait on this clock must still end.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (DWORD)((uint64_t)now.tv_sec * MS_PER_SECOND + (uint64_t)now.tv_nsec / NS_PER_MS);
}

namespace crt {

time_t time(time_t* out)
{
    qv::platform::Backend* b = qv::platform::backend();
    const time_t now = b != nullptr ? (time_t)b->calendar_seconds() : ::time(nullptr);
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

}  // namespace crt
