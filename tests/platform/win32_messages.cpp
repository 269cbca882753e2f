// Tests of the window, message queue, key state, message boxes and clocks of the Windows layer over the
// headless backend. Expected values come from the Win32 rules (MAKELPARAM layout, key bit 0x80) and from
// code-page-932 bytes made by an independent encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/headless/headless_backend.h"
#include "win32/types.h"

using qv::platform::Event;
using qv::platform::EventKind;
using qv::platform::HeadlessBackend;

namespace {

// Drives the Win32-style calls over a headless backend and checks what comes back out. A test
// queues events on the backend, takes them as messages with PeekMessageA and may dispatch them to
// recording_proc, which leaves its trace in procedure_calls. The installed backend and the
// registered class outlive a single test, so SetUp installs the fixture's own backend first and
// empties the trace last, and TearDown uninstalls it. Key state follows messages removed from the
// queue, not events queued, so a test has to take a message before it asks about a key.
constexpr uint32_t PIXEL = 0;
constexpr int CLIENT_WIDTH = 640;
constexpr int CLIENT_HEIGHT = 480;
// Nonzero, so that a result of 1 from DispatchMessageA shows the procedure's own answer travelling
// back rather than a default 0.
constexpr LRESULT CLOSE_HANDLED = 1;

// Global because a window procedure is a plain function with no fixture to write to. It carries
// over between tests until SetUp clears it.
std::vector<MSG> procedure_calls;

// Records the call before choosing an answer, so every message is traced. WM_CLOSE stops here,
// since the default handling on Windows would destroy the window. The time and point of the
// recorded MSG are just zeros; only the first four fields mean anything.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    procedure_calls.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return message == WM_CLOSE ? CLOSE_HANDLED : DefWindowProcA(hwnd, message, wParam, lParam);
}

// Remembers what the Windows layer asked of the backend's window.
class RecordingBackend : public HeadlessBackend {
public:
    // Each call overwrites the last, so the fields describe the newest window. The base call is
    // still needed, or the backend would not count its window as open.
    bool open_window(const std::string& title, int width, int height) override
    {
        title_ = title;
        width_ = width;
        height_ = height;
        return HeadlessBackend::open_window(title, width, height);
    }
    std::string title_;
    int width_ = 0;
    int height_ = 0;
};

bool is_down(int vk)
{
    // The low bit of GetKeyState is the toggle state on Windows, so the result can't be tested for
    // nonzero: 0x0001 is a key that is up, while 0xFF80 has bit 0x80 set and is down.
    return (GetKeyState(vk) & 0x80) != 0;
}

class Win32Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before any other call here, because the messages and the window below go
        // through the installed backend.
        qv::platform::set_backend(&backend_);
        MSG msg;
        // Anything already waiting is dropped without dispatch, so a test only meets the events it
        // queues itself.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        WNDCLASSA wc{};
        wc.lpfnWndProc = recording_proc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "BASE";
        RegisterClassA(&wc);  // a second registration in the same process fails, and that is fine
        // CreateWindowExA takes the outer size, so the frame is added on both sides and the
        // caption once. With a frame of 3, for example, a client width of 640 needs an outer width
        // of 646.
        const int width = CLIENT_WIDTH + 2 * GetSystemMetrics(SM_CXDLGFRAME);
        const int height = CLIENT_HEIGHT + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
        window_ = CreateWindowExA(0, "BASE", "Quorvane 1.4", WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, width, height, nullptr, nullptr, nullptr, nullptr);
        // Cleared after the window is made, because creating it may already call the procedure,
        // and tests count calls from zero.
        procedure_calls.clear();
    }
    // The backend is a member of the fixture and dies with it, so the layer must not keep pointing
    // at it.
    void TearDown() override { qv::platform::set_backend(nullptr); }

    // Takes every waiting message, as the game's loop would, dispatching each.
    std::vector<MSG> take_all()
    {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Copied before the dispatch, so the result holds each message as it was taken. Events
            // due at a later frame stay behind, as the loop ends at the first empty answer.
            taken.push_back(msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }

    RecordingBackend backend_;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(Win32Messages, WindowGetsAClientAreaOf640By480AndItsTitle)
{
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(backend_.window_open());
    EXPECT_EQ(backend_.width_, CLIENT_WIDTH);
    EXPECT_EQ(backend_.height_, CLIENT_HEIGHT);
    EXPECT_EQ(backend_.title_, "Quorvane 1.4");
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    // A class name that was never registered must give a null handle, not a window with some
    // default procedure.
    EXPECT_EQ(CreateWindowExA(0, "NO SUCH CLASS", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Win32Messages, WindowTitleIsConvertedFromCodePage932)
{
    // Both characters have 0x5C as their second byte, which must not be read as a backslash.
    CreateWindowExA(0, "BASE", "\x83\x5C\x95\x5C", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // The expected text is UTF-8: two characters of two bytes each come out as two of three bytes
    // each.
    EXPECT_EQ(backend_.title_, "ソ表");
}

TEST_F(Win32Messages, KeyStateChangesOnlyWhenTheMessageIsTaken)
{
    // The two keys overlap (up down, shift down, up up, shift up), so each removal can be seen to
    // change one key while the other keeps its state.
    backend_.queue_event(0, Event{EventKind::KeyDown, VK_UP, 0, 0});
    backend_.queue_event(0, Event{EventKind::KeyDown, VK_SHIFT, 0, 0});
    backend_.queue_event(0, Event{EventKind::KeyUp, VK_UP, 0, 0});
    backend_.queue_event(0, Event{EventKind::KeyUp, VK_SHIFT, 0, 0});
    // All four events are queued but none is taken, so the key still reads as up.
    EXPECT_FALSE(is_down(VK_UP));

    MSG msg;
    // Looking without removing leaves the key state alone.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
    EXPECT_FALSE(is_down(VK_UP));

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, (WPARAM)VK_UP);
    EXPECT_EQ(msg.hwnd, window_);
    EXPECT_TRUE(is_down(VK_UP));
    EXPECT_LT(GetKeyState(VK_UP), 0);  // the high bit, as Windows reports a down key
    EXPECT_FALSE(is_down(VK_SHIFT));   // still waiting in the queue

    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(is_down(VK_SHIFT));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_KEYUP);
    EXPECT_FALSE(is_down(VK_UP));
    EXPECT_TRUE(is_down(VK_SHIFT));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(is_down(VK_SHIFT));
}

TEST_F(Win32Messages, EveryPolledKeyAndTheLeftButtonReachTheKeyState)
{
    const int keys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SHIFT, VK_RETURN, VK_NUMPAD0};
    for (int vk : keys) {
        backend_.queue_event(0, Event{EventKind::KeyDown, vk, 0, 0});
    }
    // Queued last, so that it is also the last call the procedure sees and can be read from the
    // back of the trace.
    backend_.queue_event(0, Event{EventKind::ButtonDown, VK_LBUTTON, 5, 6});
    take_all();
    for (int vk : keys) {
        EXPECT_TRUE(is_down(vk)) << vk;
    }
    EXPECT_TRUE(is_down(VK_LBUTTON));
    ASSERT_FALSE(procedure_calls.empty());
    EXPECT_EQ(procedure_calls.back().message, (UINT)WM_LBUTTONDOWN);
    // x sits in the low word and y in the high word: 5 + 6 x 65536 = 393221.
    EXPECT_EQ(procedure_calls.back().lParam, (LPARAM)(5 | (6 << 16)));

    for (int vk : keys) {
        backend_.queue_event(0, Event{EventKind::KeyUp, vk, 0, 0});
    }
    backend_.queue_event(0, Event{EventKind::ButtonUp, VK_LBUTTON, 5, 6});
    take_all();
    for (int vk : keys) {
        EXPECT_FALSE(is_down(vk)) << vk;
    }
    EXPECT_FALSE(is_down(VK_LBUTTON));
}

TEST_F(Win32Messages, OneMessagePerCallWithoutWaiting)
{
    backend_.queue_event(0, Event{EventKind::MouseMove, 0, 639, 479});
    backend_.queue_event(0, Event{EventKind::MouseMove, 0, 0, 0});
    // The first argument is the frame from which an event is due. This one waits until one picture
    // has been presented.
    backend_.queue_event(1, Event{EventKind::MouseMove, 0, 300, 200});

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(msg.lParam, (LPARAM)(639 | (479 << 16)));
    EXPECT_EQ(LOWORD(msg.lParam), 639);
    EXPECT_EQ(HIWORD(msg.lParam), 479);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, (LPARAM)0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the frame-1 event is not due yet

    // Presenting moves the frame count from 0 to 1, which releases the third event. The picture is
    // one pixel with a pitch of 4 bytes.
    backend_.present(&PIXEL, 1, 1, 4);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.lParam, (LPARAM)(300 | (200 << 16)));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Messages, CloseIsDispatchedToTheWindowProcedure)
{
    backend_.queue_event(0, Event{EventKind::Close, 0, 0, 0});
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_CLOSE);
    EXPECT_EQ(DispatchMessageA(&msg), CLOSE_HANDLED);
    ASSERT_EQ(procedure_calls.size(), 1u);
    EXPECT_EQ(procedure_calls[0].hwnd, window_);
    EXPECT_EQ(procedure_calls[0].message, (UINT)WM_CLOSE);
}

TEST_F(Win32Messages, CloseRequestedWhileABoxIsOpenWaitsInTheQueue)
{
    // The hook runs while the box is up. Using the current frame count as the due frame makes the
    // close event due at once, whatever was presented before.
    backend_.set_message_box_hook([this](const qv::platform::MessageBoxRecord&) {
        backend_.queue_event(backend_.frames_presented(), Event{EventKind::Close, 0, 0, 0});
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "NFO", MB_OK), IDOK);
    const std::vector<MSG> taken = take_all();
    // Exactly one: the close request is neither swallowed by the box nor delivered twice.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, (UINT)WM_CLOSE);
    ASSERT_EQ(procedure_calls.size(), 1u);
}

// The game's four message texts and their captions, as code-page-932 bytes, against the Japanese they show.
struct BoxText {
    const char* cp932;
    const char* utf8;
};

TEST_F(Win32Messages, MessageBoxTextsAreConvertedFromCodePage932)
{
    // Some literals are split, as in "\x83" "C", because a hex escape swallows every hex digit
    // after it; unsplit, the C would become part of the number.
    const BoxText cases[] = {
        {" \x83" "C\x83\x84\x83@\x83@\x83@\x83@\x83@\x83@\x83@\x81I\x81I(;\xDF;\x84" "D;\xDF)\n\n \x93\xA6\x82\xB0\x82"
         "\xBD\x8E\x9E\x8A\xD4\x81" "F3 \x95" "b (\x81L\x90l`)\n",
         " イヤァァァァァァァ！！(;ﾟ;Д;ﾟ)\n\n 逃げた時間：3 秒 (´人`)\n"},
        {"(\xDF\x84" "D\xA4\xDF) GaME oVEr !! (\x81\x8B\x81\x9E\xA4\xDF)", "(ﾟД､ﾟ) GaME oVEr !! (°◇､ﾟ)"},
        {"Direct3D \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B",
         "Direct3D の作成に失敗しました。"},
        {"Direct3D \x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B",
         "Direct3D の初期化に失敗しました。"},
        {" Quorvane  version R1.4\n by Tessomar\n\n FPS : 33 (12)\n",
         " Quorvane  version R1.4\n by Tessomar\n\n FPS : 33 (12)\n"},
    };
    for (const BoxText& c : cases) {
        // The same bytes go in as text and as caption, so both conversions are checked at once.
        EXPECT_EQ(MessageBoxA(nullptr, c.cp932, c.cp932, MB_ICONERROR), IDOK);
        ASSERT_FALSE(backend_.message_boxes().empty());
        EXPECT_EQ(backend_.message_boxes().back().text, c.utf8);
        EXPECT_EQ(backend_.message_boxes().back().caption, c.utf8);
        EXPECT_EQ(backend_.message_boxes().back().style, (unsigned)MB_ICONERROR);
    }
    // A lead byte with nothing after it still shows what comes before it.
    MessageBoxA(nullptr, "OK\x83", "Base", MB_OK);
    // The stray lead byte turns into U+FFFD, the replacement character, whose UTF-8 form is EF BF
    // BD.
    EXPECT_EQ(backend_.message_boxes().back().text, "OK\xEF\xBF\xBD");
}

TEST_F(Win32Messages, ClocksComeFromTheBackend)
{
    // Reading clock_ms does not move the clock, whereas each timeGetTime answers and then advances
    // it by 1 ms: start, then start + 1.
    const uint32_t start = backend_.clock_ms();
    EXPECT_EQ(timeGetTime(), start);
    EXPECT_EQ(timeGetTime(), start + 1);
    time_t stored = 0;
    const time_t now = crt::time(&stored);
    // The calendar clock stands at the default epoch and does not move between calls. The result
    // is the same through the pointer, the return value and a null argument.
    EXPECT_EQ(now, (time_t)HeadlessBackend::Options{}.epoch_seconds);
    EXPECT_EQ(stored, now);
    EXPECT_EQ(crt::time(nullptr), now);
}

namespace {
int other_proc_calls = 0;
LRESULT CALLBACK other_proc(HWND, UINT, WPARAM, LPARAM)
{
    ++other_proc_calls;
    return 0;
}
}  // namespace

TEST_F(Win32Messages, ANewBackendStartsWithAnEmptyQueueAndNoKeysDown)
{
    // Two events, of which one is taken, leave both a key held down and a message waiting when the
    // backend is changed.
    backend_.queue_event(0, Event{EventKind::KeyDown, VK_RETURN, 0, 0});
    backend_.queue_event(0, Event{EventKind::KeyDown, VK_LEFT, 0, 0});
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(is_down(VK_RETURN));

    // A second run in the same process, as a tool replaying the game twice would make it.
    HeadlessBackend second;
    // Installing a backend has to drop the key state and the queue together; a key left down would
    // otherwise reach the second run.
    qv::platform::set_backend(&second);
    EXPECT_FALSE(is_down(VK_RETURN));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // Registering the class again gives its windows the new procedure.
    WNDCLASSA wc{};
    wc.lpfnWndProc = other_proc;
    wc.lpszClassName = "BASE";
    EXPECT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, "BASE", "again", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    second.queue_event(0, Event{EventKind::Close, 0, 0, 0});
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    DispatchMessageA(&msg);
    EXPECT_EQ(other_proc_calls, 1);
    // The close went to other_proc alone: the window follows the procedure registered when it was
    // created.
    EXPECT_TRUE(procedure_calls.empty());
    // Undone before `second` goes out of scope, as the layer would be left pointing at it. BASE
    // also gets its first procedure back for the tests that follow.
    qv::platform::set_backend(&backend_);
    wc.lpfnWndProc = recording_proc;
    RegisterClassA(&wc);
}
