// What X11 window managers need to treat the SDL backend's message boxes as the platform's own: transient,
// modal dialog hints set before the box is mapped, and keyboard focus where no window manager hands it out.
// Under another SDL video driver (Wayland, the browser) every call does nothing.
#pragma once

#include <SDL.h>

namespace qv::platform {

// Marks `dialog` (created hidden and not mapped yet) as a modal dialog transient for `owner`:
// WM_TRANSIENT_FOR, _NET_WM_WINDOW_TYPE_DIALOG and _NET_WM_STATE_MODAL. False when they are not X11 windows.
bool mark_modal_dialog(SDL_Window* dialog, SDL_Window* owner);

// Whether a window manager looks after `window` (fullscreen requests, focus): under X11 whether an EWMH manager
// runs; elsewhere (Wayland, another driver) always true, since SDL's own requests are what works there.
bool window_manager_manages(SDL_Window* window);

// Gives a shown window the keyboard: asks the window manager to activate it, or, with none running, sets the
// input focus on it directly (otherwise the keyboard is left on no window once a box closes).
void focus_window(SDL_Window* window);

}  // namespace qv::platform
