// The window backend over SDL2: what the launcher decided about the window goes in, a Backend comes out.
// Null when no display can be opened, so the game then takes its own failure path.
#pragma once

#include "backend.h"
#include "presentation/window_settings.h"

namespace qv::platform {

// A backend with a window the player can move, resize and make fullscreen: the launcher reads back where the
// player left it, to remember it.
class WindowBackend : public Backend {
public:
    // The window's windowed size and position and whether it is fullscreen; all zero before it opened.
    virtual WindowPlacement placement() const = 0;
};

// A new window backend (owned by the caller); null when no display can be opened.
WindowBackend* create_sdl_backend(const WindowSettings& settings);

}  // namespace qv::platform
