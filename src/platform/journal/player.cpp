// The player: each call takes the journal's next record, which must be of that call's kind, and returns what
// the recorded backend returned. When the game asks for something else (other files, another build) the run
// has left the journal: that is noted once, and from then on the clock runs on and a close request ends it.
#include "journal/player.h"

#include <thread>

#include "journal/hashes.h"
#include "win32/types.h"

namespace qv::platform {

namespace {

const char* op_name(JournalOp op)
{
    switch (op) {
    case JournalOp::PollEmpty: return "an empty event poll";
    case JournalOp::KeyDown: case JournalOp::KeyUp: return "a key event";
    case JournalOp::ButtonDown: case JournalOp::ButtonUp: return "a mouse-button event";
    case JournalOp::MouseMove: return "a mouse movement";
    case JournalOp::Close: return "a close request";
    case JournalOp::Clock: return "a clock reading";
    case JournalOp::Calendar: return "a calendar reading";
    case JournalOp::Present: case JournalOp::PresentFailed: return "a presented frame";
    case JournalOp::MessageBox: return "a message box";
    case JournalOp::OpenWindow: return "the window opening";
    case JournalOp::WindowOpen: return "a window check";
    case JournalOp::Checkpoint: return "a checkpoint";
    case JournalOp::End: return "the end of the run";
    case JournalOp::Pause: return "a pause";
    }
    return "an unknown record";
}

}  // namespace

JournalPlayer::JournalPlayer(const Journal& journal, Backend& display, const Options& options)
    : BackendWrapper(display), journal_(journal), options_(options), cursor_(journal.body),
      display_paused_ms_(display.paused_ms())
{
}

bool JournalPlayer::expect(const char* call, std::initializer_list<JournalOp> allowed, JournalRecord& record) const
{
    if (!divergence_.empty()) {
        return false;
    }
    JournalRecord next;
    bool have = cursor_.peek(next);
    // The game never saw a pause (its clocks stood still), so the record answers no call of its own.
    while (have && next.op == JournalOp::Pause) {
        cursor_.next(next);
        have = cursor_.peek(next);
    }
    if (have) {
        for (JournalOp op : allowed) {
            if (next.op == op) {
                cursor_.next(record);
                return true;
            }
        }
    }
    // The journal's end is no divergence: the caller then closes the run down.
    if (!have || next.op == JournalOp::End) {
        return false;
    }
    divergence_ = "the run left the journal at frame " + std::to_string(frames_) + ": the game asked for " + call +
                  " where the journal holds " + op_name(next.op);
    return false;
}

bool JournalPlayer::open_window(const std::string& title_utf8, int client_width, int client_height)
{
    const bool shown = inner().open_window(title_utf8, client_width, client_height);
    JournalRecord r;
    if (expect("the window opening", {JournalOp::OpenWindow}, r)) {
        return r.result;
    }
    return shown;
}

bool JournalPlayer::window_open() const
{
    JournalRecord r;
    if (expect("a window check", {JournalOp::WindowOpen}, r)) {
        return r.result;
    }
    return inner().window_open();
}

bool JournalPlayer::poll_event(Event& event)
{
    // The display's own events only matter as a way out: the recorded input is the journal's.
    Event own;
    while (inner().poll_event(own)) {
        if (own.kind == EventKind::Close || (own.kind == EventKind::KeyDown && own.virtual_key == VK_ESCAPE)) {
            user_stop_ = true;
            stopping_ = true;
        }
    }
    if (playing()) {
        JournalRecord r;
        if (expect("an event", {JournalOp::PollEmpty, JournalOp::KeyDown, JournalOp::KeyUp, JournalOp::ButtonDown,
                                JournalOp::ButtonUp, JournalOp::MouseMove, JournalOp::Close},
                   r)) {
            if (r.op == JournalOp::PollEmpty) {
                return false;
            }
            event = Event{};
            event.virtual_key = r.virtual_key;
            switch (r.op) {
            case JournalOp::KeyDown: event.kind = EventKind::KeyDown; break;
            case JournalOp::KeyUp: event.kind = EventKind::KeyUp; break;
            case JournalOp::ButtonDown: event.kind = EventKind::ButtonDown; break;
            case JournalOp::ButtonUp: event.kind = EventKind::ButtonUp; break;
            case JournalOp::MouseMove: event.kind = EventKind::MouseMove; break;
            default: event.kind = EventKind::Close; break;
            }
            if (r.op == JournalOp::ButtonDown || r.op == JournalOp::ButtonUp || r.op == JournalOp::MouseMove) {
                event.x = r.x;
                event.y = r.y;
            }
            close_sent_ = close_sent_ || event.kind == EventKind::Close;
            return true;
        }
        // The journal has said all it has (a journal cut short ends after its last whole frame).
        stopping_ = true;
    }
    if (close_sent_) {
        return false;
    }
    close_sent_ = true;
    event = Event{};
    event.kind = EventKind::Close;
    return true;
}

void JournalPlayer::hold_until(uint32_t ms)
{
    // Time the display spent paused (the player looked away, or pressed the pause key) is not playing time.
    const uint64_t paused = inner().paused_ms();
    if (paused != display_paused_ms_) {
        pace_origin_ += std::chrono::milliseconds(paused - display_paused_ms_);
        display_paused_ms_ = paused;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!paced_started_) {
        paced_started_ = true;
        pace_origin_ = now;
        pace_last_ms_ = ms;
        pace_journal_ms_ = 0;
        return;
    }
    pace_journal_ms_ += (uint32_t)(ms - pace_last_ms_);
    pace_last_ms_ = ms;
    const auto due = pace_origin_ + std::chrono::milliseconds(pace_journal_ms_);
    if (due > now) {
        std::this_thread::sleep_until(due);
    }
}

uint32_t JournalPlayer::milliseconds()
{
    if (run_left_ > 0) {
        --run_left_;
        return run_ms_;
    }
    JournalRecord r;
    if (playing() && expect("the clock", {JournalOp::Clock}, r)) {
        if (options_.paced) {
            hold_until(r.ms);
        }
        run_ms_ = r.ms;
        run_left_ = r.count - 1;
        fake_ms_ = r.ms;
        return r.ms;
    }
    // Off the journal: a clock that moves on, so any wait on it ends.
    return ++fake_ms_;
}

int64_t JournalPlayer::calendar_seconds()
{
    JournalRecord r;
    if (playing() && expect("the calendar", {JournalOp::Calendar}, r)) {
        last_seconds_ = r.seconds;
    }
    return last_seconds_;
}

bool JournalPlayer::present(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    const bool shown = inner().present(pixels, width, height, pitch_bytes);
    ++frames_;
    JournalRecord r;
    bool result = shown;
    if (playing() && expect("a presented frame", {JournalOp::Present, JournalOp::PresentFailed}, r)) {
        result = r.op == JournalOp::Present;
    }
    if (options_.frame_limit != 0 && frames_ >= options_.frame_limit) {
        stopping_ = true;
    }
    return result;
}

void JournalPlayer::message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style)
{
    JournalRecord r;
    if (!playing() || !expect("a message box", {JournalOp::MessageBox}, r)) {
        inner().message_box(caption_utf8, text_utf8, style);
        return;
    }
    if (r.box_hash != journal_box_hash(caption_utf8, text_utf8) && divergence_.empty()) {
        divergence_ = "the run left the journal at frame " + std::to_string(frames_) +
                      ": its message box says something else than the recorded one";
    }
    if (!options_.paced) {
        inner().message_box(caption_utf8, text_utf8, style);
        return;
    }
    // The box stays as long as the recorded one: until the clock reading that followed it.
    uint32_t open_ms = 0;
    JournalCursor ahead = cursor_;
    JournalRecord later;
    while (ahead.next(later)) {
        if (later.op == JournalOp::Clock) {
            open_ms = later.ms - run_ms_;
            break;
        }
    }
    inner().timed_message_box(caption_utf8, text_utf8, style, open_ms);
    // However long it was really open, the run goes on from now at its recorded pace.
    paced_started_ = false;
}

}  // namespace qv::platform
