// The one interface below the Win32 and Direct3D layers: window, input events, clocks, presented pictures and
// message boxes. Everything that makes one run differ from another crosses here; nothing else reads a real clock.
#pragma once

#include <cstdint>
#include <string>

namespace qv::platform {

enum class EventKind { Close, KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp };

// One input event. Keys and buttons carry their virtual-key code (VK_UP, VK_LBUTTON ...); mouse
// positions are client pixels.
struct Event {
    EventKind kind = EventKind::Close;
    int virtual_key = 0;
    int x = 0;
    int y = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Opens the game window; false when no display can be had.
    virtual bool open_window(const std::string& title_utf8, int client_width, int client_height) = 0;
    virtual bool window_open() const = 0;
    // Takes one waiting event without blocking; false when none is waiting.
    virtual bool poll_event(Event& event) = 0;
    // The millisecond clock of timeGetTime (32 bits, wraps).
    virtual uint32_t milliseconds() = 0;
    // Calendar time in whole seconds, as the C runtime's time returns it.
    virtual int64_t calendar_seconds() = 0;
    // Shows one finished picture (X8R8G8B8 rows, pitch in bytes); false when the picture could not be shown
    // (the device then reports itself lost).
    virtual bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) = 0;
    // Height in screen pixels of the rectangle presented pictures fill now (the window's picture rectangle, or
    // the screen's in fullscreen); 0 where there is no screen. The device's automatic render scale follows it.
    virtual int presented_height() const = 0;
    // A modal box with an OK button; returns when it is closed. Events that arrive meanwhile stay queued.
    virtual void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) = 0;
    // The same box, closing by itself after `close_after_ms` of real time unless closed sooner (a replayed run
    // closes its boxes when the recorded ones closed). Backends without a clock of their own just show it.
    virtual void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                                   uint32_t close_after_ms) = 0;
    // Real milliseconds the player has held the run paused so far (the window lost the focus, was minimised,
    // or the pause key), during which neither clock above moved; 0 for a backend that never pauses.
    virtual uint64_t paused_ms() const = 0;
};

// A backend around another one: every call goes to the wrapped backend unchanged. Recorders, players and traces
// derive from it and override only what they change, so a call added to Backend (pure, so this class has to
// name it) reaches the wrapped backend without anyone remembering to forward it.
class BackendWrapper : public Backend {
public:
    explicit BackendWrapper(Backend& inner) : inner_(inner) {}

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override;
    bool window_open() const override;
    bool poll_event(Event& event) override;
    uint32_t milliseconds() override;
    int64_t calendar_seconds() override;
    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override;
    int presented_height() const override;
    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override;
    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override;
    uint64_t paused_ms() const override;

protected:
    Backend& inner() const { return inner_; }

private:
    Backend& inner_;
};

// The backend in use; the process entry installs one before WinMain runs. Not owned.
Backend* backend();
void set_backend(Backend* backend);
// Counts set_backend calls, so state kept per backend (the message queue, the key state) can tell a newly
// installed backend from the one before, even at the same address.
uint64_t backend_generation();

}  // namespace qv::platform
