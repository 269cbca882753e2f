// The picture rectangle in windows of every shape, whole-multiple fits, the mouse mapped back over picture and
// bars, and the start-up window scale.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "presentation/present_scaling.h"

namespace qv::platform {
namespace {

constexpr int GAME_W = 640;
constexpr int GAME_H = 480;

struct FitCase {
    const char* name;
    int client_w, client_h;
    ScalingFilter filter;
    PictureRect expected;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitPicture : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPicture, PlacesThePictureCentredWithItsAspect)
{
    const FitCase& c = GetParam();
    const PictureRect r = fit_picture(c.client_w, c.client_h, GAME_W, GAME_H, c.filter);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
}

constexpr ScalingFilter INTEGER = ScalingFilter::Integer;
constexpr ScalingFilter SMOOTH = ScalingFilter::Smooth;

INSTANTIATE_TEST_SUITE_P(
    Windows, FitPicture,
    ::testing::Values(
        FitCase{"Native_Integer", 640, 480, INTEGER, {0, 0, 640, 480}},
        FitCase{"Native_Smooth", 640, 480, SMOOTH, {0, 0, 640, 480}},
        FitCase{"Double_Integer", 1280, 960, INTEGER, {0, 0, 1280, 960}},
        // 1920 x 1080 desktop fullscreen: bars at the sides; whole multiples leave bars all round.
        FitCase{"FullHd_Smooth", 1920, 1080, SMOOTH, {240, 0, 1440, 1080}},
        FitCase{"FullHd_Integer", 1920, 1080, INTEGER, {320, 60, 1280, 960}},
        // Taller than 4:3: bars above and below.
        FitCase{"Tall_Smooth", 800, 1000, SMOOTH, {0, 200, 800, 600}},
        FitCase{"Tall_Integer", 800, 1000, INTEGER, {80, 260, 640, 480}},
        // A width that does not divide: the picture is truncated to whole pixels and stays centred.
        FitCase{"Odd_Smooth", 1001, 700, SMOOTH, {34, 0, 933, 700}},
        // Smaller than the picture: integer scaling shrinks it as smooth scaling does.
        FitCase{"Small_Integer", 320, 200, INTEGER, {27, 0, 266, 200}},
        FitCase{"Small_Smooth", 320, 240, SMOOTH, {0, 0, 320, 240}},
        FitCase{"Empty", 0, 480, INTEGER, {0, 0, 0, 0}},
        FitCase{"OnePixel", 1, 1, SMOOTH, {0, 0, 1, 1}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

struct MouseCase {
    const char* name;
    PictureRect picture;
    int client_x, client_y;
    int game_x, game_y;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.name; }

class MapToGame : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MapToGame, GivesGamePixelsClampedOverTheBars)
{
    const MouseCase& c = GetParam();
    const GamePoint p = map_to_game(c.picture, GAME_W, GAME_H, c.client_x, c.client_y);
    EXPECT_EQ(p.x, c.game_x);
    EXPECT_EQ(p.y, c.game_y);
}

constexpr PictureRect NATIVE{0, 0, 640, 480};
constexpr PictureRect DOUBLE{0, 0, 1280, 960};
constexpr PictureRect FULL_HD{240, 0, 1440, 1080};  // smooth, 2.25 times

INSTANTIATE_TEST_SUITE_P(
    Positions, MapToGame,
    ::testing::Values(MouseCase{"Native_Origin", NATIVE, 0, 0, 0, 0},
                      MouseCase{"Native_Identity", NATIVE, 123, 456, 123, 456},
                      MouseCase{"Native_LastPixel", NATIVE, 639, 479, 639, 479},
                      MouseCase{"Double_BothHalvesOfAPixel", DOUBLE, 201, 200, 100, 100},
                      MouseCase{"Double_LastPixel", DOUBLE, 1279, 959, 639, 479},
                      MouseCase{"FullHd_PictureEdge", FULL_HD, 240, 0, 0, 0},
                      MouseCase{"FullHd_Middle", FULL_HD, 960, 540, 320, 240},
                      MouseCase{"FullHd_RightEdge", FULL_HD, 1679, 1079, 639, 479},
                      MouseCase{"FullHd_LeftBar", FULL_HD, 10, 300, 0, 133},
                      MouseCase{"FullHd_RightBar", FULL_HD, 1900, 300, 639, 133},
                      MouseCase{"OutsideTheClientArea", FULL_HD, -50, 5000, 0, 479}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

TEST(MapToGame, EveryGamePixelIsReachedAtEveryWholeScale)
{
    for (int scale = 1; scale <= 4; ++scale) {
        const PictureRect r = fit_picture(GAME_W * scale, GAME_H * scale, GAME_W, GAME_H, INTEGER);
        for (int gx = 0; gx < GAME_W; ++gx) {
            ASSERT_EQ(map_to_game(r, GAME_W, GAME_H, gx * scale, 0).x, gx) << "scale " << scale;
            ASSERT_EQ(map_to_game(r, GAME_W, GAME_H, gx * scale + scale - 1, 0).x, gx) << "scale " << scale;
        }
    }
}

struct ScaleCase {
    const char* name;
    int usable_w, usable_h;
    int expected;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class StartupScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(StartupScale, TakesTheLargestThatFitsTwoThirdsOfTheHeight)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(startup_window_scale(c.usable_w, c.usable_h, GAME_W, GAME_H), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, StartupScale,
    ::testing::Values(ScaleCase{"Xga", 1024, 768, 1}, ScaleCase{"FullHdWithPanel", 1920, 1040, 1},
                      ScaleCase{"TwoThirdsExactly", 1920, 1440, 2}, ScaleCase{"Qhd", 2560, 1440, 2},
                      ScaleCase{"Uhd", 3840, 2160, 3}, ScaleCase{"UhdWithPanel", 3840, 2112, 2},
                      ScaleCase{"NarrowAndTall", 1000, 3000, 1}, ScaleCase{"TinyDesktop", 320, 200, 1}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::platform
