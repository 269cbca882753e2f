// The journal player: answers every call the game's run depends on from a journal, still showing pictures and
// boxes through a backend of its own, which also gives the presented height. The journal in, the recorded run out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "backend.h"
#include "journal/journal_file.h"
#include "journal/records.h"

namespace qv::platform {

// Thrown out of the game's run when it goes on although the run is over (a journal that says the window never
// opened leaves the game no window to close): whoever runs the game catches it, says why and ends with a failure.
class PlaybackAbandoned : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JournalPlayer : public BackendWrapper {
public:
    using PaceTime = std::chrono::steady_clock::time_point;
    // Real time for a paced player: the time now, and a sleep of the given length. Empty members stand for the
    // steady clock and a real sleep; tests give their own.
    struct PaceClock {
        std::function<PaceTime()> now;
        std::function<void(std::chrono::milliseconds)> sleep;
    };

    struct Options {
        // Holds each clock reading back until as much real time has passed (quorvane --play); otherwise as
        // fast as the game asks (quorvane-replay).
        bool paced = false;
        // Ends the run (a close request) once this many frames were presented; 0 = at the journal's end.
        uint64_t frame_limit = 0;
        PaceClock clock;
    };

    // The longest real wait for one recorded clock step: a recording suspended with Ctrl+Z, or a machine that
    // slept, plays back as a pause this long. The wait goes in slices, each followed by a look at the display
    // for Escape or a close.
    static constexpr uint32_t MAX_PACED_STEP_MS = 1000;
    static constexpr uint32_t PACE_SLICE_MS = 20;
    // The longest a replayed box stays open by itself: time to read it, not the hour it may have waited once.
    static constexpr uint32_t MAX_PLAYED_BOX_MS = 10000;
    // Frames the game may still run once its run is to end (the journal spent or left, the user, the frame
    // limit) before the player gives up on it with PlaybackAbandoned; a game that takes its close needs one.
    static constexpr uint64_t FRAMES_AFTER_THE_END = 64;

    // Plays `journal` (which must outlive the player); `display` gets the pictures, the boxes and the window
    // and is polled for a close request or Escape, which end the run.
    JournalPlayer(const Journal& journal, Backend& display, const Options& options);

    uint64_t frames() const { return frames_; }
    // Set when the game asked for something other than the journal's next record: the run from then on is no
    // longer the recorded one. Empty while it follows the journal.
    const std::string& divergence() const { return divergence_; }
    bool stopped_by_user() const { return user_stop_; }
    // Recorded clock steps and boxes played shorter than they were (MAX_PACED_STEP_MS, MAX_PLAYED_BOX_MS).
    uint64_t shortened_waits() const { return shortened_; }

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
    // Takes the display's own events; true when one of them asks to end the playback.
    bool display_asks_to_stop();
    PaceTime pace_now() const;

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
    uint64_t frames_past_end_ = 0;  // frames presented since the run was to end
    uint64_t shortened_ = 0;
    // Pacing: journal milliseconds since the first reading, and the real time that first reading stands for.
    bool paced_started_ = false;
    uint32_t pace_last_ms_ = 0;
    uint64_t pace_journal_ms_ = 0;
    std::chrono::steady_clock::time_point pace_origin_;
    uint64_t display_paused_ms_ = 0;  // the display's paused time already taken out of the pacing
};

}  // namespace qv::platform
