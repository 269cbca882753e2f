// Script files: read whole (standard input too) before parsing, so the parser sees one text. A script is a file
// someone may send: it is opened without blocking, a folder is said to be one, and a pipe or a device (standard
// input among them) is read only up to the limit, counted as read.
#include "replay/script_file.h"

#include <iostream>

#include "system/input_file.h"

namespace qv::replay {

namespace {

constexpr const char* STANDARD_STREAM = "-";
constexpr const char* STANDARD_INPUT_PATH = "/dev/stdin";
// A script is a line per event: a hundred thousand frames of busy play take a few megabytes.
constexpr size_t SCRIPT_MAX_BYTES = 64u << 20;

}  // namespace

bool load_script(const std::string& path, std::vector<ScriptEvent>& events)
{
    std::string text, error;
    const std::string opened = path == STANDARD_STREAM ? STANDARD_INPUT_PATH : path;
    if (!platform::read_input_file(opened, SCRIPT_MAX_BYTES, platform::InputKind::AllowStreams, text, error)) {
        // The error begins with the path opened: standard input is named as such.
        const bool from_input = path == STANDARD_STREAM && error.rfind(opened, 0) == 0;
        std::cerr << "quorvane-replay: cannot open the script "
                  << (from_input ? "from standard input" + error.substr(opened.size()) : error) << "\n";
        return false;
    }
    ScriptParseResult parsed = parse_script(text);
    if (!parsed.ok) {
        std::cerr << (path == STANDARD_STREAM ? "<stdin>" : path) << ":" << parsed.error_line
                  << ": error: " << parsed.error << "\n";
        return false;
    }
    events = std::move(parsed.events);
    return true;
}

}  // namespace qv::replay
