// Several inputs may stand for one virtual key (both Shift keys, the keyboard and a controller, the mouse button
// and the right stick): the key is down while any of them holds it. Only the first press and the last release
// reach the game.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qv::platform {

// Input numbers by source, so that every physical input has its own.
constexpr int KEYBOARD_INPUT_BASE = 0;         // + the backend's number of the physical key (SDL's scancode)
constexpr int MOUSE_INPUT_BASE = 0x1000;       // + mouse button
constexpr int CONTROLLER_INPUT_BASE = 0x2000;  // + the controller's own input number
constexpr int TOUCH_INPUT_BASE = 0x3000;       // + the on-screen control's number

class KeySources {
public:
    // Records that `input` now holds (or lets go of) `virtual_key`. True when the key as the game sees it
    // changed: it went down with its first holder or up with its last. A repeated report changes nothing.
    bool set(int virtual_key, int input, bool down);
    bool down(int virtual_key) const;
    // Lets go of everything: the virtual keys that were down, each once, in ascending order. A later release
    // of any input then changes nothing.
    std::vector<int> release_all();

private:
    std::map<int, int> holder_of_;     // input -> the virtual key it holds
    std::map<int, int> holder_count_;  // virtual key -> inputs holding it
};

}  // namespace qv::platform
