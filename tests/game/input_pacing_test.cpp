// Key-state transitions, polling through GetKeyState, the window procedure's mouse and close handling, the
// per-second counters and the frame wait against a scripted millisecond clock (spins, carries, wraps).
#include <gtest/gtest.h>

#include <climits>

#include "app/input.h"
#include "app/pacing.h"
#include "app/window.h"
#include "game/game_context.h"
#include "test_backend.h"

namespace {

TEST(KeyState, TransitionTable)
{
    struct Case {
        KeyState before;
        bool down;
        KeyState after;
    };
    const Case cases[] = {
        {KEY_IDLE, true, KEY_PRESSED},    {KEY_IDLE, false, KEY_IDLE},
        {KEY_PRESSED, true, KEY_HELD},    {KEY_PRESSED, false, KEY_RELEASED},
        {KEY_RELEASED, true, KEY_HELD},   {KEY_RELEASED, false, KEY_IDLE},
        {KEY_HELD, true, KEY_HELD},       {KEY_HELD, false, KEY_RELEASED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_key_state(c.before, c.down), c.after) << c.before << (c.down ? " down" : " up");
    }
}

class WithBackend : public ::testing::Test {
protected:
    TestBackend backend;
    qv::platform::Backend* previous = nullptr;
    void SetUp() override
    {
        previous = qv::platform::backend();
        qv::platform::set_backend(&backend);
        pump_messages();
        game = GameContext{};
    }
    void TearDown() override
    {
        // Leave no key down for the next test.
        for (int vk : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SHIFT, VK_LBUTTON, VK_NUMPAD0, VK_RETURN}) {
            backend.key(vk, false);
        }
        pump_messages();
        qv::platform::set_backend(previous);
        game = GameContext{};
    }
};

TEST_F(WithBackend, PollsSeeDownUpDownAsPressedReleasedHeld)
{
    KeyState state = KEY_IDLE;
    const bool downs[] = {true, false, true, true, false, false};
    const KeyState expected[] = {KEY_PRESSED, KEY_RELEASED, KEY_HELD, KEY_HELD, KEY_RELEASED, KEY_IDLE};
    for (int poll = 0; poll < 6; ++poll) {
        backend.key(VK_UP, downs[poll]);
        pump_messages();
        update_key(VK_UP, &state);
        EXPECT_EQ(state, expected[poll]) << "poll " << poll;
    }
    // Pressed and released between two polls: never seen.
    backend.key(VK_UP, true);
    backend.key(VK_UP, false);
    pump_messages();
    update_key(VK_UP, &state);
    EXPECT_EQ(state, KEY_IDLE);
}

TEST_F(WithBackend, WindowProcedureClosesAndRecordsTheMouse)
{
    EXPECT_EQ(window_proc(nullptr, WM_CLOSE, 0, 0), 1);
    EXPECT_EQ(game.quit_requested, 1);
    window_proc(nullptr, WM_MOUSEMOVE, 0, (LPARAM)0xFFFF0010u);
    EXPECT_EQ(game.mouse_x, 16);
    EXPECT_EQ(game.mouse_y, 65535) << "both halves unsigned";
    window_proc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(639, 479));
    EXPECT_EQ(game.mouse_x, 639);
    EXPECT_EQ(game.mouse_y, 479);
}

TEST_F(WithBackend, WaitSpinsAndCarries)
{
    struct Case {
        uint8_t spin_before;
        int spins;
        uint16_t idle_count;
        uint8_t spin_after;
    };
    const Case cases[] = {
        {0, 202, 2, 0}, {100, 1, 1, 0}, {0, 101, 1, 0}, {0, 100, 0, 100}, {50, 60, 1, 9}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        game.last_frame_time = 5000;
        game.idle_spin = c.spin_before;
        game.idle_count = 7;
        int reads = 0;
        // Not due for `spins` reads, then due.
        backend.clock_script = [&] { return ++reads > c.spins ? 5030u : 5010u; };
        pace_frame();
        EXPECT_EQ(reads, c.spins + 1);
        EXPECT_EQ(game.idle_count, c.idle_count) << c.spins;
        EXPECT_EQ(game.idle_spin, c.spin_after) << c.spins;
        EXPECT_EQ(game.last_frame_time, 5030);
    }
}

TEST_F(WithBackend, WaitEndsAtOnceWhenLateWrappedOrSteppedBack)
{
    struct Case {
        int32_t last;
        uint32_t now;
    };
    const Case cases[] = {
        {5000, 5030},                           // the frame already took 30 ms
        {5000, 9000},
        {5000, 4000},                           // stepped back
        {INT32_MAX - 5, (uint32_t)INT32_MAX - 3},  // due time wraps past the top: due at once
        {INT32_MAX - 40, 0x80000002u},          // the signed clock wrapped
    };
    for (const Case& c : cases) {
        game.last_frame_time = c.last;
        game.idle_count = 3;
        int reads = 0;
        backend.clock_script = [&] { return ++reads, c.now; };
        pace_frame();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(game.idle_count, 0);
        EXPECT_EQ(game.last_frame_time, (int32_t)c.now);
    }
}

TEST_F(WithBackend, ConsecutiveWaitsEndThirtyMillisecondsApart)
{
    backend.clock = 1000;
    backend.ms_per_read = 1;
    pace_frame();  // the first wait ends at once: last_frame_time 0 lies far back
    const int32_t first = game.last_frame_time;
    backend.clock += 7;  // the frame's own work
    pace_frame();
    EXPECT_EQ(game.last_frame_time - first, 30);
    EXPECT_EQ(backend.clock_reads, 1 + 30 - 7);
}

TEST_F(WithBackend, CountFrameClosesTheSecondAndScores)
{
    backend.seconds = 500;
    count_frame();  // a new second at once
    EXPECT_EQ(game.frames_per_second, 1);
    EXPECT_EQ(game.seconds_survived, 1);
    game.seconds_survived = 0;
    for (int n = 0; n < 5; ++n) {
        count_frame();
    }
    EXPECT_EQ(game.seconds_survived, 0);
    EXPECT_EQ(game.frames_this_second, 5);
    backend.seconds = 510;  // however far the clock moved, one second more
    count_frame();
    EXPECT_EQ(game.seconds_survived, 1);
    EXPECT_EQ(game.frames_per_second, 6);
    EXPECT_EQ(game.frames_this_second, 0);
}

}  // namespace
