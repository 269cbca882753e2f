// Window classes, the game window, the message queue, the key state and message boxes over the backend.
// In: backend events and the game's calls. Out: MSGs, window-procedure calls, GetKeyState as of the messages taken.
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "backend.h"
#include "win32/text.h"
#include "win32/types.h"

namespace {

// Frame and caption sizes of a classic dialog-framed window; CreateWindowExA takes them off again, so
// the outer-size arithmetic of a caller that adds them gives back the client size it wanted.
constexpr int DIALOG_FRAME = 3;
constexpr int CAPTION_HEIGHT = 19;
constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
constexpr int DEFAULT_CLIENT_WIDTH = 640;
constexpr int DEFAULT_CLIENT_HEIGHT = 480;

constexpr unsigned KEY_COUNT = 256;
constexpr unsigned KEY_MASK = KEY_COUNT - 1;
constexpr SHORT KEY_DOWN_BITS = (SHORT)0xFF80;  // as Windows reports a down key: high bits set, 0x80 among them
constexpr SHORT KEY_TOGGLED_BIT = 0x0001;

// lParam bits of key messages: repeat count 1, previous state, transition.
constexpr LPARAM KEY_REPEAT_ONE = 1;
constexpr LPARAM KEY_WAS_DOWN = (LPARAM)1 << 30;
constexpr LPARAM KEY_RELEASING = (LPARAM)1 << 31;

// wParam flags of mouse messages.
constexpr WPARAM MOUSE_FLAG_LBUTTON = 0x0001;
constexpr WPARAM MOUSE_FLAG_RBUTTON = 0x0002;
constexpr WPARAM MOUSE_FLAG_SHIFT = 0x0004;
constexpr WPARAM MOUSE_FLAG_CONTROL = 0x0008;
constexpr WPARAM MOUSE_FLAG_MBUTTON = 0x0010;

constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

constexpr int STOCK_OBJECT_COUNT = 20;
constexpr UINT_PTR IDC_ARROW_ID = 32512;

struct WindowClass {
    std::string name;
    WNDCLASSA wc{};
};

struct Window {
    const WindowClass* cls = nullptr;
    std::string title;
    int client_width = 0;
    int client_height = 0;
};

// Everything this file keeps, written only by the functions below on the game's one thread. Classes are the
// process's; windows, queue and key state belong to one backend and start afresh when another is installed
// (a tool that runs the game several times in one process gets the same start each time).
struct Win32State {
    std::vector<std::unique_ptr<WindowClass>> classes;  // RegisterClassA
    uint64_t backend_generation = 0;                    // the backend the fields below belong to
    std::vector<std::unique_ptr<Window>> windows;       // CreateWindowExA; an HWND is a Window pointer
    std::deque<MSG> queue;                              // translated backend events not yet taken
    bool key_down[KEY_COUNT] = {};                      // as of the messages taken (PeekMessageA with PM_REMOVE)
    bool key_toggled[KEY_COUNT] = {};
    bool queued_down[KEY_COUNT] = {};                   // as of the messages queued, for the previous-state bit
    POINT cursor{};                                     // last queued mouse position
};

Win32State& win32()
{
    static Win32State state;
    const uint64_t generation = qv::platform::backend_generation();
    if (state.backend_generation != generation) {
        std::vector<std::unique_ptr<WindowClass>> classes = std::move(state.classes);
        state = Win32State{};
        state.classes = std::move(classes);
        state.backend_generation = generation;
    }
    return state;
}

Window* find_window(HWND hwnd)
{
    for (auto& w : win32().windows) {
        if ((HWND)w.get() == hwnd) {
            return w.get();
        }
    }
    return nullptr;
}

// Input goes to the window opened last, which is the one with the focus.
HWND focus_window()
{
    return win32().windows.empty() ? nullptr : (HWND)win32().windows.back().get();
}

WPARAM mouse_flags()
{
    const Win32State& s = win32();
    WPARAM flags = 0;
    flags |= s.queued_down[VK_LBUTTON] ? MOUSE_FLAG_LBUTTON : 0;
    flags |= s.queued_down[VK_RBUTTON] ? MOUSE_FLAG_RBUTTON : 0;
    flags |= s.queued_down[VK_MBUTTON] ? MOUSE_FLAG_MBUTTON : 0;
    flags |= s.queued_down[VK_SHIFT] ? MOUSE_FLAG_SHIFT : 0;
    flags |= s.queued_down[VK_CONTROL] ? MOUSE_FLAG_CONTROL : 0;
    return flags;
}

UINT button_message(int virtual_key, bool down)
{
    switch (virtual_key) {
    case VK_RBUTTON: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case VK_MBUTTON: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    }
}

// One backend event becomes one window message for the game window.
MSG translate(const qv::platform::Event& event)
{
    using qv::platform::EventKind;
    Win32State& s = win32();
    MSG msg{};
    msg.hwnd = focus_window();
    msg.pt = s.cursor;
    const unsigned key = (unsigned)event.virtual_key & KEY_MASK;
    switch (event.kind) {
    case EventKind::Close:
        msg.message = WM_CLOSE;
        break;
    case EventKind::MouseMove:
        s.cursor = POINT{event.x, event.y};
        msg.message = WM_MOUSEMOVE;
        msg.wParam = mouse_flags();
        msg.lParam = MAKELPARAM(event.x, event.y);
        msg.pt = s.cursor;
        break;
    case EventKind::KeyDown:
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        msg.lParam = KEY_REPEAT_ONE | (s.queued_down[key] ? KEY_WAS_DOWN : 0);
        s.queued_down[key] = true;
        break;
    case EventKind::KeyUp:
        msg.message = WM_KEYUP;
        msg.wParam = key;
        msg.lParam = KEY_REPEAT_ONE | KEY_WAS_DOWN | KEY_RELEASING;
        s.queued_down[key] = false;
        break;
    case EventKind::ButtonDown:
    case EventKind::ButtonUp: {
        const bool down = event.kind == EventKind::ButtonDown;
        s.queued_down[key] = down;
        s.cursor = POINT{event.x, event.y};
        msg.message = button_message((int)key, down);
        msg.wParam = mouse_flags();
        msg.lParam = MAKELPARAM(event.x, event.y);
        msg.pt = s.cursor;
        break;
    }
    }
    return msg;
}

void drain_backend()
{
    qv::platform::Backend* b = qv::platform::backend();
    if (b == nullptr) {
        return;
    }
    qv::platform::Event event;
    while (b->poll_event(event)) {
        win32().queue.push_back(translate(event));
    }
}

// The key state changes when an input message is taken from the queue, as Windows does it.
void apply_to_key_state(const MSG& msg)
{
    Win32State& s = win32();
    int key = -1;
    bool down = false;
    switch (msg.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: key = (int)(msg.wParam & KEY_MASK); down = true; break;
    case WM_KEYUP: case WM_SYSKEYUP: key = (int)(msg.wParam & KEY_MASK); break;
    case WM_LBUTTONDOWN: key = VK_LBUTTON; down = true; break;
    case WM_LBUTTONUP: key = VK_LBUTTON; break;
    case WM_RBUTTONDOWN: key = VK_RBUTTON; down = true; break;
    case WM_RBUTTONUP: key = VK_RBUTTON; break;
    case WM_MBUTTONDOWN: key = VK_MBUTTON; down = true; break;
    case WM_MBUTTONUP: key = VK_MBUTTON; break;
    default: return;
    }
    if (down && !s.key_down[key]) {
        s.key_toggled[key] = !s.key_toggled[key];
    }
    s.key_down[key] = down;
}

bool matches(const MSG& msg, HWND hwnd, UINT filter_min, UINT filter_max)
{
    if (hwnd != nullptr && msg.hwnd != hwnd) {
        return false;
    }
    if (filter_min == 0 && filter_max == 0) {
        return true;
    }
    return msg.message >= filter_min && msg.message <= filter_max;
}

}  // namespace

WORD WINAPI RegisterClassA(const WNDCLASSA* wc)
{
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Win32State& s = win32();
    for (size_t i = 0; i < s.classes.size(); ++i) {
        WindowClass& c = *s.classes[i];
        if (strcasecmp(c.name.c_str(), wc->lpszClassName) != 0) {
            continue;
        }
        // Windows refuses a second registration, but its processes start empty; here a test or a tool may
        // run WinMain again in one process, and it must get the procedure it registered.
        c.wc = *wc;
        c.wc.lpszClassName = nullptr;
        c.wc.lpszMenuName = nullptr;
        return (WORD)(i + 1);
    }
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->wc = *wc;
    cls->wc.lpszClassName = nullptr;  // the caller's string need not outlive the call
    cls->wc.lpszMenuName = nullptr;
    s.classes.push_back(std::move(cls));
    return (WORD)s.classes.size();  // the atom: 1, 2, ...
}

HWND WINAPI CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD, int, int, int width, int height,
                            HWND, HMENU, HINSTANCE, LPVOID)
{
    Win32State& s = win32();
    const WindowClass* cls = nullptr;
    for (const auto& c : s.classes) {
        if (class_name != nullptr && strcasecmp(c->name.c_str(), class_name) == 0) {
            cls = c.get();
        }
    }
    if (cls == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The outer size includes a dialog frame on each side and the caption; the backend wants the client.
    int client_width = width == CW_USEDEFAULT ? DEFAULT_CLIENT_WIDTH : width - 2 * DIALOG_FRAME;
    int client_height = height == CW_USEDEFAULT ? DEFAULT_CLIENT_HEIGHT : height - 2 * DIALOG_FRAME - CAPTION_HEIGHT;
    client_width = client_width < 1 ? 1 : client_width;
    client_height = client_height < 1 ? 1 : client_height;

    auto window = std::make_unique<Window>();
    window->cls = cls;
    window->title = qv::platform::cp932_to_utf8(window_name);
    window->client_width = client_width;
    window->client_height = client_height;
    qv::platform::Backend* b = qv::platform::backend();
    if (b == nullptr || !b->open_window(window->title, client_width, client_height)) {
        SetLastError(ERROR_ACCESS_DENIED);  // no desktop to open a window on
        return nullptr;
    }
    s.windows.push_back(std::move(window));
    return (HWND)s.windows.back().get();
}

int WINAPI GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: return SCREEN_WIDTH;
    case SM_CYSCREEN: return SCREEN_HEIGHT;
    case SM_CYCAPTION: return CAPTION_HEIGHT;
    case SM_CXDLGFRAME: return DIALOG_FRAME;
    case SM_CYDLGFRAME: return DIALOG_FRAME;
    default: return 0;
    }
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursor_name)
{
    // Only the system arrow exists; the backend shows its own pointer.
    static int arrow_cursor;
    if (instance == nullptr && (UINT_PTR)cursor_name == IDC_ARROW_ID) {
        return (HCURSOR)&arrow_cursor;
    }
    return nullptr;
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    static int stock_objects[STOCK_OBJECT_COUNT];
    if (object < 0 || object >= STOCK_OBJECT_COUNT) {
        return nullptr;
    }
    return &stock_objects[object];
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    // Nothing needs default handling here: painting is the device's, and the window stays open on WM_CLOSE
    // until the process ends.
    return 0;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove)
{
    if (msg == nullptr) {
        return FALSE;
    }
    drain_backend();
    auto& queue = win32().queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!matches(*it, hwnd, filter_min, filter_max)) {
            continue;
        }
        *msg = *it;
        if (remove & PM_REMOVE) {
            queue.erase(it);
            apply_to_key_state(*msg);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;  // the game reads no character messages
}

LRESULT WINAPI DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr) {
        return 0;
    }
    const Window* window = find_window(msg->hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return window->cls->wc.lpfnWndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SHORT WINAPI GetKeyState(int virtual_key)
{
    const Win32State& s = win32();
    const unsigned key = (unsigned)virtual_key & KEY_MASK;
    const SHORT toggled = s.key_toggled[key] ? KEY_TOGGLED_BIT : 0;
    return (SHORT)((s.key_down[key] ? KEY_DOWN_BITS : 0) | toggled);
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string caption_utf8 = caption == nullptr ? std::string("Error") : qv::platform::cp932_to_utf8(caption);
    const std::string text_utf8 = qv::platform::cp932_to_utf8(text);
    qv::platform::Backend* b = qv::platform::backend();
    if (b != nullptr) {
        // Events that arrive while the box is open stay with the backend and reach the queue afterwards, so a
        // close request is dispatched before the game's next frame.
        b->message_box(caption_utf8, text_utf8, type);
    } else {
        // No display at all: the text still reaches the person who started the program.
        std::fprintf(stderr, "%s: %s\n", caption_utf8.c_str(), text_utf8.c_str());
    }
    return IDOK;
}
