// Scaled presentation on SDL's dummy video driver: a picture of the window's own size reaches the window
// surface unchanged, whole multiples under integer scaling repeat each pixel, other shapes get black bars.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "backends/sdl/sdl_present.h"

namespace qv::platform {
namespace {

constexpr int W = 640, H = 480;

class SdlPresent : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        const bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
        unsetenv("SDL_VIDEODRIVER");
        if (!ok) {
            GTEST_SKIP() << "SDL has no dummy video driver here";
        }
        picture_.resize(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                picture_[static_cast<size_t>(y) * W + x] = 0xFF000000u | (uint32_t(x * 7 + y) & 0xFFFFFFu) * 2654435761u % 0xFFFFFFu;
            }
        }
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }
    // Presents the test picture into a window of this size; the surface's pixels as 0x00RRGGBB.
    std::vector<uint32_t> present(int width, int height, ScalingFilter filter)
    {
        window_ = SDL_CreateWindow("t", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        EXPECT_NE(window_, nullptr);
        EXPECT_TRUE(present_scaled(window_, picture_.data(), W, H, W * 4, W, H, filter));
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        std::vector<uint32_t> out;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(*reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4),
                           s->format, &r, &g, &b);
                out.push_back((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
            }
        }
        return out;
    }
    uint32_t source(int x, int y) const { return picture_[static_cast<size_t>(y) * W + x] & 0xFFFFFFu; }

    std::vector<uint32_t> picture_;
    SDL_Window* window_ = nullptr;
};

TEST_F(SdlPresent, TheWindowsOwnSizeShowsThePictureUnchanged)
{
    for (ScalingFilter filter : {ScalingFilter::Integer, ScalingFilter::Smooth}) {
        const std::vector<uint32_t> shown = present(W, H, filter);
        ASSERT_EQ(shown.size(), picture_.size());
        for (int i = 0; i < W * H; ++i) {
            ASSERT_EQ(shown[i], source(i % W, i / W)) << i;
        }
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

TEST_F(SdlPresent, WholeMultiplesRepeatEachPixelAndBarsAreBlack)
{
    // 1400 x 1000: the largest whole multiple is 2 (1280 x 960), centred at (60, 20).
    const std::vector<uint32_t> shown = present(1400, 1000, ScalingFilter::Integer);
    ASSERT_EQ(shown.size(), size_t{1400} * 1000);
    for (int y = 0; y < 1000; ++y) {
        for (int x = 0; x < 1400; ++x) {
            const bool inside = x >= 60 && x < 1340 && y >= 20 && y < 980;
            const uint32_t expected = inside ? source((x - 60) / 2, (y - 20) / 2) : 0u;
            ASSERT_EQ(shown[static_cast<size_t>(y) * 1400 + x], expected) << x << ", " << y;
        }
    }
}

TEST_F(SdlPresent, SmoothScalingToAWholeMultipleIsAsCrispAsIntegerScaling)
{
    // A 1280 x 960 window is exactly twice the picture: filling it needs no filtering.
    const std::vector<uint32_t> shown = present(2 * W, 2 * H, ScalingFilter::Smooth);
    ASSERT_EQ(shown.size(), size_t{4} * W * H);
    for (int y = 0; y < 2 * H; ++y) {
        for (int x = 0; x < 2 * W; ++x) {
            ASSERT_EQ(shown[static_cast<size_t>(y) * 2 * W + x], source(x / 2, y / 2)) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace qv::platform
