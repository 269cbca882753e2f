// The headless backend: a virtual clock that only reads and presents advance, scripted events released by frame
// number, presented pictures handed to a sink, message boxes recorded and closed at once. Fully deterministic.
#include "backends/headless/headless_backend.h"

#include <deque>
#include <iterator>
#include <utility>

namespace qv::platform {

namespace {
constexpr int64_t MS_PER_SECOND = 1000;

struct ScriptedEvent {
    uint64_t frame = 0;
    Event event;
};
}  // namespace

struct HeadlessBackend::State {
    Options options;                  // fixed at construction
    uint32_t clock = 0;               // virtual milliseconds; advanced by milliseconds() and present()
    uint64_t frames = 0;              // presents so far, failed ones included
    bool window = false;              // set by open_window
    std::deque<ScriptedEvent> events;  // kept in frame order, ties in queue order
    std::function<void(uint64_t, const uint32_t*, int, int, int)> capture;
    std::function<bool(uint64_t)> present_fails;
    std::function<void(const MessageBoxRecord&)> box_hook;
    std::vector<MessageBoxRecord> boxes;
};

HeadlessBackend::HeadlessBackend() : HeadlessBackend(Options{}) {}

HeadlessBackend::HeadlessBackend(const Options& options) : state_(new State)
{
    state_->options = options;
}

HeadlessBackend::~HeadlessBackend()
{
    delete state_;
}

void HeadlessBackend::queue_event(uint64_t frame, const Event& event)
{
    // Insert after every event of the same or an earlier frame, so a script may be queued out of order.
    auto it = state_->events.end();
    while (it != state_->events.begin() && std::prev(it)->frame > frame) {
        --it;
    }
    state_->events.insert(it, ScriptedEvent{frame, event});
}

void HeadlessBackend::set_capture(
    std::function<void(uint64_t frame, const uint32_t* pixels, int width, int height, int pitch_bytes)> sink)
{
    state_->capture = std::move(sink);
}

void HeadlessBackend::set_present_failure(std::function<bool(uint64_t frame)> fails)
{
    state_->present_fails = std::move(fails);
}

void HeadlessBackend::set_message_box_hook(std::function<void(const MessageBoxRecord&)> hook)
{
    state_->box_hook = std::move(hook);
}

uint64_t HeadlessBackend::frames_presented() const
{
    return state_->frames;
}

uint32_t HeadlessBackend::clock_ms() const
{
    return state_->clock;
}

const std::vector<MessageBoxRecord>& HeadlessBackend::message_boxes() const
{
    return state_->boxes;
}

bool HeadlessBackend::open_window(const std::string&, int, int)
{
    state_->window = true;
    return true;
}

bool HeadlessBackend::window_open() const
{
    return state_->window;
}

bool HeadlessBackend::poll_event(Event& event)
{
    if (state_->events.empty() || state_->events.front().frame > state_->frames) {
        return false;
    }
    event = state_->events.front().event;
    state_->events.pop_front();
    return true;
}

uint32_t HeadlessBackend::milliseconds()
{
    const uint32_t now = state_->clock;
    state_->clock += state_->options.ms_per_clock_read;  // wraps in 32 bits like the real clock
    return now;
}

int64_t HeadlessBackend::calendar_seconds()
{
    return state_->options.epoch_seconds + (int64_t)state_->clock / MS_PER_SECOND;
}

bool HeadlessBackend::present(const uint32_t* pixels, int width, int height, int pitch_bytes)
{
    const uint64_t frame = state_->frames;
    state_->clock += state_->options.work_ms;
    state_->frames += 1;
    // The sink sees every picture the game handed over, a failing one too, so a capture has no gaps.
    if (state_->capture) {
        state_->capture(frame, pixels, width, height, pitch_bytes);
    }
    return !(state_->present_fails && state_->present_fails(frame));
}

int HeadlessBackend::presented_height() const
{
    return 0;  // no screen: an automatic render scale stays at 1
}

void HeadlessBackend::timed_message_box(const std::string& caption_utf8, const std::string& text_utf8,
                                        unsigned style, uint32_t /*close_after_ms*/)
{
    message_box(caption_utf8, text_utf8, style);
}

void HeadlessBackend::message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style)
{
    MessageBoxRecord record;
    record.frame = state_->frames;
    record.caption = caption_utf8;
    record.text = text_utf8;
    record.style = style;
    state_->boxes.push_back(record);
    if (state_->box_hook) {
        state_->box_hook(state_->boxes.back());
    }
}

}  // namespace qv::platform
