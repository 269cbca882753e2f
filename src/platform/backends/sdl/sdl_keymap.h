// The SDL backend's keyboard and mouse-button map onto the Windows layer's virtual keys, and the keys the window
// itself owns (the fullscreen toggles). Scancodes, not key symbols, so a key means the same on every layout.
#pragma once

#include <SDL.h>

namespace qv::platform {

// The virtual-key code of a physical key; 0 for keys the Windows layer does not name. Numeric-pad 0 is
// VK_NUMPAD0 with Num Lock on or off.
int virtual_key_for(SDL_Scancode code);
int virtual_key_for_button(Uint8 button);

// Alt+Enter and F11: they toggle fullscreen and never reach the game.
bool is_fullscreen_toggle(const SDL_KeyboardEvent& key);

}  // namespace qv::platform
