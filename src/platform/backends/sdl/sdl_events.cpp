// The switch itself: SDL's event union sorted into the handler's calls, the only place that reads its type.
// Events of no interest to any window (text input, clipboard, audio) go to on_other and are dropped there.
#include "backends/sdl/sdl_events.h"

namespace qv::platform {

void dispatch_sdl_event(const SDL_Event& event, SdlEventHandler& handler)
{
    switch (event.type) {
    case SDL_QUIT:
        handler.on_quit();
        break;
    case SDL_WINDOWEVENT:
        handler.on_window(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handler.on_key(event.key);
        break;
    case SDL_MOUSEMOTION:
        handler.on_mouse_motion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handler.on_mouse_button(event.button);
        break;
    default:
        handler.on_other(event);
        break;
    }
}

}  // namespace qv::platform
