// Text conversion for the Windows services: the game's ANSI strings are code page 932 (Shift-JIS), the backends
// speak UTF-8. Used by CreateWindowExA (titles) and MessageBoxA (captions and texts).
#pragma once

#include <string>

namespace qv::platform {

// Converts a NUL-terminated code-page-932 string to UTF-8; null gives "". A byte sequence that is not valid
// code page 932 becomes U+FFFD and the conversion goes on, so a bad text is still shown, never dropped.
std::string cp932_to_utf8(const char* text);

}  // namespace qv::platform
