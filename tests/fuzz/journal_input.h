// The journal fuzz target's input as a journal file, shared with the tests that replay its reproducers: the
// first byte chooses the form, even for a whole file as it is, odd for raw records compressed behind a header.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// The header raw records are put behind: the fewest lines a reader accepts.
constexpr const char* PLAIN_JOURNAL_HEADER = "quorvane-journal 1\ngame 1.4\ndata\n";

// The journal file an input stands for; empty for an empty input.
inline std::string journal_file_of(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return {};
    }
    if (data[0] % 2 == 0) {
        return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    uLongf packed = compressBound((uLong)(size - 1));
    std::string body(packed, '\0');
    if (compress(reinterpret_cast<Bytef*>(body.data()), &packed, data + 1, (uLong)(size - 1)) != Z_OK) {
        return {};
    }
    body.resize(packed);
    return PLAIN_JOURNAL_HEADER + body;
}

}  // namespace fuzz_support
