// Reading a replay script from a file or standard input: the text through the script parser, with any failure
// printed to standard error as the tool reports it (the file and line of a malformed event).
#pragma once

#include <string>
#include <vector>

#include "replay/script.h"

namespace qv::replay {

// Reads and parses the script ("-" = standard input); prints the error (with its line number) to standard
// error and returns false.
bool load_script(const std::string& path, std::vector<ScriptEvent>& events);

}  // namespace qv::replay
