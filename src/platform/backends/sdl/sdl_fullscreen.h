// Fullscreen for the game window, with or without a window manager: SDL's desktop fullscreen where a manager
// carries it out, else the window itself moved and resized to cover its screen; either way the way back gives
// the window its size and position again.
#pragma once

#include <SDL.h>

#include "presentation/window_settings.h"

namespace qv::platform {

class SdlFullscreen {
public:
    // Turns fullscreen on or off; nothing happens when it already is so.
    void set(SDL_Window* window, bool on);
    void toggle(SDL_Window* window) { set(window, !active(window)); }
    bool active(SDL_Window* window) const;
    // The window's windowed size and position: the ones it has, or while fullscreen the ones it comes back to.
    WindowPlacement placement(SDL_Window* window) const;

private:
    bool own_ = false;     // covering the screen ourselves (no window manager)
    bool own_on_ = false;
    SDL_Rect restore_{};   // the windowed position and size before fullscreen
};

}  // namespace qv::platform
