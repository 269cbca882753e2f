// Player movement, jump and camera against the rules' own figures: a jump of 20 frames to 6.3 units, the walk
// frame in the 6th frame, both movement or both turn keys at once, the border, the camera glide and mouse-look,
// and single frames worked by hand to the bit where rounding, the unwrapped heading and the clamp decide.
#include <gtest/gtest.h>

#include <cmath>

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

// From the reset pose the glide settles 7 behind and 5 ahead (its first frame is worked to the bit below).
TEST_F(Player, CameraGlidesFromTheResetPose)
{
    reset_pose();
    for (int n = 0; n < 300; ++n) {
        update_camera();
    }
    EXPECT_NEAR(game.eye_z, -7, 1e-4f);
    EXPECT_EQ(game.eye_x, 0.0f);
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

// One update at the edges where the rule's arithmetic decides the bits, worked by hand: each result a float,
// the speeds 0.55 and 0.4 and the turn 0.05235833333333334 doubles (so a float times one is rounded once, from
// the double product), the border a clamp and never a wrap of the heading.
TEST_F(Player, UpdatesWorkedByHandToTheBit)
{
    struct Case {
        const char* what;
        float x, z, heading;
        KeyState up, down, left, right;
        float expected_x, expected_z, expected_heading;
    };
    const Case cases[] = {
        // One turn is 0.05235833333333334 rounded to the float 0.05235833302140236. sin of it is 0.052334412932395935,
        // times the double 0.55 is 0.02878392674... (0.028783926740288734 as a float: with 0.55 taken as the float
        // 0.550000011920929 it would be 0.028783928602933884); cos is 0.998629629611969, times 0.55 is
        // 0.5492463111877441.
        {"forward after one turn", 0, 0, 0.05235833302140236f, KEY_HELD, KEY_IDLE, KEY_IDLE, KEY_IDLE,
         0.028783926740288734f, 0.5492463111877441f, 0.05235833302140236f},
        // Back uses the heading before this frame's turn: -sin x 0.4 = -0.020933765918016434, -cos x 0.4 =
        // -0.3994518518447876; then the heading grows by a turn, 0.05235833302140236 + 0.05235833333333334 =
        // 0.10471666635473570, the float 0.10471666604280472.
        {"back, then the turn", 0, 0, 0.05235833302140236f, KEY_IDLE, KEY_HELD, KEY_IDLE, KEY_HELD,
         -0.020933765918016434f, -0.3994518518447876f, 0.10471666604280472f},
        // Headings are not wrapped: 6.25 + 0.05235833333333334 = 6.30235833 (the float 6.302358150482178) stays
        // past the full turn 6.283, and 0 - 0.05235833333333334 stays below 0.
        {"right past the full turn", 50, 50, 6.25f, KEY_IDLE, KEY_IDLE, KEY_IDLE, KEY_HELD, 50, 50, 6.302358150482178f},
        {"left below zero", 50, 50, 0, KEY_IDLE, KEY_IDLE, KEY_HELD, KEY_IDLE, 50, 50, -0.05235833302140236f},
        // Facing +x (the quarter turn 1.57075 as a float, 1.5707499980926514: sin is 1 as a float, cos
        // 0.0000463287033198867): 179.8 + 0.55 = 180.35 is held to exactly 180, while z gains
        // 0.0000463287033198867 x 0.55 = 0.000025480787371634506.
        {"into the border", 179.8f, 0, 1.57075f, KEY_HELD, KEY_IDLE, KEY_IDLE, KEY_IDLE, 180, 2.5480787371634506e-05f,
         1.57075f},
    };
    for (const Case& c : cases) {
        game = GameContext{};
        game.player_x = c.x;
        game.player_z = c.z;
        game.player_heading = c.heading;
        game.key_up = c.up;
        game.key_down = c.down;
        game.key_left = c.left;
        game.key_right = c.right;
        update_player();
        EXPECT_EQ(game.player_x, c.expected_x) << c.what;
        EXPECT_EQ(game.player_z, c.expected_z) << c.what;
        EXPECT_EQ(game.player_heading, c.expected_heading) << c.what;
    }
}

// The camera's first glide from the reset pose (eye at the origin, target at (0, 0, 1)), player at the origin
// with heading 0, worked by hand. The resting pitch is the float 1.5707499980926514: its sine is 1 as a float,
// its cosine 0.0000463287033198867. Heights: 7 + 5 x 0.0000463287 = 7.000231643, the float 7.000231742858887;
// 3 - 7 x 0.0000463287 = 2.99967570, the float 2.999675750732422.
TEST_F(Player, CameraGlidesWorkedByHandToTheBit)
{
    struct Case {
        const char* what;
        KeyState lbutton;
        int mouse_x, mouse_y;
        float eye_x, eye_y, eye_z, target_x, target_y, target_z;
    };
    const Case cases[] = {
        // Yaw 0: the eye closes a tenth of the way to 7 behind, (0 - 7 x 1 x 1 - 0) / 10 = -0.7 (the float
        // -0.699999988079071); the target a fifteenth of the way to 5 ahead, 1 + (5 - 1) / 15 = 1.2666667.
        {"resting", KEY_IDLE, 0, 0, 0, 7.000231742858887f, -0.699999988079071f, 0, 2.999675750732422f,
         1.2666666507720947f},
        // The mouse 90 pixels left of the centre: yaw 0 + 90 x 0.01745277777777778 = 1.5707500000000002, the
        // float 1.5707499980926514, the resting pitch's value, so the camera looks along +x: eye x -0.7, eye z
        // -7 x 0.0000463287 / 10 = -0.000032430092 (float -3.243009268771857e-05), target x 5 / 15 =
        // 0.33333334, target z 1 + (5 x 0.0000463287 - 1) / 15 = 0.93334878 (float 0.9333487749099731). Row 240 is
        // the centre: the pitch stays.
        {"mouse-look a quarter turn", KEY_HELD, 230, 240, -0.699999988079071f, 7.000231742858887f,
         -3.243009268771857e-05f, 0.3333333432674408f, 2.999675750732422f, 0.9333487749099731f},
    };
    for (const Case& c : cases) {
        reset_pose();
        game.player_x = game.player_y = game.player_z = game.player_heading = 0;
        game.key_lbutton = c.lbutton;
        game.mouse_x = c.mouse_x;
        game.mouse_y = c.mouse_y;
        update_camera();
        EXPECT_EQ(game.eye_x, c.eye_x) << c.what;
        EXPECT_EQ(game.eye_y, c.eye_y) << c.what;
        EXPECT_EQ(game.eye_z, c.eye_z) << c.what;
        EXPECT_EQ(game.target_x, c.target_x) << c.what;
        EXPECT_EQ(game.target_y, c.target_y) << c.what;
        EXPECT_EQ(game.target_z, c.target_z) << c.what;
    }
}

}  // namespace
