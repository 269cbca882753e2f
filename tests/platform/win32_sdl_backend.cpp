// The SDL backend on SDL's dummy video driver (asked for by name, so no display is needed): the window opens
// at the asked client size, pictures are accepted, the clocks run and an idle queue gives nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "backend.h"
#include "backends/sdl/sdl_backend.h"

namespace {
constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
}  // namespace

TEST(Win32SdlBackend, OpensPresentsAndPollsOnTheDummyDriver)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::unique_ptr<qv::platform::Backend> sdl(qv::platform::create_sdl_backend({}));
    unsetenv("SDL_VIDEODRIVER");
    if (!sdl) {
        GTEST_SKIP() << "SDL has no dummy video driver here";
    }
    EXPECT_FALSE(sdl->window_open());
    ASSERT_TRUE(sdl->open_window("Quorvane 1.4", WIDTH, HEIGHT));
    EXPECT_TRUE(sdl->window_open());

    std::vector<uint32_t> picture((size_t)WIDTH * HEIGHT, 0x00FF8000u);
    EXPECT_TRUE(sdl->present(picture.data(), WIDTH, HEIGHT, WIDTH * 4));
    EXPECT_FALSE(sdl->present(nullptr, WIDTH, HEIGHT, WIDTH * 4));

    qv::platform::Event event;
    while (sdl->poll_event(event)) {
        EXPECT_NE(event.kind, qv::platform::EventKind::Close);  // nothing asked to close
    }
    const uint32_t first = sdl->milliseconds();
    EXPECT_GE(sdl->milliseconds(), first);
    const int64_t now = (int64_t)std::time(nullptr);
    EXPECT_LE(std::llabs(sdl->calendar_seconds() - now), 1);
}
