// The window as the launcher decided it (from the command line and the settings file) and as the player left
// it: size, position, fullscreen, scaling, key bindings and the rest. Plain data; the game never sees any of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presentation/present_scaling.h"

namespace qv::platform {

// Where the window stands in windowed mode. Sizes are of the client area in screen pixels; 0 means "not known".
struct WindowPlacement {
    int width = 0;
    int height = 0;
    bool has_position = false;  // false: the desktop places the window
    int x = 0;
    int y = 0;
    bool fullscreen = false;
};

// One extra key for one of the game's keys: `key` (a virtual-key code of the keyboard) stands for `game_key`.
struct KeyBinding {
    int key = 0;
    int game_key = 0;
};

// The window as the player asked for it; the game itself still sees its 640 x 480 client area.
struct WindowSettings {
    int scale = 0;              // whole window scale; 0 picks the largest that fits the desktop comfortably
    WindowPlacement placement;  // a size here wins over `scale`; fullscreen starts the window covering the screen
    ScalingFilter scaling = ScalingFilter::Smooth;
    bool busy_wait = false;     // the clock never naps: the game's frame wait spins as it was written to
    bool pause_on_focus_loss = true;
    std::vector<KeyBinding> key_bindings;
    std::string locale_dir;        // where the message boxes' translations are ("": none are looked for)
    std::vector<uint32_t> icon;    // the window's icon, A8R8G8B8 rows, icon_size x icon_size; empty: none
    int icon_size = 0;
};

}  // namespace qv::platform
