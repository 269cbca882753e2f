// A controller in the standard layout onto the game's keys: d-pad and left stick as the arrows, south and the
// shoulders as Shift, Start as Enter, Back as numeric-pad 0, the right stick as the held left button and a pointer
// moved from the centre. Every input holds its key through the key-source merge, so the game sees its own keys only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "backend.h"
#include "input/key_sources.h"

namespace qv::platform {

// The buttons of the standard layout that the game uses (the triggers, stick presses and home button it does not).
enum class PadButton { South, East, West, North, LeftShoulder, RightShoulder, Back, Start, DpadUp, DpadDown, DpadLeft,
                       DpadRight };
enum class PadAxis { LeftX, LeftY, RightX, RightY };

// Stick positions run from -32768 to 32767; within this distance of the centre they count as centred.
constexpr int PAD_STICK_DEAD_ZONE = 8000;
// How fast the right stick moves the pointer the game sees, in client pixels per second (a degree each).
constexpr int PAD_LOOK_PIXELS_PER_SECOND = 180;

class GamepadKeys {
public:
    explicit GamepadKeys(KeySources& keys) : keys_(keys) {}

    // A button went down or up; what the game should see goes to `out`.
    void button(PadButton which, bool down, std::deque<Event>& out);
    // A stick axis moved (a repeated value changes nothing).
    void axis(PadAxis which, int value, uint32_t now_ms, std::deque<Event>& out);
    // Moves the right stick's pointer for the time since the last call.
    void tick(uint32_t now_ms, std::deque<Event>& out);
    // The controller went away: everything it held goes up, as if let go.
    void release_all(uint32_t now_ms, std::deque<Event>& out);
    // Forgets what the controller held without a word to the game (the merge already let go of every key).
    void forget();
    // The game's client size, the pointer's range; and the last pointer position the game saw.
    void set_client_size(int width, int height);
    void note_pointer(int x, int y);
    // Whether this button closes a message box (south or Start).
    static bool closes_box(PadButton which) { return which == PadButton::South || which == PadButton::Start; }

private:
    void hold(int input, int virtual_key, bool down, std::deque<Event>& out);

    KeySources& keys_;
    std::map<int, int> held_;  // input -> virtual key, for the inputs now down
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
