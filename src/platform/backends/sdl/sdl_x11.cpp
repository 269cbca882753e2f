// The X11 side of sdl_x11.h, through the window handles SDL hands out. Built without X11 it only raises
// windows through SDL.
#include "backends/sdl/sdl_x11.h"

#include <SDL_syswm.h>

#if defined(QV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define QV_USE_X11 1
#endif

namespace qv::platform {

#if defined(QV_USE_X11)

namespace {

constexpr Uint32 MAP_WAIT_MS = 500;  // a window with no manager in between is mapped at once; this is slack
constexpr Uint32 MAP_POLL_MS = 5;

struct X11Handle {
    Display* display = nullptr;
    Window window = 0;
};

bool x11_handle(SDL_Window* window, X11Handle& out)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    out.display = info.info.x11.display;
    out.window = info.info.x11.window;
    return out.display != nullptr && out.window != 0;
}

// The window a _NET_SUPPORTING_WM_CHECK property names, or 0.
Window check_window_of(Display* display, Window window, Atom check)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    Window named = 0;
    if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

// Focus on a window that is not viewable is an X error; the default handler would end the process.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// An EWMH window manager names its check window on the root, and the check window names itself. A manager that
// was killed leaves the root's property behind, naming a window that is gone: that is no manager.
bool window_manager_running(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window named = check_window_of(display, DefaultRootWindow(display), check);
    if (named == 0) {
        return false;
    }
    XSync(display, False);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_x_error);  // the window may be gone
    const Window itself = check_window_of(display, named, check);
    XSync(display, False);
    XSetErrorHandler(previous);
    return itself == named;
}


bool wait_until_viewable(const X11Handle& h)
{
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(h.display, h.window, &attributes) != 0 && attributes.map_state == IsViewable) {
            return true;
        }
        if (SDL_GetTicks() - start >= MAP_WAIT_MS) {
            return false;
        }
        SDL_Delay(MAP_POLL_MS);
    }
}

}  // namespace

bool mark_modal_dialog(SDL_Window* dialog, SDL_Window* owner)
{
    X11Handle d, o;
    if (!x11_handle(dialog, d) || !x11_handle(owner, o) || d.display != o.display) {
        return false;
    }
    XSetTransientForHint(d.display, d.window, o.window);
    const Atom window_type = XInternAtom(d.display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog_type = XInternAtom(d.display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(d.display, d.window, window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog_type), 1);
    const Atom state = XInternAtom(d.display, "_NET_WM_STATE", False);
    const Atom modal = XInternAtom(d.display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(d.display, d.window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&modal), 1);
    XFlush(d.display);
    return true;
}

bool window_manager_manages(SDL_Window* window)
{
    X11Handle h;
    return !x11_handle(window, h) || window_manager_running(h.display);
}

void focus_window(SDL_Window* window)
{
    X11Handle h;
    if (!x11_handle(window, h) || window_manager_running(h.display)) {
        SDL_RaiseWindow(window);  // _NET_ACTIVE_WINDOW: the manager activates it and moves the focus
        return;
    }
    XSync(h.display, False);
    if (!wait_until_viewable(h)) {
        return;
    }
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_x_error);
    XRaiseWindow(h.display, h.window);
    XSetInputFocus(h.display, h.window, RevertToParent, CurrentTime);
    XSync(h.display, False);
    XSetErrorHandler(previous);
}

#else

bool window_manager_manages(SDL_Window* /*window*/)
{
    return true;
}

bool mark_modal_dialog(SDL_Window* /*dialog*/, SDL_Window* /*owner*/)
{
    return false;
}

void focus_window(SDL_Window* window)
{
    SDL_RaiseWindow(window);
}

#endif

}  // namespace qv::platform
