// The window backend over SDL2: the game window, its input, the presented pictures and the message boxes. The
// game window is one handler of the event switch (sdl_events.h); boxes, keys and presentation have files of their own.
#include "backends/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "backends/sdl/sdl_events.h"
#include "backends/sdl/sdl_gamepad.h"
#include "backends/sdl/sdl_keymap.h"
#include "backends/sdl/sdl_message_box.h"
#include "backends/sdl/sdl_present.h"
#include "input/key_sources.h"
#include "presentation/message_box/box_layout.h"
#include "screenshot/screenshot.h"
#include "win32/types.h"

namespace qv::platform {

namespace {

constexpr int MIN_WINDOW_DIVISOR = 4;  // the window may shrink to a quarter of the game's size

class SdlBackend : public Backend, private SdlEventHandler {
public:
    explicit SdlBackend(const WindowSettings& settings) : settings_(settings) {}

    ~SdlBackend() override
    {
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override
    {
        if (window_ != nullptr) {
            SDL_SetWindowTitle(window_, title_utf8.c_str());
            SDL_SetWindowSize(window_, client_width, client_height);
            return true;
        }
        // The game keeps its client size; the window is that times a whole scale, and the user may resize it.
        int scale = settings_.scale;
        SDL_Rect usable{};
        if (scale <= 0) {
            scale = SDL_GetDisplayUsableBounds(0, &usable) == 0
                        ? startup_window_scale(usable.w, usable.h, client_width, client_height)
                        : 1;
        }
        Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
        if (settings_.fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        }
        window_ = SDL_CreateWindow(title_utf8.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   client_width * scale, client_height * scale, flags);
        if (window_ == nullptr) {
            std::fprintf(stderr, "quorvane: cannot open the window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(window_, client_width / MIN_WINDOW_DIVISOR, client_height / MIN_WINDOW_DIVISOR);
        window_id_ = SDL_GetWindowID(window_);
        client_width_ = client_width;
        client_height_ = client_height;
        filter_ = settings_.scaling;
        gamepad_.set_client_size(client_width, client_height);
        return true;
    }

    bool window_open() const override { return window_ != nullptr; }

    bool poll_event(Event& event) override
    {
        if (!next_event(event)) {
            return false;
        }
        if (event.kind == EventKind::MouseMove || event.kind == EventKind::ButtonDown) {
            gamepad_.note_pointer(event.x, event.y);
        }
        return true;
    }

    uint32_t milliseconds() override { return SDL_GetTicks(); }

    int64_t calendar_seconds() override { return (int64_t)std::time(nullptr); }

    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override
    {
        if (window_ == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
            return false;
        }
        screenshot_.on_present(pixels, width, height, pitch_bytes);
        // Kept, so that a resize or an exposure while the game waits (in a box) shows the picture again.
        last_width_ = width;
        last_height_ = height;
        last_picture_.resize((size_t)width * height);
        for (int y = 0; y < height; ++y) {
            const auto* row = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * pitch_bytes);
            std::copy(row, row + width, last_picture_.begin() + (ptrdiff_t)y * width);
        }
        return present_scaled(window_, pixels, width, height, pitch_bytes, client_width_, client_height_, filter_);
    }

    int presented_height() const override { return window_ != nullptr ? picture_rect().height : 0; }

    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        show_box(caption_utf8, text_utf8, style, 0);
    }

    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override
    {
        // A deadline of 0 means "none", so a tick count that wraps to 0 is moved on by one.
        const Uint32 deadline = SDL_GetTicks() + close_after_ms;
        show_box(caption_utf8, text_utf8, style, deadline == 0 ? 1 : deadline);
    }

private:
    // Closes by itself at SDL tick `deadline`, unless that is 0.
    void show_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style, Uint32 deadline)
    {
        if (!font_.load(box_code_points(text_utf8))) {
            // No font file: SDL's own box still shows the text, if perhaps not every character.
            std::fprintf(stderr, "%s: %s\n", caption_utf8.c_str(), text_utf8.c_str());
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption_utf8.c_str(), text_utf8.c_str(), window_);
            return;
        }
        in_box_ = true;
        run_sdl_message_box(window_, caption_utf8, layout_box(text_utf8, style, font_), font_, deadline, *this);
        in_box_ = false;
    }

    // Events waiting (set aside while a box was open, or several from one controller event) come first, in order.
    bool next_event(Event& event)
    {
        SDL_Event e;
        while (pending_.empty() && SDL_PollEvent(&e)) {
            dispatch_sdl_event(e, *this);
        }
        if (pending_.empty()) {
            gamepad_.tick(SDL_GetTicks(), pending_);
        }
        if (pending_.empty()) {
            return false;
        }
        event = pending_.front();
        pending_.pop_front();
        return true;
    }

    // The game window's reading of SDL's events. Keys count whichever window has the keyboard, as Windows' key
    // state is the thread's; mouse and close events count only for the game window.
    void on_quit() override { pending_.push_back(Event{EventKind::Close, 0, 0, 0}); }

    void on_window(const SDL_WindowEvent& event) override
    {
        if (event.windowID != window_id_) {
            return;
        }
        if ((event.event == SDL_WINDOWEVENT_EXPOSED || event.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
            window_ != nullptr) {
            repaint();  // the last presented picture again, fitted to the window's size now
        }
        if (event.event == SDL_WINDOWEVENT_CLOSE) {
            pending_.push_back(Event{EventKind::Close, 0, 0, 0});
        }
    }

    // Both Shift keys are VK_SHIFT and both Enter keys VK_RETURN: the code goes down with the first of its keys
    // and up with the last. Auto-repeat sends nothing.
    void on_key(const SDL_KeyboardEvent& key) override
    {
        const SDL_Scancode code = key.keysym.scancode;
        if (code == SDL_SCANCODE_F12) {
            // The screenshot key belongs to the platform; the game never sees it.
            if (key.type == SDL_KEYDOWN && key.repeat == 0) screenshot_.request();
            return;
        }
        const int vk = virtual_key_for(code);
        if (vk == 0 || key.repeat != 0 || code < 0 || code >= SDL_NUM_SCANCODES) {
            return;
        }
        const bool down = key.type == SDL_KEYDOWN;
        // Alt+Enter and F11 belong to the window, not the game: the press toggles fullscreen and neither it nor
        // its release reaches the key state (a swallowed key is never held, so its release changes nothing).
        if (down && is_fullscreen_toggle(key)) {
            if (!in_box_) {
                toggle_fullscreen();
            }
            return;
        }
        if (keys_.set(vk, KEYBOARD_INPUT_BASE + code, down)) {
            pending_.push_back(Event{down ? EventKind::KeyDown : EventKind::KeyUp, vk, 0, 0});
        }
    }

    void on_mouse_motion(const SDL_MouseMotionEvent& motion) override
    {
        // The window never captures the mouse: positions outside the window are not reported; over the bars
        // they are held at the picture's edge.
        if (motion.windowID != window_id_ || !inside_window(motion.x, motion.y)) {
            return;
        }
        const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, motion.x, motion.y);
        pending_.push_back(Event{EventKind::MouseMove, 0, p.x, p.y});
    }

    void on_mouse_button(const SDL_MouseButtonEvent& button) override
    {
        const int vk = virtual_key_for_button(button.button);
        const bool down = button.type == SDL_MOUSEBUTTONDOWN;
        if (button.windowID != window_id_ || vk == 0 || !keys_.set(vk, MOUSE_INPUT_BASE + button.button, down)) {
            return;
        }
        const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, button.x, button.y);
        pending_.push_back(Event{down ? EventKind::ButtonDown : EventKind::ButtonUp, vk, p.x, p.y});
    }

    // Controller events may stand for several game events.
    void on_other(const SDL_Event& event) override { gamepad_.handle(event, pending_); }

    // Desktop fullscreen (no mode change) and back; SDL restores the window's earlier size.
    void toggle_fullscreen()
    {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    PictureRect picture_rect() const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return fit_picture(w, h, client_width_, client_height_, filter_);
    }

    bool inside_window(int x, int y) const
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return x >= 0 && y >= 0 && x < w && y < h;
    }

    void repaint()
    {
        if (last_picture_.empty()) {
            SDL_UpdateWindowSurface(window_);
            return;
        }
        present_scaled(window_, last_picture_.data(), last_width_, last_height_, last_width_ * 4, client_width_,
                       client_height_, filter_);
    }

    const WindowSettings settings_;
    SDL_Window* window_ = nullptr;
    Uint32 window_id_ = 0;
    int client_width_ = 0;
    int client_height_ = 0;
    ScalingFilter filter_ = ScalingFilter::Smooth;
    std::vector<uint32_t> last_picture_;  // the last presented picture, rows packed
    int last_width_ = 0;
    int last_height_ = 0;
    bool in_box_ = false;       // a box is open: the game window's toggles wait
    KeySources keys_;           // keyboard, mouse buttons and controller, merged per virtual key
    SdlGamepad gamepad_{keys_};
    std::deque<Event> pending_;  // game-window events not yet taken, in order (those of a box's time included)
    BitmapFont font_;
    ScreenshotKey screenshot_;
};

}  // namespace

Backend* create_sdl_backend(const WindowSettings& settings)
{
    // Closing the last window is the game's decision (WM_CLOSE), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    // SDL falls back to drivers that show nothing; without a display the game must take its failure path
    // instead, unless someone asked for such a driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_Quit();
        return nullptr;
    }
    return new SdlBackend(settings);
}


}  // namespace qv::platform
