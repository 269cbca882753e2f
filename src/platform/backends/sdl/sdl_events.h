// The one switch over SDL's event types. Each window of the SDL backend (the game's and a message box's) is a
// handler that takes the kinds it cares about; the switch itself decides nothing.
#pragma once

#include <SDL.h>

namespace qv::platform {

class SdlEventHandler {
public:
    virtual ~SdlEventHandler() = default;
    virtual void on_quit() {}
    virtual void on_window(const SDL_WindowEvent& /*event*/) {}
    virtual void on_key(const SDL_KeyboardEvent& /*key*/) {}
    virtual void on_mouse_motion(const SDL_MouseMotionEvent& /*motion*/) {}
    virtual void on_mouse_button(const SDL_MouseButtonEvent& /*button*/) {}
    // Controller events and anything else SDL sends.
    virtual void on_other(const SDL_Event& /*event*/) {}
};

void dispatch_sdl_event(const SDL_Event& event, SdlEventHandler& handler);

}  // namespace qv::platform
