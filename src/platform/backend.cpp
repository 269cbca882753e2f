// The backend in use, installed by the process entry (window) or by a test or tool (headless), and the
// forwarding base of every wrapper: each call passed to the wrapped backend as it came.
#include "backend.h"

namespace qv::platform {

namespace {
Backend* current_backend = nullptr;
uint64_t generation = 0;
}

Backend* backend()
{
    return current_backend;
}

void set_backend(Backend* b)
{
    current_backend = b;
    ++generation;
}

uint64_t backend_generation()
{
    return generation;
}

bool BackendWrapper::open_window(const std::string& title_utf8, int client_width, int client_height)
{
    return inner_.open_window(title_utf8, client_width, client_height);
}

bool BackendWrapper::window_open() const
{
    return inner_.window_open();
}

bool BackendWrapper::poll_event(Event& event)
{
    return inner_.poll_event(event);
}

uint32_t BackendWrapper::milliseconds()
{
    return inner_.milliseconds();
}

int64_t BackendWrapper::calendar_seconds()
{
    return inner_.calendar_seconds();
}

bool BackendWrapper::present(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    return inner_.present(pixels, width, height, pitch_bytes);
}

int BackendWrapper::presented_height() const
{
    return inner_.presented_height();
}

void BackendWrapper::message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style)
{
    inner_.message_box(caption_utf8, text_utf8, style);
}

void BackendWrapper::timed_message_box(const std::string& caption_utf8, const std::string& text_utf8,
                                       unsigned style, uint32_t close_after_ms)
{
    inner_.timed_message_box(caption_utf8, text_utf8, style, close_after_ms);
}

uint64_t BackendWrapper::paused_ms() const
{
    return inner_.paused_ms();
}

}  // namespace qv::platform
