// The journal player: answers every call the game's run depends on from a journal, still showing pictures and
// boxes through a backend of its own, which also gives the presented height. The journal in, the recorded run out.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "backend.h"
#include "journal/journal_file.h"
#include "journal/records.h"

namespace qv::platform {

class JournalPlayer : public BackendWrapper {
public:
    struct Options {
        // Holds each clock reading back until as much real time has passed (quorvane --play); otherwise as
        // fast as the game asks (quorvane-replay).
        bool paced = false;
        // Ends the run (a close request) once this many frames were presented; 0 = at the journal's end.
        uint64_t frame_limit = 0;
    };

    // Plays `journal` (which must outlive the player); `display` gets the pictures, the boxes and the window
    // and is polled for a close request or Escape, which end the run.
    JournalPlayer(const Journal& journal, Backend& display, const Options& options);

    uint64_t frames() const { return frames_; }
    // Set when the game asked for something other than the journal's next record: the run from then on is no
    // longer the recorded one. Empty while it follows the journal.
    const std::string& divergence() const { return divergence_; }
    bool stopped_by_user() const { return user_stop_; }

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override;
    bool window_open() const override;
    bool poll_event(Event& event) override;
    uint32_t milliseconds() override;
    int64_t calendar_seconds() override;
    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override;
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override;

private:
    // The next record if it is of one of the kinds the call allows; otherwise the run leaves the journal.
    bool expect(const char* call, std::initializer_list<JournalOp> allowed, JournalRecord& record) const;
    bool playing() const { return divergence_.empty() && !stopping_; }
    void hold_until(uint32_t ms);

    const Journal& journal_;
    Options options_;
    mutable JournalCursor cursor_;
    mutable std::string divergence_;
    uint64_t frames_ = 0;
    uint32_t run_ms_ = 0;
    uint32_t run_left_ = 0;
    uint32_t fake_ms_ = 0;        // the clock once the journal has nothing more to say
    int64_t last_seconds_ = 0;
    bool stopping_ = false;       // the journal's end, the frame limit or the user: a close request is due
    bool close_sent_ = false;
    bool user_stop_ = false;
    // Pacing: journal milliseconds since the first reading, and the real time that first reading stands for.
    bool paced_started_ = false;
    uint32_t pace_last_ms_ = 0;
    uint64_t pace_journal_ms_ = 0;
    std::chrono::steady_clock::time_point pace_origin_;
    uint64_t display_paused_ms_ = 0;  // the display's paused time already taken out of the pacing
};

}  // namespace qv::platform
