// Writing to a file descriptor the game made itself: the whole text, or false with the system's errno.
// In: a descriptor open for writing and the bytes; out: whether every byte was written.
#include "system/output_file.h"

#include <unistd.h>

#include <cerrno>

namespace qv::platform {

bool write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

}  // namespace qv::platform
