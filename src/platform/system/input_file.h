// Files a person names or sends (journals, scripts, texture files to hash, settings): opened without blocking,
// held to what they are (a regular file, or a device or pipe where the caller allows one) and read up to a limit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv::platform {

enum class InputKind {
    RegularOnly,   // a regular file and nothing else: a folder, device, FIFO or socket is refused
    AllowStreams,  // a pipe or a character device too, read until its end or the limit, whichever comes first
};

// One open input file. The open never blocks (a FIFO without a writer opens at once and then reads as empty),
// and what is checked is what was opened.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with `error` ("PATH: why") when it cannot be opened or is not what `kind` allows.
    bool open(const std::string& path, InputKind kind, std::string& error);
    // Up to `size` bytes into `buffer`: the count, 0 at the end, -1 with `error` set on a failure.
    ssize_t read(void* buffer, size_t size, std::string& error);
    bool regular() const { return regular_; }
    // The size the file had when it was opened (regular files only; a stream has none).
    uint64_t size_at_open() const { return size_; }

private:
    int fd_ = -1;
    bool regular_ = false;
    uint64_t size_ = 0;
    std::string path_;
};

// "N MiB" or "N bytes", for messages about a limit.
std::string size_limit_text(uint64_t limit);

// Reads the whole file at `path` into `bytes`; false with `error` ("PATH: why") when it cannot be opened, is
// not what `kind` allows, cannot be read, or holds more than `limit` bytes (counted as read, not as told).
bool read_input_file(const std::string& path, size_t limit, InputKind kind, std::string& bytes, std::string& error);

// Reads a regular file in pieces, giving each to `piece`, without holding it whole; false with `error` as above.
// `size` is the number of bytes read.
bool stream_regular_file(const std::string& path, uint64_t limit,
                         const std::function<void(const uint8_t* data, size_t size)>& piece, uint64_t& size,
                         std::string& error);

}  // namespace qv::platform
