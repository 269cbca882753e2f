// The headless backend: no window, a virtual millisecond clock, input events fed from a script, every presented
// picture handed to a capture sink, message boxes closed at once and recorded, and chosen presents made to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend.h"

namespace qv::platform {

struct MessageBoxRecord {
    uint64_t frame = 0;       // frames presented before the box opened
    std::string caption;      // UTF-8
    std::string text;         // UTF-8
    unsigned style = 0;
};

class HeadlessBackend : public Backend {
public:
    struct Options {
        int64_t epoch_seconds = 1000000000;  // calendar time at virtual clock 0
        uint32_t work_ms = 5;                // virtual milliseconds each present adds
        uint32_t ms_per_clock_read = 1;      // each milliseconds() call returns the clock, then adds this
    };

    HeadlessBackend();
    explicit HeadlessBackend(const Options& options);
    ~HeadlessBackend() override;

    // Queues an event that poll_event hands out once `frame` frames have been presented, i.e. before frame
    // number `frame` (counted from 0) runs. Events of one frame come out in the order queued.
    void queue_event(uint64_t frame, const Event& event);
    // Called with each presented picture and its frame number (0 for the first present).
    void set_capture(std::function<void(uint64_t frame, const uint32_t* pixels, int width, int height,
                                        int pitch_bytes)> sink);
    // Decides per frame number whether its present fails (the device is then lost for that frame).
    void set_present_failure(std::function<bool(uint64_t frame)> fails);
    // Called when a message box opens (before it closes itself).
    void set_message_box_hook(std::function<void(const MessageBoxRecord&)> hook);

    uint64_t frames_presented() const;
    uint32_t clock_ms() const;
    const std::vector<MessageBoxRecord>& message_boxes() const;

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override;
    bool window_open() const override;
    bool poll_event(Event& event) override;
    uint32_t milliseconds() override;
    int64_t calendar_seconds() override;
    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override;
    int presented_height() const override;
    uint64_t paused_ms() const override { return 0; }  // a script never pauses
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override;
    // Closes at once, like every box here: the virtual clock does not run while a box is open.
    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override;

private:
    struct State;
    State* state_;
};

}  // namespace qv::platform
