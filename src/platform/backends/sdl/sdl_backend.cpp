// The window backend over SDL2: the game window, its input, the presented pictures, the message boxes and the
// pause. The game window is one handler of the event switch (sdl_events.h); boxes, keys, clocks, fullscreen and
// presentation have files of their own.
#include "backends/sdl/sdl_backend.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "backends/sdl/sdl_clock.h"
#include "backends/sdl/sdl_events.h"
#include "backends/sdl/sdl_fullscreen.h"
#include "backends/sdl/sdl_gamepad.h"
#include "backends/sdl/sdl_keymap.h"
#include "backends/sdl/sdl_message_box.h"
#include "backends/sdl/sdl_present.h"
#include "backends/sdl/sdl_signals.h"
#include "backends/sdl/sdl_translation.h"
#include "backends/sdl/sdl_x11.h"
#include "input/key_sources.h"
#include "presentation/message_box/box_layout.h"
#include "presentation/pause_sign.h"
#include "screenshot/screenshot.h"
#include "win32/types.h"

namespace qv::platform {

namespace {

constexpr int MIN_WINDOW_DIVISOR = 4;  // the window may shrink to a quarter of the game's size
constexpr int PAUSE_WAIT_MS = 250;     // a paused run wakes this often without events (to notice nothing new)

// A point of the window's rectangle lies on some screen: a saved position from another set of monitors may not.
bool on_some_display(int x, int y, int width, int height)
{
    const SDL_Rect window{x, y, width, height};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect screen{};
        SDL_Rect both{};
        if (SDL_GetDisplayBounds(i, &screen) == 0 && SDL_IntersectRect(&window, &screen, &both)) return true;
    }
    return false;
}

class SdlBackend : public WindowBackend, private SdlEventHandler {
public:
    explicit SdlBackend(const WindowSettings& settings)
        : settings_(settings), clock_(settings.busy_wait), translation_(settings.locale_dir)
    {
        for (const KeyBinding& binding : settings.key_bindings) bound_[binding.key] = binding.game_key;
    }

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
        int width = 0, height = 0;
        choose_size(client_width, client_height, width, height);
        const WindowPlacement& wanted = settings_.placement;
        const bool placed = wanted.has_position && on_some_display(wanted.x, wanted.y, width, height);
        window_ = SDL_CreateWindow(title_utf8.c_str(), placed ? wanted.x : (int)SDL_WINDOWPOS_UNDEFINED,
                                   placed ? wanted.y : (int)SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) {
            std::fprintf(stderr, "quorvane: cannot open the window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(window_, client_width / MIN_WINDOW_DIVISOR, client_height / MIN_WINDOW_DIVISOR);
        set_icon();
        window_id_ = SDL_GetWindowID(window_);
        client_width_ = client_width;
        client_height_ = client_height;
        filter_ = settings_.scaling;
        gamepad_.set_client_size(client_width, client_height);
        if (wanted.fullscreen) {
            fullscreen_.set(window_, true);
        }
        return true;
    }

    bool window_open() const override { return window_ != nullptr; }

    bool poll_event(Event& event) override
    {
        if (!next_event(event)) {
            return false;
        }
        if (event.kind == EventKind::MouseMove || event.kind == EventKind::ButtonDown ||
            event.kind == EventKind::ButtonUp) {
            gamepad_.note_pointer(event.x, event.y);
            pointer_x_ = event.x;
            pointer_y_ = event.y;
        }
        return true;
    }

    uint32_t milliseconds() override { return clock_.milliseconds(); }

    int64_t calendar_seconds() override { return clock_.calendar_seconds(); }

    uint64_t paused_ms() const override { return clock_.paused_ms(); }

    bool present(const uint32_t* pixels, int width, int height, int pitch_bytes) override
    {
        if (window_ == nullptr || pixels == nullptr || width <= 0 || height <= 0) {
            return false;
        }
        screenshot_.on_present(pixels, width, height, pitch_bytes);
        // Kept, so that a resize or an exposure while the game waits (in a box, paused) shows the picture again;
        // without the memory for a copy the window just cannot repaint by itself.
        try {
            last_picture_.resize((size_t)width * height);
            last_width_ = width;
            last_height_ = height;
            for (int y = 0; y < height; ++y) {
                const auto* row = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * pitch_bytes);
                std::copy(row, row + width, last_picture_.begin() + (ptrdiff_t)y * width);
            }
        } catch (const std::bad_alloc&) {
            std::vector<uint32_t>().swap(last_picture_);
        }
        return present_scaled(window_, pixels, width, height, pitch_bytes, client_width_, client_height_, filter_);
    }

    int presented_height() const override { return window_ != nullptr ? picture_rect().height : 0; }

    void message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style) override
    {
        show_box(caption_utf8, text_utf8, style, false, 0);
    }

    void timed_message_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style,
                           uint32_t close_after_ms) override
    {
        show_box(caption_utf8, text_utf8, style, true, close_after_ms);
    }

    WindowPlacement placement() const override { return fullscreen_.placement(window_); }

private:
    // The placement's size when there is one that fits a screen, else the whole scale asked for or the
    // largest that fits the desktop comfortably.
    void choose_size(int client_width, int client_height, int& width, int& height) const
    {
        SDL_Rect usable{};
        const bool have_usable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
        const WindowPlacement& wanted = settings_.placement;
        const bool fits = !have_usable || (wanted.width <= usable.w && wanted.height <= usable.h);
        if (settings_.scale <= 0 && wanted.width > 0 && wanted.height > 0 && fits) {
            width = std::max(wanted.width, client_width / MIN_WINDOW_DIVISOR);
            height = std::max(wanted.height, client_height / MIN_WINDOW_DIVISOR);
            return;
        }
        int scale = settings_.scale;
        if (scale <= 0) {
            scale = have_usable ? startup_window_scale(usable.w, usable.h, client_width, client_height) : 1;
        }
        width = client_width * scale;
        height = client_height * scale;
    }

    void set_icon()
    {
        const int size = settings_.icon_size;
        if (size <= 0 || settings_.icon.size() != (size_t)size * size) return;
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(settings_.icon.data()), size, size, 32, size * 4,
                                                               SDL_PIXELFORMAT_ARGB8888);
        if (icon == nullptr) return;
        SDL_SetWindowIcon(window_, icon);  // _NET_WM_ICON under X11; SDL keeps its own copy
        SDL_FreeSurface(icon);
    }

    // A box opens only over a game window that has the keyboard: one that lost it waits, paused, until it is
    // back, so a box never takes the focus from another program.
    void show_box(const std::string& caption_utf8, const std::string& text_utf8, unsigned style, bool timed,
                  uint32_t close_after_ms)
    {
        if (!has_focus_ || minimised_) {
            hold_paused(PauseKind::UntilFocused);
        }
        const std::string caption = translation_.text(caption_utf8);
        const std::string text = translation_.text(text_utf8);
        // A deadline of 0 means "none", so a tick count that wraps to 0 is moved on by one.
        Uint32 deadline = 0;
        if (timed) {
            deadline = SDL_GetTicks() + close_after_ms;
            deadline = deadline == 0 ? 1 : deadline;
        }
        if (!font_.load(box_code_points(text))) {
            // No font file: SDL's own box still shows the text, if perhaps not every character.
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), window_);
            return;
        }
        in_box_ = true;
        run_sdl_message_box(window_, caption, layout_box(text, style, font_), font_, deadline, *this);
        in_box_ = false;
        has_focus_ = true;  // the box gave the keyboard back to the game window
    }

    // Events waiting (set aside while a box was open or the run paused, or several from one controller event)
    // come first, in order. A pause begins inside the poll that noticed it and ends there.
    bool next_event(Event& event)
    {
        if (take_hangup()) {
            on_quit();
        }
        SDL_Event e;
        while (pending_.empty() && SDL_PollEvent(&e)) {
            dispatch_sdl_event(e, *this);
            if (run_pause_wanted()) {
                hold_paused(PauseKind::Run);
            }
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

    enum class PauseKind { Run, UntilFocused };

    bool run_pause_wanted() const
    {
        return !closing_ && (key_paused_ || (settings_.pause_on_focus_loss && (!has_focus_ || minimised_)));
    }

    bool pause_wanted(PauseKind kind) const
    {
        return kind == PauseKind::Run ? run_pause_wanted() : !closing_ && (!has_focus_ || minimised_);
    }

    // Holds the game here, both clocks still, with every key let go and the sign over the last picture, until
    // the pause is over (the key again, the focus back, the window restored) or the window is closed.
    void hold_paused(PauseKind kind)
    {
        clock_.pause();
        paused_ = true;
        release_held_inputs();
        show_picture();
        while (pause_wanted(kind)) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, PAUSE_WAIT_MS)) {
                dispatch_sdl_event(e, *this);
            }
            if (take_hangup()) {
                on_quit();  // a closed terminal ends a pause as a close does
            }
        }
        // A controller button pressed meanwhile reached the key sources only; the game must not inherit it.
        keys_.release_all();
        paused_ = false;
        key_paused_ = false;
        clock_.resume();
        show_picture();
    }

    // Key-up and button-up events for everything held, as if the player let go of it all.
    void release_held_inputs()
    {
        for (int vk : keys_.release_all()) {
            const bool button = vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON;
            pending_.push_back(Event{button ? EventKind::ButtonUp : EventKind::KeyUp, vk, button ? pointer_x_ : 0,
                                     button ? pointer_y_ : 0});
        }
    }

    void request_close()
    {
        pending_.push_back(Event{EventKind::Close, 0, 0, 0});
        closing_ = true;  // the game ends at its next message: no pause may hold it
    }

    // The game window's reading of SDL's events. Keys count whichever window has the keyboard, as Windows' key
    // state is the thread's; mouse and close events count only for the game window.
    void on_quit() override { request_close(); }

    void on_window(const SDL_WindowEvent& event) override
    {
        if (event.windowID != window_id_) {
            return;
        }
        switch (event.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            show_picture();  // the last presented picture again, fitted to the window's size now
            break;
        case SDL_WINDOWEVENT_CLOSE:
            request_close();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A box of ours takes the keyboard on purpose; only another program's window counts.
            has_focus_ = has_focus_ && in_box_;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            has_focus_ = true;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimised_ = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            minimised_ = false;
            break;
        default:
            break;
        }
    }

    // Keys of the window (fullscreen, screenshot, pause, close) before the game's: a window key never reaches
    // the key state. Both Shift keys are VK_SHIFT and both Enter keys VK_RETURN: the code goes down with the
    // first of its keys and up with the last. Auto-repeat sends nothing.
    void on_key(const SDL_KeyboardEvent& key) override
    {
        const SDL_Scancode code = key.keysym.scancode;
        const bool down = key.type == SDL_KEYDOWN;
        const bool press = down && key.repeat == 0;
        if (code == SDL_SCANCODE_F12) {
            if (press) take_screenshot();
            return;
        }
        if (code == SDL_SCANCODE_P || code == SDL_SCANCODE_PAUSE) {
            const bool plain = (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
            if (press && plain && !in_box_) key_paused_ = !key_paused_;
            if (plain || code == SDL_SCANCODE_PAUSE) return;
        }
        if (code == SDL_SCANCODE_Q && (key.keysym.mod & KMOD_CTRL) != 0) {
            // Closes like the close button, so a window without a title bar can still be closed.
            if (press) request_close();
            return;
        }
        const int own = virtual_key_for(code);
        if (own == 0 || key.repeat != 0 || code < 0 || code >= SDL_NUM_SCANCODES) {
            return;
        }
        // Alt+Enter and F11 belong to the window, not the game: the press toggles fullscreen and neither it nor
        // its release reaches the key state (a swallowed key is never held, so its release changes nothing).
        if (down && is_fullscreen_toggle(key)) {
            if (!in_box_) {
                fullscreen_.toggle(window_);
            }
            return;
        }
        if (paused_) {
            return;  // nothing reaches the game while it is paused; everything was let go when it began
        }
        const auto binding = bound_.find(own);
        const int vk = binding != bound_.end() ? binding->second : own;
        if (keys_.set(vk, KEYBOARD_INPUT_BASE + code, down)) {
            pending_.push_back(Event{down ? EventKind::KeyDown : EventKind::KeyUp, vk, 0, 0});
        }
    }

    void on_mouse_motion(const SDL_MouseMotionEvent& motion) override
    {
        // The window never captures the mouse: positions outside the window are not reported; over the bars
        // they are held at the picture's edge.
        if (paused_ || motion.windowID != window_id_ || !inside_window(motion.x, motion.y)) {
            return;
        }
        const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, motion.x, motion.y);
        pending_.push_back(Event{EventKind::MouseMove, 0, p.x, p.y});
    }

    void on_mouse_button(const SDL_MouseButtonEvent& button) override
    {
        const int vk = virtual_key_for_button(button.button);
        const bool down = button.type == SDL_MOUSEBUTTONDOWN;
        if (paused_ || button.windowID != window_id_ || vk == 0 ||
            !keys_.set(vk, MOUSE_INPUT_BASE + button.button, down)) {
            return;
        }
        const GamePoint p = map_to_game(picture_rect(), client_width_, client_height_, button.x, button.y);
        pending_.push_back(Event{down ? EventKind::ButtonDown : EventKind::ButtonUp, vk, p.x, p.y});
    }

    // Controller events may stand for several game events; while paused they only keep the pad's own state.
    void on_other(const SDL_Event& event) override
    {
        if (!paused_) {
            gamepad_.handle(event, pending_);
            return;
        }
        std::deque<Event> ignored;
        gamepad_.handle(event, ignored);
    }

    // F12: the next presented picture; with the game waiting (a box, a pause) nothing is presented until it
    // goes on, so the picture on screen now.
    void take_screenshot()
    {
        screenshot_.request();
        if ((in_box_ || paused_) && !last_picture_.empty()) {
            screenshot_.on_present(last_picture_.data(), last_width_, last_height_, last_width_ * 4);
        }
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

    // The last presented picture, fitted to the window; while paused with the sign over a copy of it.
    void show_picture()
    {
        if (window_ == nullptr) return;
        if (last_picture_.empty()) {
            SDL_UpdateWindowSurface(window_);
            return;
        }
        if (!paused_) {
            present_scaled(window_, last_picture_.data(), last_width_, last_height_, last_width_ * 4, client_width_,
                           client_height_, filter_);
            return;
        }
        if (!sign_font_loaded_) {
            font_.load(pause_sign_code_points());  // without the font file the sign is the mark alone
            sign_font_loaded_ = true;
        }
        sign_.width = last_width_;
        sign_.height = last_height_;
        sign_.pixels = last_picture_;
        draw_pause_sign(sign_, font_);
        present_scaled(window_, sign_.pixels.data(), sign_.width, sign_.height, sign_.width * 4, client_width_,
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
    Canvas sign_;                         // the last picture with the pause sign over it
    bool sign_font_loaded_ = false;
    bool in_box_ = false;       // a box is open: the game window's toggles wait
    bool paused_ = false;       // the game is held in hold_paused
    bool key_paused_ = false;   // P or Pause asked for a pause
    bool has_focus_ = true;     // the game window (or its box) has the keyboard, as far as events said
    bool minimised_ = false;
    bool closing_ = false;      // a close request went to the game
    int pointer_x_ = 0;         // the last pointer position the game saw
    int pointer_y_ = 0;
    SdlClock clock_;
    SdlFullscreen fullscreen_;
    BoxTranslation translation_;
    std::map<int, int> bound_;  // keyboard virtual key -> the game key it stands for
    KeySources keys_;           // keyboard, mouse buttons and controller, merged per virtual key
    SdlGamepad gamepad_{keys_};
    std::deque<Event> pending_;  // game-window events not yet taken, in order (those of a box's time included)
    BitmapFont font_;
    ScreenshotKey screenshot_;
};

// The X11 connection, SDL's wake-up pipe and its input devices want a few descriptors of their own.
constexpr int DESCRIPTORS_A_DISPLAY_NEEDS = 4;

// How many more files the process may open, counted up to DESCRIPTORS_A_DISPLAY_NEEDS.
int free_descriptors()
{
    int fds[DESCRIPTORS_A_DISPLAY_NEEDS];
    int count = 0;
    while (count < DESCRIPTORS_A_DISPLAY_NEEDS && (fds[count] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
        ++count;
    }
    for (int i = 0; i < count; ++i) ::close(fds[i]);
    return count;
}

std::string& display_failure()
{
    static std::string why;
    return why;
}

}  // namespace

std::string sdl_display_failure()
{
    return display_failure();
}

WindowBackend* create_sdl_backend(const WindowSettings& settings)
{
    // Closing the last window is the game's decision (WM_CLOSE), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    errno = 0;
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    const int errno_after = errno;
    // A display connection refused for want of file descriptors leaves SDL without words of its own, and errno
    // holds whatever its later attempts left there (it closes what it had before it gives up): on a failure,
    // count how many descriptors can still be had.
    auto descriptors_short = [] { return free_descriptors() < DESCRIPTORS_A_DISPLAY_NEEDS; };
    if (!started) {
        // SDL's words, and the system's where it had some.
        const int cause = descriptors_short() ? EMFILE : errno_after;
        display_failure() = SDL_GetError();
        if (cause != 0) display_failure() += std::string(display_failure().empty() ? "" : ": ") + std::strerror(cause);
        return nullptr;
    }
    watch_for_hangup();
    // SDL falls back to drivers that show nothing; without a display the game must take its failure path
    // instead, unless someone asked for such a driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        display_failure() = std::string("SDL found no display, only its '") + driver + "' driver";
        if (descriptors_short()) display_failure() += std::string(": ") + std::strerror(EMFILE);
        SDL_Quit();
        return nullptr;
    }
    // Under X11 the window surface goes to the server through shared memory. SDL would otherwise back it with
    // an OpenGL texture, which on a machine without a graphics card means Mesa's software rasteriser and its
    // threads on top of ours (about a sixth of a core on the title under Xvfb), and a GL driver in the process
    // whose own failures under a memory limit end it with a signal. Elsewhere SDL keeps its choice.
    if (driver != nullptr && SDL_strcmp(driver, "x11") == 0 && SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION") == nullptr) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    return new SdlBackend(settings);
}

}  // namespace qv::platform
