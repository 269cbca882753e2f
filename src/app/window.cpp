// The window procedure: WM_CLOSE only sets the quit flag (the window stays until the process ends), and
// WM_MOUSEMOVE records the cursor in client pixels before passing the message on.
#include "app/window.h"

#include "game/game_context.h"

namespace {
constexpr LRESULT CLOSE_HANDLED = 1;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CLOSE_HANDLED;
    switch (message) {
    case WM_CLOSE:
        game.quit_requested = 1;
        break;
    case WM_MOUSEMOVE:
        // Both halves unsigned 16-bit, widened.
        game.mouse_x = (int32_t)LOWORD(lParam);
        game.mouse_y = (int32_t)HIWORD(lParam);
        result = DefWindowProcA(hwnd, message, wParam, lParam);
        break;
    default:
        result = DefWindowProcA(hwnd, message, wParam, lParam);
        break;
    }
    return result;
}
