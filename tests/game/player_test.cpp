// Player movement, jump and camera against the rules' own figures: a jump of 20 frames to 6.3 units, the walk
// frame in the 6th frame, both movement or both turn keys at once, the border, the camera glide and mouse-look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_context.h"
#include "game/player.h"
#include "recording_device.h"
#include "world/terrain.h"

namespace {

// The camera's reset pose: from the origin along +z.
void reset_pose()
{
    game.eye_x = game.eye_y = game.eye_z = 0;
    game.target_x = game.target_y = 0;
    game.target_z = 1;
}

class Player : public ::testing::Test {
protected:
    RecordingDevice device;
    void SetUp() override
    {
        game = GameContext{};
        game.device = &device;
        game.target_z = 1;  // the reset pose
    }
    void TearDown() override { game = GameContext{}; }
};

TEST_F(Player, JumpFromFlatGroundRisesTwentyFramesToSixPointThree)
{
    game.on_ground = 1;
    game.key_shift = KEY_PRESSED;
    std::vector<float> heights;
    for (int frame = 0; frame < 60; ++frame) {
        update_player();
        game.key_shift = KEY_IDLE;
        heights.push_back(game.player_y);
    }
    for (int frame = 1; frame < 20; ++frame) {
        EXPECT_GT(heights[frame], heights[frame - 1]) << "still rising in frame " << frame + 1;
    }
    const float top = *std::max_element(heights.begin(), heights.end());
    EXPECT_NEAR(top, 6.3f, 1e-4f);  // 0.6 + 0.57 + ... + 0.03
    EXPECT_NEAR(heights[19], 6.3f, 1e-4f);
    EXPECT_LT(heights[22], heights[19]);
    // Down again on the level ground: the landing sets the flag.
    EXPECT_EQ(heights.back(), 0.0f);
}

TEST_F(Player, OnFlatGroundTheGroundFlagAlternatesAndShiftRejumpsAfterEachLanding)
{
    game.on_ground = 1;
    update_player();  // stands: y 0 equals the ground, not below it
    EXPECT_EQ(game.on_ground, 0);
    update_player();  // sinks by 0.03, lands
    EXPECT_EQ(game.on_ground, 1);
    EXPECT_EQ(game.player_y, 0.0f);
    game.key_shift = KEY_HELD;
    update_player();
    EXPECT_EQ(game.on_ground, 0);
    EXPECT_FLOAT_EQ(game.player_y, 0.6f);
}

TEST_F(Player, WalkFrameAdvancesInTheSixthFrameThenEveryFifth)
{
    FakeTexture textures[TEXTURE_SLOT_COUNT];
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        game.textures[slot] = &textures[slot];
    }
    game.key_up = KEY_HELD;
    std::vector<int> advanced_in;
    std::vector<long> slots;
    int frame_before = game.player_frame;
    for (int n = 1; n <= 21; ++n) {
        update_player();
        if (game.player_frame != frame_before) {
            advanced_in.push_back(n);
            device.calls.clear();
            draw_player();
            for (const RecordedCall& r : device.calls) {
                if (r.call == Call::SetTexture) slots.push_back(static_cast<FakeTexture*>(r.texture) - textures);
            }
        }
        frame_before = game.player_frame;
    }
    EXPECT_EQ(advanced_in, (std::vector<int>{6, 11, 16, 21}));
    // Walk frames 1, 2, 3, 0 show images 3, 2, 4, 2 ("03.qmd", "02.qmd", "04.qmd", "02.qmd"), slot = image + 1.
    EXPECT_EQ(slots, (std::vector<long>{4, 3, 5, 3}));
}

TEST_F(Player, KeyCombinations)
{
    struct Case {
        KeyState up, down, left, right;
        float advance;  // along the heading
        float turn;
        int step;
    };
    const Case cases[] = {
        {KEY_HELD, KEY_IDLE, KEY_IDLE, KEY_IDLE, 0.55f, 0, 6},
        {KEY_IDLE, KEY_PRESSED, KEY_IDLE, KEY_IDLE, -0.4f, 0, 4},
        {KEY_HELD, KEY_HELD, KEY_IDLE, KEY_IDLE, 0.15f, 0, 10},
        {KEY_IDLE, KEY_IDLE, KEY_HELD, KEY_HELD, 0, 0, 6},
        {KEY_IDLE, KEY_IDLE, KEY_RELEASED, KEY_IDLE, 0, -0.05235833f, 3},  // a release still acts
        {KEY_IDLE, KEY_IDLE, KEY_IDLE, KEY_HELD, 0, 0.05235833f, 3},
    };
    for (const Case& c : cases) {
        game = GameContext{};
        game.player_heading = 0.7f;
        game.key_up = c.up;
        game.key_down = c.down;
        game.key_left = c.left;
        game.key_right = c.right;
        update_player();
        const float along = game.player_x * sinf(0.7f) + game.player_z * cosf(0.7f);
        EXPECT_NEAR(along, c.advance, 1e-6f);
        EXPECT_NEAR(game.player_heading - 0.7f, c.turn, 1e-6f);
        EXPECT_EQ(game.player_step, c.step);
    }
}

TEST_F(Player, BorderHoldsExactlyWhileTheOtherAxisMoves)
{
    game.player_x = 179.8f;
    game.player_z = -20;
    game.player_heading = 0.5f;  // towards +x and +z
    game.key_up = KEY_HELD;
    for (int n = 0; n < 20; ++n) {
        update_player();
        EXPECT_LE(game.player_x, 180.0f);
    }
    EXPECT_EQ(game.player_x, 180.0f);
    EXPECT_GT(game.player_z, -20 + 19 * 0.55f * cosf(0.5f));
    // Exactly 180 is left alone, beyond is brought back.
    game.key_up = KEY_IDLE;
    game.player_z = -180.5f;
    update_player();
    EXPECT_EQ(game.player_z, -180.0f);
}

TEST_F(Player, GroundRisingUnderThePlayerLiftsItAtOnce)
{
    game.player_x = 10;
    game.player_z = -120;  // a peak of height 12
    update_player();
    EXPECT_EQ(game.player_y, 12.0f);
    EXPECT_EQ(game.on_ground, 1);
}

TEST_F(Player, CameraGlidesFromTheResetPose)
{
    reset_pose();
    update_camera();
    const float cos_pitch = cosf(1.57075f), sin_pitch = sinf(1.57075f);
    // A tenth of the way to 7 behind, a fifteenth of the way to 5 ahead; heights at once.
    EXPECT_NEAR(game.eye_z, -0.7f * sin_pitch, 1e-6f);
    EXPECT_NEAR(game.target_z, 1 + (5 - 1) / 15.0f, 1e-6f);
    EXPECT_EQ(game.eye_x, 0.0f);
    EXPECT_NEAR(game.eye_y, 7 + 5 * cos_pitch, 1e-6f);
    EXPECT_NEAR(game.target_y, 3 - 7 * cos_pitch, 1e-6f);
    for (int n = 0; n < 300; ++n) {
        update_camera();
    }
    EXPECT_NEAR(game.eye_z, -7 * sin_pitch, 1e-4f);
    EXPECT_NEAR(game.target_z, 5, 1e-4f);
}

TEST_F(Player, MouseLookAtTheCentreChangesNothing)
{
    reset_pose();
    game.player_x = 3;
    game.player_heading = 0.3f;
    GameContext without = game;
    update_camera();
    std::swap(without, game);
    game.key_lbutton = KEY_HELD;
    game.mouse_x = 320;
    game.mouse_y = 240;
    update_camera();
    EXPECT_EQ(game.eye_x, without.eye_x);
    EXPECT_EQ(game.eye_y, without.eye_y);
    EXPECT_EQ(game.eye_z, without.eye_z);
    EXPECT_EQ(game.target_x, without.target_x);
    EXPECT_EQ(game.target_y, without.target_y);
    EXPECT_EQ(game.target_z, without.target_z);
}

TEST_F(Player, MouseLookSwingsYawAndPitch)
{
    reset_pose();
    game.key_lbutton = KEY_PRESSED;
    game.mouse_x = 230;  // 90 pixels left of centre: yaw 90 degrees more, looking along +x
    game.mouse_y = 200;  // 40 above: pitch lower, the eye lifts
    for (int n = 0; n < 400; ++n) {
        update_camera();
    }
    const double pitch = 1.57075 - 40 * 0.01745277777777778;
    EXPECT_NEAR(game.eye_x, -7 * std::sin(pitch), 1e-3);
    EXPECT_NEAR(game.eye_z, 0, 1e-3);
    EXPECT_NEAR(game.target_x, 5, 1e-3);
    EXPECT_NEAR(game.eye_y, 7 + 5 * std::cos(pitch), 1e-4);
    EXPECT_GT(game.eye_y, 7.5f);
    EXPECT_LT(game.target_y, 3);
}

// Walking, turning and the mouse-looking camera over many frames, to the bit: a reference with the rule's
// roundings (decimal constants are doubles, whole numbers and 1.57075 floats, each result a float).
TEST_F(Player, WalkTurnAndMouseLookToTheBit)
{
    const double degree = 0.01745277777777778;
    struct Pose {
        float x, z, heading, eye_x, eye_y, eye_z, target_x, target_y, target_z;
    } ref{0, 0, 0, 0, 0, 0, 0, 0, 1};
    reset_pose();
    game.key_up = KEY_HELD;
    game.key_right = KEY_HELD;
    game.key_lbutton = KEY_HELD;
    game.mouse_x = 251;
    game.mouse_y = 197;
    for (int n = 0; n < 240; ++n) {
        game.key_down = n % 7 == 0 ? KEY_HELD : KEY_IDLE;
        const float h = ref.heading;
        ref.x = ref.x + (float)(sinf(h) * 0.55);
        ref.z = ref.z + (float)(cosf(h) * 0.55);
        if (game.key_down != KEY_IDLE) {
            ref.x = ref.x - (float)(sinf(h) * 0.4);
            ref.z = ref.z - (float)(cosf(h) * 0.4);
        }
        ref.heading = (float)(ref.heading + 0.05235833333333334);
        ref.x = std::fmin(std::fmax(ref.x, -180.0f), 180.0f);
        ref.z = std::fmin(std::fmax(ref.z, -180.0f), 180.0f);
        update_player();

        const float yaw = ref.heading + (float)((320 - game.mouse_x) * degree);
        const float pitch = 1.57075f - (float)((240 - game.mouse_y) * degree);
        const float py = game.player_y;
        ref.eye_x = ref.eye_x + (ref.x - 7 * sinf(yaw) * sinf(pitch) - ref.eye_x) / 10;
        ref.eye_z = ref.eye_z + (ref.z - 7 * cosf(yaw) * sinf(pitch) - ref.eye_z) / 10;
        ref.target_x = ref.target_x + (ref.x + 5 * sinf(yaw) - ref.target_x) / 15;
        ref.target_z = ref.target_z + (ref.z + 5 * cosf(yaw) - ref.target_z) / 15;
        ref.eye_y = py + 7 + 5 * cosf(pitch);
        ref.target_y = py + 3 - 7 * cosf(pitch);
        update_camera();

        const Pose got{game.player_x, game.player_z, game.player_heading, game.eye_x, game.eye_y,
                       game.eye_z, game.target_x, game.target_y, game.target_z};
        ASSERT_EQ(std::memcmp(&got, &ref, sizeof ref), 0) << "frame " << n;
    }
}

}  // namespace
