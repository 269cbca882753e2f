// Writing to a file descriptor the game made itself (journals, settings): all of a text or a failure, never
// a silent short write.
#pragma once

#include <string>

namespace qv::platform {

// Writes all of `text` to `fd`, again after an interrupted or short write; false with errno set when it cannot.
bool write_all(int fd, const std::string& text);

}  // namespace qv::platform
