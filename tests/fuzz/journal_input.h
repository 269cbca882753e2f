// How the journal fuzz target reads an input: the first byte chooses its form, even for a whole journal file,
// odd for bare records that are compressed here behind a valid header. Shared with the tests, so that a kept
// reproducer is parsed exactly as it was when it failed.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// The header the bare-records form is given: the least a journal reader accepts.
constexpr const char* JOURNAL_MINIMAL_HEADER = "quorvane-journal 1\ngame 1.4\ndata\n";

// The journal file an input stands for; false for the empty input (no form byte) or when compressing fails.
inline bool journal_file_of_input(const uint8_t* data, size_t size, std::string& file)
{
    if (size == 0) {
        return false;
    }
    if (data[0] % 2 == 0) {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        return true;
    }
    uLongf packed = compressBound((uLong)(size - 1));
    std::string body(packed, '\0');
    if (compress(reinterpret_cast<Bytef*>(body.data()), &packed, data + 1, (uLong)(size - 1)) != Z_OK) {
        return false;
    }
    body.resize(packed);
    file = JOURNAL_MINIMAL_HEADER + body;
    return true;
}

}  // namespace fuzz_support
