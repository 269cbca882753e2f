// The journal recorder: a wrapper around any backend that writes what every call returned into a journal file.
// The game cannot tell it from the backend it wraps; the presented height, which changes no run, is not kept.
#pragma once

#include <cstdint>
#include <string>

#include "backend.h"
#include "journal/journal_file.h"

namespace qv::platform {

class JournalRecorder : public BackendWrapper {
public:
    explicit JournalRecorder(Backend& inner) : BackendWrapper(inner) {}
    ~JournalRecorder() override;

    // Creates the journal file and writes its header; false with `error` when it cannot be written.
    bool open(const std::string& path, const JournalHeader& header, std::string& error);
    // Writes the end of the journal and closes it; false when any write failed.
    bool finish(std::string& error);

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override;
    bool window_open() const override;
    bool poll_event(Event& event) override;
    uint32_t milliseconds() override;
    int64_t calendar_seconds() override;
    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override;
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override;
    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override;

private:
    void write(const JournalRecord& record) const;
    void end_clock_run() const;
    // A pause record when the wrapped backend held the run paused during the call just made.
    void note_pause();
    void write_box(const std::string& caption_utf8, const std::string& text_utf8);

    // Mutable: window_open() is a const call that still has to be journalled.
    mutable JournalWriter writer_;
    mutable uint32_t run_ms_ = 0;     // the clock reading being repeated
    mutable uint32_t run_count_ = 0;  // how often; 0 = no run open
    uint64_t frames_ = 0;
    int64_t last_seconds_ = 0;
    uint32_t last_ms_ = 0;
    uint32_t checkpoint_ms_ = 0;
    bool checkpointed_ = false;
    uint64_t paused_ms_ = 0;  // the wrapped backend's paused time as of the last pause record
};

}  // namespace qv::platform
