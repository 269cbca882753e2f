// The SDL backend's window on SDL's dummy video driver: the fullscreen keys never reach the game, mouse
// positions in a resized window come back in game pixels (held at the picture's edge over the bars), and a
// message box opens and closes without X11.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"
#include "win32/types.h"

namespace qv::platform {
namespace {

constexpr int W = 640, H = 480;

class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        sdl_.reset(create_sdl_backend({}));
        unsetenv("SDL_VIDEODRIVER");
        if (!sdl_) {
            GTEST_SKIP() << "SDL has no dummy video driver here";
        }
        ASSERT_TRUE(sdl_->open_window("Quorvane 1.4", W, H));
        window_ = SDL_GetWindowFromID(1);
        ASSERT_NE(window_, nullptr);
        drain();
    }
    // Everything the backend hands out over a few polls: SDL ends a poll at the end of the events pumped so far,
    // and events pushed after that come with the next one.
    std::vector<Event> drain()
    {
        constexpr int POLLS = 4;
        std::vector<Event> events;
        for (int i = 0; i < POLLS; ++i) {
            SDL_PumpEvents();
            Event e;
            while (sdl_->poll_event(e)) {
                events.push_back(e);
            }
        }
        return events;
    }
    void key(SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window_);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void motion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window_);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    std::unique_ptr<Backend> sdl_;
    SDL_Window* window_ = nullptr;
};

TEST_F(SdlWindow, FullscreenKeysToggleAndNeverReachTheGame)
{
    std::vector<int> keys;
    auto collect = [&] {
        for (const Event& e : drain()) {
            if (e.kind == EventKind::KeyDown || e.kind == EventKind::KeyUp) {
                keys.push_back(e.kind == EventKind::KeyDown ? e.virtual_key : -e.virtual_key);
            }
        }
    };
    auto fullscreen = [&] {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    key(SDL_SCANCODE_LALT, true);
    key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    key(SDL_SCANCODE_RETURN, false, KMOD_LALT);
    key(SDL_SCANCODE_LALT, false);
    collect();
    EXPECT_TRUE(fullscreen());
    key(SDL_SCANCODE_F11, true);
    key(SDL_SCANCODE_F11, false);
    collect();
    EXPECT_FALSE(fullscreen());
    key(SDL_SCANCODE_RETURN, true);  // a plain Enter still reaches the game
    key(SDL_SCANCODE_RETURN, false);
    collect();
    EXPECT_EQ(keys, (std::vector<int>{VK_MENU, -VK_MENU, VK_RETURN, -VK_RETURN}));
}

TEST_F(SdlWindow, MousePositionsComeBackInGamePixels)
{
    SDL_SetWindowSize(window_, 1600, 960);  // whole scale 2: 1280 x 960 with bars of 160 at the sides
    drain();
    const struct {
        int x, y, game_x, game_y;
    } cases[] = {{160, 0, 0, 0}, {161, 1, 0, 0}, {800, 480, 320, 240}, {1439, 959, 639, 479},
                 {20, 500, 0, 250}, {1590, 500, 639, 250}};
    for (const auto& c : cases) {
        motion(c.x, c.y);
        const std::vector<Event> events = drain();
        ASSERT_EQ(events.size(), 1u) << c.x << ", " << c.y;
        EXPECT_EQ(events[0].kind, EventKind::MouseMove);
        EXPECT_EQ(events[0].x, c.game_x) << c.x << ", " << c.y;
        EXPECT_EQ(events[0].y, c.game_y) << c.x << ", " << c.y;
    }
    EXPECT_EQ(sdl_->presented_height(), 960);
}

TEST_F(SdlWindow, MessageBoxOpensAndClosesWithoutX11)
{
    key(SDL_SCANCODE_RETURN, true);  // waiting before the box opens: the box takes it and closes
    sdl_->message_box("NFO", "Quorvane", MB_OK);
    key(SDL_SCANCODE_RETURN, false);
    const std::vector<Event> events = drain();
    // The Enter that closed the box still reaches the key state afterwards, down and up.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::KeyDown);
    EXPECT_EQ(events[1].kind, EventKind::KeyUp);
}

}  // namespace
}  // namespace qv::platform
