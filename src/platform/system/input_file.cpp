// Opening and reading untrusted files: open(2) with O_NONBLOCK (a FIFO without a writer cannot hang the open),
// fstat on the open descriptor (what was opened is what is checked), and reads counted as they come, so a
// device that never ends (/dev/zero) stops at the limit like a file that is too large.
#include "system/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qv::platform {

namespace {
constexpr size_t READ_PIECE = 64u << 10;
constexpr uint64_t MIB = 1u << 20;
}  // namespace

std::string size_limit_text(uint64_t limit)
{
    return limit >= MIB && limit % MIB == 0 ? std::to_string(limit / MIB) + " MiB" : std::to_string(limit) + " bytes";
}

InputFile::~InputFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& path, InputKind kind, std::string& error)
{
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    regular_ = S_ISREG(info.st_mode);
    const bool stream = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!regular_ && !(stream && kind == InputKind::AllowStreams)) {
        error = path + (S_ISDIR(info.st_mode) ? ": is a folder, not a file"
                                              : ": is not a regular file (a device, pipe or socket)");
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!regular_) {
        // A pipe's writer may be slower than this reader: from here on a read waits for it.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    size_ = regular_ ? (uint64_t)info.st_size : 0;
    return true;
}

ssize_t InputFile::read(void* buffer, size_t size, std::string& error)
{
    while (true) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) return got;
        if (errno != EINTR) {
            error = path_ + ": " + std::strerror(errno);
            return -1;
        }
    }
}

bool read_input_file(const std::string& path, size_t limit, InputKind kind, std::string& bytes, std::string& error)
{
    bytes.clear();
    InputFile file;
    if (!file.open(path, kind, error)) {
        return false;
    }
    const std::string too_large = path + ": larger than " + size_limit_text(limit);
    if (file.regular()) {
        if (file.size_at_open() > limit) {
            error = too_large;
            return false;
        }
        bytes.reserve((size_t)file.size_at_open());
    }
    // The bytes actually read count, whatever the size said: a file may grow, and a device has none.
    std::vector<char> piece(READ_PIECE);
    while (true) {
        const ssize_t got = file.read(piece.data(), piece.size(), error);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (bytes.size() + (size_t)got > limit) {
            error = too_large;
            std::string().swap(bytes);
            return false;
        }
        bytes.append(piece.data(), (size_t)got);
    }
}

bool stream_regular_file(const std::string& path, uint64_t limit,
                         const std::function<void(const uint8_t* data, size_t size)>& piece, uint64_t& size,
                         std::string& error)
{
    size = 0;
    InputFile file;
    if (!file.open(path, InputKind::RegularOnly, error)) {
        return false;
    }
    std::vector<uint8_t> buffer(READ_PIECE);
    while (true) {
        const ssize_t got = file.read(buffer.data(), buffer.size(), error);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (size + (uint64_t)got > limit) {
            error = path + ": larger than " + size_limit_text(limit);
            return false;
        }
        size += (uint64_t)got;
        piece(buffer.data(), (size_t)got);
    }
}

}  // namespace qv::platform
