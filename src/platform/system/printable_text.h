// Text from a file (a journal's header, a script, a file name) made safe to print on a terminal: control
// characters become escapes, so a file can neither retitle nor clear the terminal that shows a message about it.
#pragma once

#include <string>

namespace qv::platform {

// `text` with every control character (C0, DEL and the C1 range) and every byte that is not part of valid
// UTF-8 written as \xNN, and the backslash itself as \\; everything else unchanged.
std::string escape_control_characters(const std::string& text);

}  // namespace qv::platform
