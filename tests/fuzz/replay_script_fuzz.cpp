// Fuzz target: the replay script parser over arbitrary text. Either events in frame-valid form or an error
// naming a line that exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "replay/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qv::replay::ScriptParseResult result = qv::replay::parse_script(text);
    if (!result.ok && (result.error_line == 0 || !result.events.empty())) {
        std::abort();
    }
    for (const qv::replay::ScriptEvent& event : result.events) {
        if (event.frame > qv::replay::SCRIPT_MAX_FRAME || event.line == 0) {
            std::abort();
        }
    }
    return 0;
}
