// The key-name table: letters, digits, the numeric pad, function keys and the named keys the window reports,
// with Windows' virtual-key codes (the ones the game's GetKeyState takes).
#include "input/key_names.h"

#include <strings.h>


namespace qv::platform {

namespace {

constexpr int CODE_BACK = 0x08, CODE_TAB = 0x09, CODE_RETURN = 0x0D, CODE_SHIFT = 0x10, CODE_CONTROL = 0x11,
              CODE_MENU = 0x12, CODE_ESCAPE = 0x1B, CODE_SPACE = 0x20, CODE_LEFT = 0x25, CODE_UP = 0x26,
              CODE_RIGHT = 0x27, CODE_DOWN = 0x28, CODE_INSERT = 0x2D, CODE_NUMPAD0 = 0x60, CODE_F1 = 0x70;
constexpr int DIGITS = 10;
constexpr int LETTERS = 26;
constexpr int FUNCTION_KEYS = 12;
// F1 is offset 0, so F11 is offset 10: 0x70 + 10 = 0x7A.
constexpr int CODE_F11 = CODE_F1 + 10;
constexpr int CODE_F12 = CODE_F1 + 11;
constexpr int CODE_PAUSE_KEY = 'P';

struct NamedKey {
    const char* name;
    int code;
};

// Read in both directions: name to code ignoring case, and code to name as spelled here. Names and
// codes must each stay unique, since the first match wins.
constexpr NamedKey NAMED_KEYS[] = {
    {"Up", CODE_UP},       {"Down", CODE_DOWN},     {"Left", CODE_LEFT},       {"Right", CODE_RIGHT},
    {"Shift", CODE_SHIFT}, {"Ctrl", CODE_CONTROL},  {"Alt", CODE_MENU},        {"Enter", CODE_RETURN},
    {"Escape", CODE_ESCAPE}, {"Space", CODE_SPACE}, {"Tab", CODE_TAB},         {"Backspace", CODE_BACK},
    {"Insert", CODE_INSERT},
};

}  // namespace

// Rows must match GAME_KEY_COUNT: an extra one does not compile, and a lacking one would leave a
// null name.
const GameKeyName GAME_KEYS[GAME_KEY_COUNT] = {
    {"up", CODE_UP},       {"down", CODE_DOWN},    {"left", CODE_LEFT},           {"right", CODE_RIGHT},
    {"jump", CODE_SHIFT},  {"start", CODE_RETURN}, {"information", CODE_NUMPAD0},
};

// Tries the table first, then spells out each code from 0 to 255 and compares, so the patterns for
// letters, digits, numeric pad and function keys live only in key_name_for_code. "numpad5" matches
// at 0x65. Codes without a name are skipped, so an empty name gives 0.
int key_code_for_name(const std::string& name)
{
    for (const NamedKey& key : NAMED_KEYS) {
        if (strcasecmp(name.c_str(), key.name) == 0) return key.code;
    }
    for (int code = 0; code < 256; ++code) {
        const std::string known = key_name_for_code(code);
        if (!known.empty() && strcasecmp(name.c_str(), known.c_str()) == 0) return code;
    }
    return 0;
}

// The ranges do not overlap, but letter codes are capitals only: 'a' is 0x61, which lies in the
// numeric pad's range and gives "Numpad1".
std::string key_name_for_code(int code)
{
    if (code >= 'A' && code < 'A' + LETTERS) return std::string(1, (char)code);
    if (code >= '0' && code < '0' + DIGITS) return std::string(1, (char)code);
    if (code >= CODE_NUMPAD0 && code < CODE_NUMPAD0 + DIGITS) return "Numpad" + std::to_string(code - CODE_NUMPAD0);
    if (code >= CODE_F1 && code < CODE_F1 + FUNCTION_KEYS) return "F" + std::to_string(code - CODE_F1 + 1);
    for (const NamedKey& key : NAMED_KEYS) {
        if (key.code == code) return key.name;
    }
    return "";
}

// A code that names no key also gets "", so a 0 from key_code_for_name has to be caught
// separately.
std::string reserved_key_reason(int code)
{
    switch (code) {
    case CODE_F11: return "F11 switches fullscreen";
    case CODE_F12: return "F12 saves a screenshot";
    case CODE_PAUSE_KEY: return "P pauses the game";
    default: return "";
    }
}

}  // namespace qv::platform
