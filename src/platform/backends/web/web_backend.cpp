// The browser backend (the only file that calls into the page): the page's canvas as the window, its keys, mouse,
// touch controls and gamepads merged per virtual key, the page's clock (still while the page is paused), pictures
// put on the canvas and message boxes as an HTML dialog. The page's side lives in library_quorvane.js beside it.
// The game's busy frame wait and its modal boxes must hand control back to the browser, or the tab freezes and
// nothing is ever shown: the clock yields while the game waits and once a frame, and a box sleeps until the
// dialog is closed (both through Asyncify). A paused page does not wake the game from its yield at all.
#include <cmath>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "backend.h"
#include "backends/web/web_backend.h"
#include "input/gamepad_keys.h"
#include "input/key_sources.h"
#include "win32/types.h"

extern "C" {
// Implemented in web/library_quorvane.js.
int qv_web_open(const char* title_utf8, int width, int height);
int qv_web_poll(int* kind, int* virtual_key, int* x, int* y, int* input);
double qv_web_now_ms();
double qv_web_epoch_ms();
int qv_web_present(const uint32_t* rgba, int width, int height);
int qv_web_gamepad(int* serial, int* buttons, int* axes);
void qv_web_message_box(const char* caption_utf8, const char* text_utf8, unsigned style);
void qv_web_yield();
}

namespace qv::platform {

namespace {

// Clock reads after a present before the wait yields: the frame itself reads the clock once or twice.
constexpr int READS_BEFORE_YIELD = 2;
// The page's own event kind after the backend's six: every input lets go (the page was paused).
constexpr int RELEASE_ALL_KIND = 6;
// The page's gamepad report: bit n of the buttons is the button of the browser's standard layout numbered n;
// axes are four sticks' positions from -32768 to 32767 (left x, left y, right x, right y).
constexpr int PAD_AXES = 4;
struct StandardButton {
    int index;
    PadButton button;
};
constexpr StandardButton STANDARD_BUTTONS[] = {
    {0, PadButton::South},        {1, PadButton::East},          {2, PadButton::West},   {3, PadButton::North},
    {4, PadButton::LeftShoulder}, {5, PadButton::RightShoulder}, {8, PadButton::Back},   {9, PadButton::Start},
    {12, PadButton::DpadUp},      {13, PadButton::DpadDown},     {14, PadButton::DpadLeft}, {15, PadButton::DpadRight},
};
constexpr PadAxis STANDARD_AXES[PAD_AXES] = {PadAxis::LeftX, PadAxis::LeftY, PadAxis::RightX, PadAxis::RightY};
constexpr uint32_t OPAQUE_ALPHA = 0xFF000000u;

bool is_key_or_button(EventKind kind)
{
    return kind == EventKind::KeyDown || kind == EventKind::KeyUp || kind == EventKind::ButtonDown ||
           kind == EventKind::ButtonUp;
}

class WebBackend : public Backend {
public:
    bool open_window(const std::string& title_utf8, int client_width, int client_height) override
    {
        open_ = qv_web_open(title_utf8.c_str(), client_width, client_height) != 0;
        gamepad_.set_client_size(client_width, client_height);
        return open_;
    }

    bool window_open() const override { return open_; }

    bool poll_event(Event& event) override
    {
        while (pending_.empty()) {
            int kind = 0, key = 0, x = 0, y = 0, input = 0;
            if (!qv_web_poll(&kind, &key, &x, &y, &input)) {
                return false;
            }
            take_page_event(kind, key, x, y, input);
        }
        event = pending_.front();
        pending_.pop_front();
        if (event.kind == EventKind::Close) {
            open_ = false;
        }
        if (event.kind == EventKind::MouseMove || event.kind == EventKind::ButtonDown) {
            gamepad_.note_pointer(event.x, event.y);
        }
        return true;
    }

    uint32_t milliseconds() override
    {
        // The game spins on this clock between frames; sleeping here lets the page draw and take input.
        if (++reads_since_present_ > READS_BEFORE_YIELD) {
            qv_web_yield();
        }
        return milliseconds_now();
    }

    int64_t calendar_seconds() override
    {
        // Tied to the same clock as milliseconds(), so seconds and frames stay in step (and still in a pause).
        return static_cast<int64_t>(std::floor((qv_web_epoch_ms() + qv_web_now_ms()) / 1000.0));
    }

    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override
    {
        reads_since_present_ = 0;
        to_canvas_order(pixels, width, height, pitch_bytes);
        const bool shown = qv_web_present(rgba_.data(), width, height) != 0;
        poll_gamepad();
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
    // The page's pause stops its clock in the page itself, and the page records no journals.
    uint64_t paused_ms() const override { return 0; }

private:
    // One event of the page: keys and buttons go through the merge, so the game sees the first press and the last
    // release of each virtual key whichever inputs hold it.
    void take_page_event(int kind, int key, int x, int y, int input)
    {
        if (kind == RELEASE_ALL_KIND) {
            gamepad_.forget();
            for (const int released : keys_.release_all()) {
                const bool button = released == VK_LBUTTON;
                pending_.push_back(
                    Event{button ? EventKind::ButtonUp : EventKind::KeyUp, released, pointer_x_, pointer_y_});
            }
            return;
        }
        const Event event{static_cast<EventKind>(kind), key, x, y};
        if (is_key_or_button(event.kind)) {
            const bool down = event.kind == EventKind::KeyDown || event.kind == EventKind::ButtonDown;
            if (!keys_.set(key, input, down)) return;
        }
        if (event.kind == EventKind::MouseMove || event.kind == EventKind::ButtonDown) {
            pointer_x_ = x;
            pointer_y_ = y;
        }
        pending_.push_back(event);
    }

    // The page's first standard gamepad, read once a frame; a different pad (or none) lets go of the old one's keys.
    void poll_gamepad()
    {
        int serial = 0, buttons = 0;
        int axes[PAD_AXES] = {};
        const bool connected = qv_web_gamepad(&serial, &buttons, axes) != 0;
        const uint32_t now = milliseconds_now();
        if (serial != pad_serial_) {
            gamepad_.release_all(now, pending_);
            pad_serial_ = serial;
        }
        if (connected) {
            for (const StandardButton& b : STANDARD_BUTTONS) {
                gamepad_.button(b.button, (buttons >> b.index & 1) != 0, pending_);
            }
            for (int a = 0; a < PAD_AXES; ++a) {
                gamepad_.axis(STANDARD_AXES[a], axes[a], now, pending_);
            }
        }
        gamepad_.tick(now, pending_);
    }

    // X8R8G8B8 rows (bytes B, G, R, X) into the canvas's packed R, G, B, A.
    void to_canvas_order(const uint32_t* pixels, int width, int height, int pitch_bytes)
    {
        rgba_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                                static_cast<size_t>(y) * pitch_bytes);
            uint32_t* out = rgba_.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                out[x] = (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16 | OPAQUE_ALPHA;
            }
        }
    }

    // The clock without a yield, for the gamepad's own timing.
    static uint32_t milliseconds_now()
    {
        return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(qv_web_now_ms())));
    }

    bool open_ = false;
    int reads_since_present_ = 0;
    KeySources keys_;
    GamepadKeys gamepad_{keys_};
    int pad_serial_ = 0;
    std::deque<Event> pending_;
    std::vector<uint32_t> rgba_;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
};

}  // namespace

Backend* create_web_backend()
{
    return new WebBackend();
}

}  // namespace qv::platform
