// The box's window and loop: made hidden, marked as a modal dialog of the game window, shown and given the
// keyboard; redrawn only when its button's look changes or it is exposed; destroyed with the focus given back.
#include "backends/sdl/sdl_message_box.h"

#include <algorithm>
#include <cstdio>

#include "backends/sdl/sdl_gamepad.h"
#include "backends/sdl/sdl_present.h"
#include "backends/sdl/sdl_x11.h"

namespace qv::platform {

namespace {

// The loop wakes this often without events, to notice a deadline.
constexpr Uint32 BOX_WAIT_MS = 250;

// The box window's own reading of the events; everything also goes on to the game window's handler.
class BoxWindow : public SdlEventHandler {
public:
    BoxWindow(Uint32 id, const BoxLayout& box, SdlEventHandler& owner) : id_(id), box_(box), owner_(owner) {}

    bool open() const { return open_; }
    // True once after anything that changes what the window shows.
    bool take_dirty()
    {
        const ButtonLook now = pressed_ && hover_ ? ButtonLook::Pressed : hover_ ? ButtonLook::Hover : ButtonLook::Normal;
        const bool dirty = dirty_ || now != look_;
        look_ = now;
        dirty_ = false;
        return dirty;
    }
    ButtonLook look() const { return look_; }

    void on_quit() override { owner_.on_quit(); }

    void on_window(const SDL_WindowEvent& event) override
    {
        if (event.windowID == id_) {
            open_ = open_ && event.event != SDL_WINDOWEVENT_CLOSE;
            dirty_ = true;
        }
        owner_.on_window(event);
    }

    void on_key(const SDL_KeyboardEvent& key) override
    {
        // The box is the active window while it is open, whichever window SDL thinks has the keys.
        const SDL_Scancode code = key.keysym.scancode;
        if (key.type == SDL_KEYDOWN && key.repeat == 0 &&
            (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER || code == SDL_SCANCODE_ESCAPE ||
             code == SDL_SCANCODE_SPACE)) {
            open_ = false;
        }
        owner_.on_key(key);
    }

    void on_mouse_motion(const SDL_MouseMotionEvent& motion) override
    {
        if (motion.windowID == id_) {
            hover_ = inside(box_.button, motion.x, motion.y);
        }
        owner_.on_mouse_motion(motion);
    }

    void on_mouse_button(const SDL_MouseButtonEvent& button) override
    {
        if (button.windowID == id_ && button.button == SDL_BUTTON_LEFT) {
            const bool over = inside(box_.button, button.x, button.y);
            if (button.type == SDL_MOUSEBUTTONDOWN) {
                pressed_ = over;
            } else {
                open_ = open_ && !(pressed_ && over);
                pressed_ = false;
            }
        }
        owner_.on_mouse_button(button);
    }

    void on_other(const SDL_Event& event) override
    {
        if (event.type == SDL_CONTROLLERBUTTONDOWN && SdlGamepad::closes_box(event)) {
            open_ = false;
        }
        owner_.on_other(event);
    }

private:
    Uint32 id_;
    const BoxLayout& box_;
    SdlEventHandler& owner_;
    bool open_ = true;
    bool dirty_ = true;
    bool pressed_ = false;
    bool hover_ = false;
    ButtonLook look_ = ButtonLook::Normal;
};

}  // namespace

void run_sdl_message_box(SDL_Window* owner, const std::string& caption_utf8, const BoxLayout& box,
                         const BitmapFont& font, Uint32 deadline, SdlEventHandler& owner_events)
{
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (owner != nullptr) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(owner, &wx, &wy);
        SDL_GetWindowSize(owner, &ww, &wh);
        x = wx + (ww - box.width) / 2;
        y = wy + (wh - box.height) / 2;
    }
    // Hidden until the dialog hints are set: window managers read them when the window is mapped.
    SDL_Window* popup = SDL_CreateWindow(caption_utf8.c_str(), x, y, box.width, box.height, SDL_WINDOW_HIDDEN);
    if (popup == nullptr) {
        std::fprintf(stderr, "%s\n", caption_utf8.c_str());
        return;
    }
    // The first surface may re-create the window (SDL backs it with a renderer where it can), which would drop
    // hints set earlier: take it before the hints.
    SDL_GetWindowSurface(popup);
    if (owner != nullptr && !mark_modal_dialog(popup, owner)) {
        SDL_SetWindowModalFor(popup, owner);
    }
    SDL_ShowWindow(popup);
    focus_window(popup);
    BoxWindow window(SDL_GetWindowID(popup), box, owner_events);
    Canvas canvas;
    while (window.open()) {
        if (window.take_dirty()) {
            draw_box(canvas, box, font, window.look());
            blit_to_window(popup, canvas.pixels.data(), canvas.width, canvas.height, canvas.width * 4);
        }
        Uint32 wait = BOX_WAIT_MS;
        if (deadline != 0) {
            const Uint32 now = SDL_GetTicks();
            if (SDL_TICKS_PASSED(now, deadline)) {
                break;
            }
            wait = std::min<Uint32>(wait, deadline - now);
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, (int)wait)) {
            dispatch_sdl_event(e, window);
        }
    }
    SDL_DestroyWindow(popup);
    if (owner != nullptr) {
        focus_window(owner);
    }
}

}  // namespace qv::platform
