// A builder of one JSON object per line: numbers, floats that read back to the same 32-bit value, and strings
// escaped so that every line is valid UTF-8 JSON whatever bytes the text carried.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::replay {

// Appends `value` printed with %.9g (enough digits to read back the same float); non-finite values, which JSON
// cannot hold, become null.
void append_json_float(std::string& out, float value);
void append_json_int(std::string& out, int64_t value);
void append_json_uint(std::string& out, uint64_t value);
// Appends a quoted JSON string. Valid UTF-8 passes through; control characters, quotes and backslashes are
// escaped; each byte of an invalid UTF-8 sequence becomes U+FFFD.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace qv::replay
