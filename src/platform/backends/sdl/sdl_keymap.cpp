// One table from SDL's scancodes to the virtual keys of the Windows layer: letters, digits, function keys and
// the named keys the game or a box may see; everything else is 0 and never reaches the game.
#include "backends/sdl/sdl_keymap.h"

#include "win32/types.h"

namespace qv::platform {

namespace {

constexpr int VK_F1_CODE = 0x70;
constexpr int FUNCTION_KEY_COUNT = 12;
constexpr int DIGIT_KEY_COUNT = 9;  // 1..9; 0 comes last in both SDL and Windows order

}  // namespace

int virtual_key_for(SDL_Scancode code)
{
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return 'A' + (code - SDL_SCANCODE_A);
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return '1' + (code - SDL_SCANCODE_1);
    }
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) {
        return VK_NUMPAD0 + 1 + (code - SDL_SCANCODE_KP_1);
    }
    if (code >= SDL_SCANCODE_F1 && code < SDL_SCANCODE_F1 + FUNCTION_KEY_COUNT) {
        return VK_F1_CODE + (code - SDL_SCANCODE_F1);
    }
    switch (code) {
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    default: return 0;
    }
}
static_assert(SDL_SCANCODE_9 - SDL_SCANCODE_1 + 1 == DIGIT_KEY_COUNT);

int virtual_key_for_button(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return 0;
    }
}

bool is_fullscreen_toggle(const SDL_KeyboardEvent& key)
{
    const SDL_Scancode code = key.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    return code == SDL_SCANCODE_F11 || (enter && (key.keysym.mod & KMOD_ALT) != 0);
}

}  // namespace qv::platform
