// The window backend over SDL2: what the launcher decided about the window goes in, a Backend comes out.
// Null when no display can be opened, so the game then takes its own failure path.
#pragma once

#include "backend.h"
#include "presentation/present_scaling.h"

namespace qv::platform {

// The window as the player asked for it; the game itself still sees its 640 x 480 client area.
struct WindowSettings {
    int scale = 0;            // whole window scale; 0 picks the largest that fits the desktop comfortably
    bool fullscreen = false;  // start in desktop fullscreen
    ScalingFilter scaling = ScalingFilter::Smooth;
};

// A new window backend (owned by the caller); null when no display can be opened.
Backend* create_sdl_backend(const WindowSettings& settings);

}  // namespace qv::platform
