// Names of the keyboard's keys and of the game's keys, as a person writes them in the settings file ("W",
// "Space", "Numpad5"; "up", "jump"), and the virtual-key codes they stand for. Case does not matter.
#pragma once

#include <string>

namespace qv::platform {

// The virtual-key code of a keyboard key's name; 0 for a name that is not a key the window reports.
int key_code_for_name(const std::string& name);
// The name of a keyboard key's code as key_code_for_name reads it; "" for a code without one.
std::string key_name_for_code(int code);

// The game's own keys by the names of the settings file: "up", "down", "left", "right" (the arrows), "jump"
// (Shift), "start" (Enter) and "information" (numeric-pad 0).
struct GameKeyName {
    const char* name;
    int code;
};
constexpr int GAME_KEY_COUNT = 7;
extern const GameKeyName GAME_KEYS[GAME_KEY_COUNT];

// Why a key cannot stand for a game key ("F11 switches fullscreen"), or "" when it can: the window's own keys
// (F11, F12 and the pause key P) never reach the game.
std::string reserved_key_reason(int code);

}  // namespace qv::platform
