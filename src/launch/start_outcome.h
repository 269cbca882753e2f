// Whether the game got going, for the process entry: the game's own failure boxes stay as they are, and the
// entry adds one English line and a failing exit status, since a failed start reported as success misleads.
#pragma once

#include <cstdint>
#include <string>

namespace qv::launch {

// What the entry knows once WinMain has returned.
struct StartFacts {
    bool have_backend = false;     // a window backend could be made (a display was reachable)
    std::string display;           // $DISPLAY, or empty
    std::string wayland_display;   // $WAYLAND_DISPLAY, or empty
    bool window_opened = false;    // the backend's window was open when WinMain returned
    uint64_t devices_created = 0;  // during this run of WinMain
};

struct StartOutcome {
    int exit_status = 0;
    std::string message;  // one line for standard error, empty when the game started
};

// The exit status (1 when the game could not start, else the game's own) and the line that says why.
StartOutcome decide_start_outcome(const StartFacts& facts, int game_status);

}  // namespace qv::launch
