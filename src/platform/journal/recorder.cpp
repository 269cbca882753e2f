// The recorder: every call goes to the wrapped backend unchanged and its result into the journal. Repeated
// clock readings (the frame wait polls the clock as fast as it can) become one record with a count.
// A checkpoint and a flush to disk follow the first present after each second of the recorded clock.
#include "journal/recorder.h"

#include <algorithm>
#include <limits>

#include "journal/hashes.h"

namespace qv::platform {

namespace {
constexpr uint32_t FLUSH_INTERVAL_MS = 1000;
constexpr uint32_t MAX_RUN = 0xFFFFFFFFu;
}  // namespace

JournalRecorder::~JournalRecorder()
{
    std::string ignored;
    finish(ignored);
}

bool JournalRecorder::open(const std::string& path, const JournalHeader& header, std::string& error)
{
    paused_ms_ = inner().paused_ms();
    return writer_.open(path, header, error);
}

bool JournalRecorder::finish(std::string& error)
{
    if (!writer_.is_open()) {
        return true;
    }
    end_clock_run();
    return writer_.finish(error);
}

void JournalRecorder::end_clock_run() const
{
    if (run_count_ == 0) {
        return;
    }
    JournalRecord r;
    r.op = JournalOp::Clock;
    r.ms = run_ms_;
    r.count = run_count_;
    writer_.write(r);
    run_count_ = 0;
}

void JournalRecorder::write(const JournalRecord& record) const
{
    end_clock_run();
    writer_.write(record);
}

void JournalRecorder::note_pause()
{
    const uint64_t paused = inner().paused_ms();
    if (paused == paused_ms_ || !writer_.is_open()) {
        return;
    }
    // The clocks stood still meanwhile, so a replay needs nothing from this record: it says where and how long.
    JournalRecord r;
    r.op = JournalOp::Pause;
    r.ms = (uint32_t)std::min<uint64_t>(paused - paused_ms_, std::numeric_limits<uint32_t>::max());
    write(r);
    paused_ms_ = paused;
}

bool JournalRecorder::open_window(const std::string& title_utf8, int client_width, int client_height)
{
    JournalRecord r;
    r.op = JournalOp::OpenWindow;
    r.result = inner().open_window(title_utf8, client_width, client_height);
    write(r);
    return r.result;
}

bool JournalRecorder::window_open() const
{
    JournalRecord r;
    r.op = JournalOp::WindowOpen;
    r.result = inner().window_open();
    write(r);
    return r.result;
}

bool JournalRecorder::poll_event(Event& event)
{
    JournalRecord r;
    const bool got = inner().poll_event(event);
    note_pause();  // a pause ends inside the poll that noticed it, before the event it returns
    if (!got) {
        r.op = JournalOp::PollEmpty;
        write(r);
        return false;
    }
    switch (event.kind) {
    case EventKind::Close: r.op = JournalOp::Close; break;
    case EventKind::KeyDown: r.op = JournalOp::KeyDown; break;
    case EventKind::KeyUp: r.op = JournalOp::KeyUp; break;
    case EventKind::MouseMove: r.op = JournalOp::MouseMove; break;
    case EventKind::ButtonDown: r.op = JournalOp::ButtonDown; break;
    case EventKind::ButtonUp: r.op = JournalOp::ButtonUp; break;
    }
    r.virtual_key = event.virtual_key;
    r.x = event.x;
    r.y = event.y;
    // Key codes beyond a byte do not exist in the Windows layer; a journal could not say them.
    if ((r.op == JournalOp::KeyDown || r.op == JournalOp::KeyUp || r.op == JournalOp::ButtonDown ||
         r.op == JournalOp::ButtonUp) && (event.virtual_key < 1 || event.virtual_key > 255)) {
        r.op = JournalOp::PollEmpty;
        write(r);
        return false;
    }
    // Keys and close requests carry no position (every backend gives 0, 0), so none is kept for them.
    write(r);
    return true;
}

uint32_t JournalRecorder::milliseconds()
{
    const uint32_t now = inner().milliseconds();
    if (run_count_ != 0 && now == run_ms_ && run_count_ < MAX_RUN) {
        ++run_count_;
    } else {
        end_clock_run();
        run_ms_ = now;
        run_count_ = 1;
    }
    last_ms_ = now;
    return now;
}

int64_t JournalRecorder::calendar_seconds()
{
    JournalRecord r;
    r.op = JournalOp::Calendar;
    r.seconds = inner().calendar_seconds();
    last_seconds_ = r.seconds;
    write(r);
    return r.seconds;
}

bool JournalRecorder::present(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    JournalRecord r;
    r.op = inner().present(pixels, width, height, pitch_bytes) ? JournalOp::Present : JournalOp::PresentFailed;
    write(r);
    ++frames_;
    if (!checkpointed_ || last_ms_ - checkpoint_ms_ >= FLUSH_INTERVAL_MS) {
        JournalRecord c;
        c.op = JournalOp::Checkpoint;
        c.frame = frames_;
        c.ms = last_ms_;
        c.seconds = last_seconds_;
        write(c);
        writer_.flush();
        checkpoint_ms_ = last_ms_;
        checkpointed_ = true;
    }
    return r.op == JournalOp::Present;
}

void JournalRecorder::write_box(const std::string& caption_utf8, const std::string& text_utf8)
{
    JournalRecord r;
    r.op = JournalOp::MessageBox;
    r.box_hash = journal_box_hash(caption_utf8, text_utf8);
    write(r);
    // A box may stay open for minutes, and the process may be killed meanwhile.
    writer_.flush();
}

void JournalRecorder::message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style)
{
    write_box(caption_utf8, text_utf8);
    inner().message_box(caption_utf8, text_utf8, style);
    note_pause();  // a box waits, paused, until the game has the focus
}

void JournalRecorder::timed_message_box(const std::string& caption_utf8, const std::string& text_utf8,
                                        unsigned style, uint32_t close_after_ms)
{
    write_box(caption_utf8, text_utf8);
    inner().timed_message_box(caption_utf8, text_utf8, style, close_after_ms);
    note_pause();
}

}  // namespace qv::platform
