// Without a window manager SDL's desktop fullscreen only resizes its surface (the X window keeps its size, and
// shows a corner of a screen-sized picture): there the window is moved to its screen's corner and given the
// screen's size, which with no manager needs no one's consent.
#include "backends/sdl/sdl_fullscreen.h"

#include "backends/sdl/sdl_x11.h"

namespace qv::platform {

bool SdlFullscreen::active(SDL_Window* window) const
{
    if (own_on_) return true;
    return window != nullptr &&
           (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlFullscreen::set(SDL_Window* window, bool on)
{
    if (window == nullptr || on == active(window)) return;
    if (on) {
        SDL_GetWindowPosition(window, &restore_.x, &restore_.y);
        SDL_GetWindowSize(window, &restore_.w, &restore_.h);
        own_ = !window_manager_manages(window);
        if (!own_ && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return;
        const int display = SDL_GetWindowDisplayIndex(window);
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) return;
        own_ = true;
        own_on_ = true;
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
        return;
    }
    if (own_on_) {
        own_on_ = false;
        SDL_SetWindowSize(window, restore_.w, restore_.h);
        SDL_SetWindowPosition(window, restore_.x, restore_.y);
        return;
    }
    SDL_SetWindowFullscreen(window, 0);  // SDL gives the window its windowed size and place back
}

WindowPlacement SdlFullscreen::placement(SDL_Window* window) const
{
    WindowPlacement p;
    if (window == nullptr) return p;
    p.fullscreen = active(window);
    if (p.fullscreen) {
        p.width = restore_.w;
        p.height = restore_.h;
        p.x = restore_.x;
        p.y = restore_.y;
    } else {
        SDL_GetWindowSize(window, &p.width, &p.height);
        SDL_GetWindowPosition(window, &p.x, &p.y);
    }
    // SDL reports where the manager's frame stands, while a new window asked for that place is put there with
    // its frame outside it: the place to ask for is the frame's less the frame, or the window creeps by its
    // title bar's height on every start.
    int top = 0, left = 0;
    if (!p.fullscreen && SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) == 0) {
        p.x -= left;
        p.y -= top;
    }
    p.has_position = true;
    return p;
}

}  // namespace qv::platform
