// Gamepads through SDL's game-controller interface, for the SDL backend: the first controller plugged in drives
// the game with the keys it already knows (d-pad and left stick as arrows, A and the shoulders as Shift, Start as
// Enter, Back as numeric-pad 0) and the right stick as mouse-look. Controllers come and go while the game runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "backend.h"
#include "input/key_sources.h"

union SDL_Event;
struct _SDL_GameController;

namespace qv::platform {

// Stick positions within this distance of the centre (of 32767) count as centred.
constexpr int STICK_DEAD_ZONE = 8000;
// How fast the right stick moves the pointer the game sees, in client pixels per second (a degree each).
constexpr int LOOK_PIXELS_PER_SECOND = 180;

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
    void tick(uint32_t now_ms, std::deque<Event>& out);
    // The game's client size, the pointer's range; and the last pointer position the game saw.
    void set_client_size(int width, int height);
    void note_pointer(int x, int y);
    // Whether this event presses a button that closes a message box (south or Start).
    static bool closes_box(const SDL_Event& e);

private:
    void open_first_available();
    void open(int device_index);
    void close();
    void hold(int input, int virtual_key, bool down, std::deque<Event>& out);
    void axis(int which, int value, uint32_t now_ms, std::deque<Event>& out);

    KeySources& keys_;
    bool available_ = false;
    _SDL_GameController* controller_ = nullptr;
    int32_t instance_ = -1;
    std::map<int, int> held_;  // input -> virtual key, for the inputs of this controller now down
    int right_x_ = 0;
    int right_y_ = 0;
    bool looking_ = false;
    uint32_t look_ms_ = 0;
    int64_t carry_x_ = 0;  // pointer movement below one pixel, in pixel-milliseconds
    int64_t carry_y_ = 0;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    int client_width_ = 640;
    int client_height_ = 480;
};

}  // namespace qv::platform
