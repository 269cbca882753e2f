// Replay scripts: one input event a line ("FRAME down KEY", "FRAME up KEY", "FRAME mouse X Y", "FRAME close"),
// "#" comments and blank lines. Text in, the events in file order or the first malformed line out; frames
// never go down from one event to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::replay {

enum class ScriptAction { KeyDown, KeyUp, MouseMove, Close };

// One scripted event, taken by the message loop before frame `frame` (counted from 0) runs.
struct ScriptEvent {
    uint64_t frame = 0;
    ScriptAction action = ScriptAction::Close;
    int virtual_key = 0;  // KeyDown, KeyUp: VK_UP ... VK_RETURN, VK_LBUTTON
    int x = 0;            // MouseMove: client pixels
    int y = 0;
    size_t line = 0;      // 1-based line of the script it came from
};

struct ScriptParseResult {
    bool ok = false;
    std::vector<ScriptEvent> events;  // in file order; empty when !ok
    size_t error_line = 0;            // 1-based line of the first malformed line when !ok
    std::string error;                // what is wrong with that line
};

// Mouse positions lie inside the client area; anything else cannot come from the window.
constexpr int SCRIPT_CLIENT_WIDTH = 640;
constexpr int SCRIPT_CLIENT_HEIGHT = 480;
// Frames beyond this cannot be reached by any run and most likely are typing errors.
constexpr uint64_t SCRIPT_MAX_FRAME = 1000000000000ull;

ScriptParseResult parse_script(std::string_view text);

// The virtual-key code of a script key name (UP DOWN LEFT RIGHT SHIFT LBUTTON NUMPAD0 RETURN), or 0.
int script_key_code(std::string_view name);
// The script name of a virtual-key code, or null.
const char* script_key_name(int virtual_key);

}  // namespace qv::replay
