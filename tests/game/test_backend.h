// A small backend for the game's tests: events pushed by the test, a millisecond clock that a test can script
// read by read, a settable calendar second, and message boxes recorded and closed at once.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"
#include "win32/types.h"

class TestBackend : public qv::platform::Backend {
public:
    struct Box {
        std::string caption, text;
        unsigned style;
    };
    std::deque<qv::platform::Event> events;
    std::vector<Box> boxes;
    uint32_t clock = 0;
    uint32_t ms_per_read = 1;
    std::function<uint32_t()> clock_script;  // when set, each read returns its next value
    int clock_reads = 0;
    int64_t seconds = 1000000000;
    std::function<void()> on_box;

    bool open_window(const std::string&, int, int) override { return true; }
    bool window_open() const override { return true; }
    bool poll_event(qv::platform::Event& event) override
    {
        if (events.empty()) return false;
        event = events.front();
        events.pop_front();
        return true;
    }
    uint32_t milliseconds() override
    {
        ++clock_reads;
        if (clock_script) return clock_script();
        const uint32_t now = clock;
        clock += ms_per_read;
        return now;
    }
    int64_t calendar_seconds() override { return seconds; }
    bool present(const uint32_t*, int, int, int) override { return true; }
    void message_box(const std::string& caption, const std::string& text, unsigned style) override
    {
        boxes.push_back(Box{caption, text, style});
        if (on_box) on_box();
    }
    void timed_message_box(const std::string& caption, const std::string& text, unsigned style, uint32_t) override
    {
        message_box(caption, text, style);
    }
    int presented_height() const override { return 0; }
    uint64_t paused_ms() const override { return 0; }

    void key(int virtual_key, bool down)
    {
        qv::platform::Event e;
        e.kind = down ? qv::platform::EventKind::KeyDown : qv::platform::EventKind::KeyUp;
        if (virtual_key == VK_LBUTTON) {
            e.kind = down ? qv::platform::EventKind::ButtonDown : qv::platform::EventKind::ButtonUp;
        }
        e.virtual_key = virtual_key;
        events.push_back(e);
    }
};

// Takes every waiting message as the game's loop would, so GetKeyState sees them.
inline void pump_messages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
