// Gamepads through SDL's game-controller interface, for the SDL backend: the first controller plugged in drives
// the game through the standard layout's mapping (input/gamepad_keys.h: d-pad and left stick as arrows, A and the
// shoulders as Shift, Start as Enter, Back as numeric-pad 0, the right stick as mouse-look). Controllers come and
// go while the game runs.
#pragma once

#include <cstdint>
#include <deque>

#include "backend.h"
#include "input/gamepad_keys.h"
#include "input/key_sources.h"

union SDL_Event;
struct _SDL_GameController;

namespace qv::platform {

class SdlGamepad {
public:
    // Starts SDL's game-controller subsystem; the controllers already plugged in arrive as added events.
    explicit SdlGamepad(KeySources& keys);
    ~SdlGamepad();
    SdlGamepad(const SdlGamepad&) = delete;
    SdlGamepad& operator=(const SdlGamepad&) = delete;

    // Takes SDL's controller events, adding what the game should see to `out`; false for any other event.
    bool handle(const SDL_Event& e, std::deque<Event>& out);
    // Moves the right stick's pointer for the time since the last call; called on every poll.
    void tick(uint32_t now_ms, std::deque<Event>& out) { keys_.tick(now_ms, out); }
    // The game's client size, the pointer's range; and the last pointer position the game saw.
    void set_client_size(int width, int height) { keys_.set_client_size(width, height); }
    void note_pointer(int x, int y) { keys_.note_pointer(x, y); }
    // Whether this event presses a button that closes a message box (south or Start).
    static bool closes_box(const SDL_Event& e);

private:
    void open_first_available();
    void open(int device_index);
    void close();

    GamepadKeys keys_;  // the standard layout's mapping, shared with the page
    bool available_ = false;
    _SDL_GameController* controller_ = nullptr;
    int32_t instance_ = -1;
};

}  // namespace qv::platform
