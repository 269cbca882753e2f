// A backend that counts how often each of its calls is made and answers each with a fixed value of its own,
// so a test can see which calls a wrapper passed down and which answers came back up unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "backend.h"

namespace qv::test {

// Every call of the backend interface, one each.
enum class BackendCall {
    OpenWindow,
    WindowOpen,
    PollEvent,
    Milliseconds,
    CalendarSeconds,
    Present,
    PresentedHeight,
    MessageBox,
    TimedMessageBox,
    PausedMs,
    Count
};

constexpr const char* backend_call_name(BackendCall call)
{
    constexpr const char* NAMES[] = {"open_window", "window_open", "poll_event", "milliseconds", "calendar_seconds",
                                     "present", "presented_height", "message_box", "timed_message_box",
                                     "paused_ms"};
    return NAMES[static_cast<size_t>(call)];
}

class CountingBackend : public platform::Backend {
public:
    // The answers, each unlike any default a wrapper could give by itself.
    static constexpr uint32_t MILLISECONDS = 4242;
    static constexpr int64_t CALENDAR_SECONDS = 1234567;
    static constexpr int PRESENTED_HEIGHT = 960;
    static constexpr uint64_t PAUSED_MS = 31337;

    int count(BackendCall call) const { return counts_[static_cast<size_t>(call)]; }

    bool open_window(const std::string&, int, int) override { return note(BackendCall::OpenWindow), true; }
    bool window_open() const override { return note(BackendCall::WindowOpen), true; }
    // No events wait: a wrapper that drains the queue asks once.
    bool poll_event(platform::Event&) override { return note(BackendCall::PollEvent), false; }
    uint32_t milliseconds() override { return note(BackendCall::Milliseconds), MILLISECONDS; }
    int64_t calendar_seconds() override { return note(BackendCall::CalendarSeconds), CALENDAR_SECONDS; }
    bool present(const uint32_t*, int, int, int) override { return note(BackendCall::Present), true; }
    int presented_height() const override { return note(BackendCall::PresentedHeight), PRESENTED_HEIGHT; }
    void message_box(const std::string&, const std::string&, unsigned) override { note(BackendCall::MessageBox); }
    void timed_message_box(const std::string&, const std::string&, unsigned, uint32_t) override
    {
        note(BackendCall::TimedMessageBox);
    }
    uint64_t paused_ms() const override { return note(BackendCall::PausedMs), PAUSED_MS; }

private:
    void note(BackendCall call) const { ++counts_[static_cast<size_t>(call)]; }

    mutable std::array<int, static_cast<size_t>(BackendCall::Count)> counts_{};
};

}  // namespace qv::test
