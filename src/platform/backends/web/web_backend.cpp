// The browser backend (the only file that calls into the page): the page's canvas as the window, its key
// and mouse events, performance.now() as the clock, pictures put on the canvas and message boxes as an
// HTML dialog. The page's side lives in library_quorvane.js beside it. The game's busy frame wait and its modal boxes
// must hand control back to the browser, or the tab freezes and nothing is ever shown: the clock yields
// while the game waits and once a frame, and a box sleeps until the dialog is closed (both through Asyncify).
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

#include "backend.h"
#include "backends/web/web_backend.h"

extern "C" {
// Implemented in web/library_quorvane.js.
int qv_web_open(const char* title_utf8, int width, int height);
int qv_web_poll(int* kind, int* virtual_key, int* x, int* y);
double qv_web_now_ms();
double qv_web_epoch_ms();
int qv_web_present(const uint32_t* pixels, int width, int height, int pitch_bytes);
void qv_web_message_box(const char* caption_utf8, const char* text_utf8, unsigned style);
void qv_web_yield();
}

namespace qv::platform {

namespace {

// Clock reads after a present before the wait yields: the frame itself reads the clock once or twice.
constexpr int READS_BEFORE_YIELD = 2;

class WebBackend : public Backend {
public:
    bool open_window(const std::string& title_utf8, int client_width, int client_height) override
    {
        open_ = qv_web_open(title_utf8.c_str(), client_width, client_height) != 0;
        return open_;
    }

    bool window_open() const override { return open_; }

    bool poll_event(Event& event) override
    {
        int kind = 0, key = 0, x = 0, y = 0;
        if (!qv_web_poll(&kind, &key, &x, &y)) {
            return false;
        }
        event.kind = static_cast<EventKind>(kind);
        event.virtual_key = key;
        event.x = x;
        event.y = y;
        if (event.kind == EventKind::Close) {
            open_ = false;
        }
        return true;
    }

    uint32_t milliseconds() override
    {
        // The game spins on this clock between frames; sleeping here lets the page draw and take input.
        if (++reads_since_present_ > READS_BEFORE_YIELD) {
            qv_web_yield();
        }
        return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(qv_web_now_ms())));
    }

    int64_t calendar_seconds() override
    {
        // Tied to the same clock as milliseconds(), so seconds and frames stay in step.
        return static_cast<int64_t>(std::floor((qv_web_epoch_ms() + qv_web_now_ms()) / 1000.0));
    }

    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override
    {
        reads_since_present_ = 0;
        const bool shown = qv_web_present(pixels, width, height, pitch_bytes) != 0;
        // A frame slower than the game's 30 ms never waits; it still hands the browser one turn.
        qv_web_yield();
        return shown;
    }

    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        qv_web_message_box(caption_utf8.c_str(), text_utf8.c_str(), style);
        reads_since_present_ = 0;
    }

    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t /*close_after_ms*/) override
    {
        message_box(caption_utf8, text_utf8, style);  // the page plays no journals
    }

    // The canvas is fitted by the page's own CSS: the render scale stays as set.
    int presented_height() const override { return 0; }

private:
    bool open_ = false;
    int reads_since_present_ = 0;
};

}  // namespace

Backend* create_web_backend()
{
    return new WebBackend();
}

}  // namespace qv::platform
