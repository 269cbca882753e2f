// The SDL backend as a desktop program, on SDL's dummy video driver: the pause (the key, the focus) holds the
// game inside the poll with its clocks still and every key let go; a box waits for the focus; keys bound in the
// settings stand for the game's keys; Ctrl+Q closes; the window's placement comes back for the settings.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "backends/sdl/sdl_backend.h"
#include "backends/sdl/sdl_clock.h"
#include "win32/types.h"

namespace qv::platform {
namespace {

constexpr int W = 640, H = 480;
constexpr int HOLD_MS = 80;  // how long the helper thread keeps a pause going

class SdlDesktop : public ::testing::Test {
protected:
    void open(const WindowSettings& settings)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        sdl_.reset(create_sdl_backend(settings));
        unsetenv("SDL_VIDEODRIVER");
        if (!sdl_) GTEST_SKIP() << "SDL has no dummy video driver here";
        ASSERT_TRUE(sdl_->open_window("Quorvane 1.4", W, H));
        id_ = SDL_GetWindowID(SDL_GetWindowFromID(1));
        drain();
    }
    void TearDown() override
    {
        if (helper_.joinable()) helper_.join();
    }
    std::vector<Event> drain()
    {
        constexpr int POLLS = 4;
        std::vector<Event> events;
        for (int i = 0; i < POLLS; ++i) {
            SDL_PumpEvents();
            Event e;
            while (sdl_->poll_event(e)) events.push_back(e);
        }
        return events;
    }
    static void key(Uint32 window, SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void window_event(Uint32 window, SDL_WindowEventID what)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window;
        e.window.event = (Uint8)what;
        SDL_PushEvent(&e);
    }
    // Runs `then` on another thread after `ms`, while this one is held in a pause.
    void later(int ms, std::function<void()> then)
    {
        helper_ = std::thread([ms, then] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            then();
        });
    }
    static std::vector<int> keys_of(const std::vector<Event>& events)
    {
        std::vector<int> keys;
        for (const Event& e : events) {
            if (e.kind == EventKind::KeyDown) keys.push_back(e.virtual_key);
            if (e.kind == EventKind::KeyUp) keys.push_back(-e.virtual_key);
            if (e.kind == EventKind::Close) keys.push_back(0);
        }
        return keys;
    }
    std::unique_ptr<WindowBackend> sdl_;
    Uint32 id_ = 0;
    std::thread helper_;
};

TEST_F(SdlDesktop, ThePauseKeyHoldsTheGameWithItsClocksStillAndLetsGoOfEveryKey)
{
    open({});
    key(id_, SDL_SCANCODE_UP, true);
    EXPECT_EQ(keys_of(drain()), std::vector<int>{VK_UP});
    const uint32_t game_before = sdl_->milliseconds();
    const auto real_before = std::chrono::steady_clock::now();
    key(id_, SDL_SCANCODE_P, true);
    key(id_, SDL_SCANCODE_P, false);
    const Uint32 id = id_;
    later(HOLD_MS, [id] {
        key(id, SDL_SCANCODE_LEFT, true);  // pressed while paused: the game never sees it
        key(id, SDL_SCANCODE_P, true);
        key(id, SDL_SCANCODE_P, false);
    });
    const std::vector<Event> during = drain();
    helper_.join();
    key(id_, SDL_SCANCODE_LEFT, false);
    key(id_, SDL_SCANCODE_UP, false);  // already let go: nothing more
    std::vector<Event> events = during;
    for (const Event& e : drain()) events.push_back(e);
    const auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               real_before).count();
    const uint32_t game_ms = sdl_->milliseconds() - game_before;
    EXPECT_EQ(keys_of(events), std::vector<int>{-VK_UP});
    EXPECT_GE(sdl_->paused_ms(), (uint64_t)HOLD_MS);
    // The pause is not in the game's clock; 1 ms for the two clocks' own roundings to whole milliseconds.
    EXPECT_GE(real_ms - (int64_t)game_ms, HOLD_MS - 1);
}

TEST_F(SdlDesktop, LosingTheFocusPausesUntilItComesBackUnlessTurnedOff)
{
    open({});
    window_event(id_, SDL_WINDOWEVENT_FOCUS_LOST);
    const Uint32 id = id_;
    later(HOLD_MS, [id] { window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED); });
    drain();
    helper_.join();
    EXPECT_GE(sdl_->paused_ms(), (uint64_t)HOLD_MS);
}

TEST_F(SdlDesktop, WithoutThePauseOnFocusLossTheRunGoesOn)
{
    WindowSettings settings;
    settings.pause_on_focus_loss = false;
    open(settings);
    window_event(id_, SDL_WINDOWEVENT_FOCUS_LOST);
    window_event(id_, SDL_WINDOWEVENT_MINIMIZED);
    drain();
    EXPECT_EQ(sdl_->paused_ms(), 0u);
}

TEST_F(SdlDesktop, ABoxWaitsForTheFocusBeforeItOpens)
{
    WindowSettings settings;
    settings.pause_on_focus_loss = false;  // the run went on, and a box is due while another program is used
    open(settings);
    window_event(id_, SDL_WINDOWEVENT_FOCUS_LOST);
    drain();
    const Uint32 id = id_;
    later(HOLD_MS, [id] {
        window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED);
        std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS / 2));
        key(id, SDL_SCANCODE_RETURN, true);  // closes the box once it is open
    });
    sdl_->message_box("NFO", "Quorvane", MB_OK);
    helper_.join();
    EXPECT_GE(sdl_->paused_ms(), (uint64_t)HOLD_MS);
}

TEST_F(SdlDesktop, BoundKeysStandForTheGamesKeysAndCtrlQCloses)
{
    WindowSettings settings;
    settings.key_bindings = {{'W', VK_UP}, {VK_SPACE, VK_SHIFT}};
    open(settings);
    key(id_, SDL_SCANCODE_W, true);
    key(id_, SDL_SCANCODE_UP, true);  // the same game key held twice: one press, one release
    key(id_, SDL_SCANCODE_W, false);
    key(id_, SDL_SCANCODE_UP, false);
    key(id_, SDL_SCANCODE_SPACE, true);
    key(id_, SDL_SCANCODE_SPACE, false);
    key(id_, SDL_SCANCODE_E, true);  // unbound keys are themselves
    key(id_, SDL_SCANCODE_E, false);
    key(id_, SDL_SCANCODE_LCTRL, true);
    key(id_, SDL_SCANCODE_Q, true, KMOD_LCTRL);
    EXPECT_EQ(keys_of(drain()),
              (std::vector<int>{VK_UP, -VK_UP, VK_SHIFT, -VK_SHIFT, 'E', -'E', VK_CONTROL, 0}));
}

TEST_F(SdlDesktop, ThePlacementIsTheWindowedOneEvenInFullscreen)
{
    WindowSettings settings;
    settings.placement.width = 800;
    settings.placement.height = 600;
    open(settings);
    WindowPlacement p = sdl_->placement();
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);
    EXPECT_FALSE(p.fullscreen);
    key(id_, SDL_SCANCODE_F11, true);
    key(id_, SDL_SCANCODE_F11, false);
    drain();
    p = sdl_->placement();
    EXPECT_TRUE(p.fullscreen);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);
}

// The frame wait polls the clock until the millisecond it waits for: a reading within the millisecond of the one
// before naps, the first reading of a new millisecond never does, and --busy-wait never naps at all.
TEST(SdlClockNaps, RepeatedReadingsNapUnlessBusyWaiting)
{
    constexpr int READINGS = 2000;
    SdlClock busy(true);
    for (int i = 0; i < READINGS; ++i) busy.milliseconds();
    EXPECT_EQ(busy.naps(), 0u);
    SdlClock quiet(false);
    int readings = 0;
    while (quiet.naps() < 3 && readings < READINGS) {
        quiet.milliseconds();
        ++readings;
    }
    EXPECT_GE(quiet.naps(), 3u);
}

TEST(SdlClockNaps, APauseIsTakenOutOfTheClock)
{
    SdlClock clock(true);
    const uint32_t before = clock.milliseconds();
    const auto real_before = std::chrono::steady_clock::now();
    clock.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(HOLD_MS));
    clock.resume();
    const auto real_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - real_before).count();
    EXPECT_GE(clock.paused_ms(), (uint64_t)HOLD_MS);
    EXPECT_LE((int64_t)(clock.milliseconds() - before), real_ms - HOLD_MS + 1);
}

}  // namespace
}  // namespace qv::platform
