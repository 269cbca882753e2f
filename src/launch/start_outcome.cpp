// The start-up outcome: a missing display, or no device for the window. Each line names the cause and what to
// do about it.
#include "launch/start_outcome.h"

namespace qv::launch {

// Tests the stages of a start in order (backend, window, device), so the message names the
// earliest one that failed and the later branches can rely on the earlier ones having passed.
StartOutcome decide_start_outcome(const StartFacts& facts, int game_status)
{
    constexpr int EXIT_START_FAILED = 1;
    StartOutcome outcome;
    // One created device is enough: window_opened is not consulted, so a game that closed its
    // window before returning still counts as started. With 2 devices and game_status 3 the result
    // is 3 and no message.
    if (facts.have_backend && facts.devices_created > 0) {
        outcome.exit_status = game_status;
        return outcome;
    }
    // From here on game_status is dropped, so a WinMain that returned 0 without a device still
    // exits with 1.
    outcome.exit_status = EXIT_START_FAILED;
    if (!facts.have_backend && facts.display.empty() && facts.wayland_display.empty()) {
        outcome.message = "quorvane: cannot start: neither DISPLAY nor WAYLAND_DISPLAY is set, so there is no display "
                          "to open the game window on; start it from a graphical desktop, or try 'make demo' for a "
                          "headless scripted run.";
    } else if (!facts.have_backend) {
        // At least one of the two is non-empty here, and DISPLAY wins when both are set.
        const std::string named = !facts.display.empty() ? "DISPLAY=" + facts.display
                                                          : "WAYLAND_DISPLAY=" + facts.wayland_display;
        outcome.message = "quorvane: cannot start: the display " + named +
                          " cannot be opened; check that the desktop is running and that this user may "
                          "use it, or try 'make demo' for a headless scripted run.";
    } else if (!facts.window_opened) {
        outcome.message = "quorvane: cannot start: the game window did not open, so no Direct3D device could be "
                          "created; see the message above, and check the display.";
    } else {
        // Left over for a backend whose window is open but devices_created is 0.
        outcome.message = "quorvane: cannot start: no Direct3D device could be created for the game window (all "
                          "three attempts were refused); check the display's colour depth and free memory.";
    }
    return outcome;
}

}  // namespace qv::launch
