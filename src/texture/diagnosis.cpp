// The reason a reader notes as it fails, kept in a slot of the calling thread while decode_image_diagnosed
// runs that reader: the readers' signatures stay as they are, and an undiagnosed decode pays one test.
#include "texture/diagnosis.h"

#include <cstdarg>
#include <cstdio>

namespace qv::texture {

namespace {

constexpr size_t REASON_SIZE = 256;

// The reason of the reader now running, while a diagnosed decode listens; null otherwise.
thread_local std::string* listening = nullptr;

}  // namespace

bool diagnosing()
{
    return listening != nullptr;
}

void note_reader_failure(const char* format, ...)
{
    if (!listening || !listening->empty()) return;
    char text[REASON_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *listening = text;
}

void listen_for_reason(std::string* reason)
{
    listening = reason;
}

}  // namespace qv::texture
