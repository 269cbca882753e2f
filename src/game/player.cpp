// Player movement and camera over the game record. Rounded to float after every operation; the decimal
// constants are doubles, so each float-by-constant step is done in double and rounded back, as the game did.
#include "game/player.h"

#include <cmath>

#include "app/input.h"
#include "game/game_context.h"
#include "world/scene.h"
#include "world/sprite.h"
#include "world/terrain.h"

const int8_t FRAME_IMAGE_OFFSET[4] = {0, 1, 0, 2};

namespace {
constexpr double FORWARD_SPEED = 0.55;
constexpr double BACK_SPEED = 0.4;
constexpr double TURN_SPEED = 0.05235833333333334;  // three degrees
constexpr int FORWARD_STEP = 6;
constexpr int BACK_STEP = 4;
constexpr int TURN_STEP = 3;
constexpr float JUMP_SPEED = 0.6f;
constexpr double GRAVITY = 0.03;
constexpr int8_t PLAYER_FIRST_IMAGE = 2;

// Camera: the eye sits 7 behind and 7 above, the target 5 ahead and 3 above the feet.
constexpr int EYE_DISTANCE = 7;
constexpr int EYE_HEIGHT = 7;
constexpr int EYE_LIFT = 5;
constexpr int TARGET_DISTANCE = 5;
constexpr int TARGET_HEIGHT = 3;
constexpr int TARGET_DROP = 7;
constexpr int EYE_GLIDE = 10;     // the eye closes a tenth of its distance a frame
constexpr int TARGET_GLIDE = 15;  // the target a fifteenth
constexpr int MOUSE_CENTRE_X = 320;
constexpr int MOUSE_CENTRE_Y = 240;
}  // namespace

void update_player()
{
    const float heading = game.player_heading;
    if (key_active(game.key_up)) {
        game.player_x = game.player_x + (float)(sinf(heading) * FORWARD_SPEED);
        game.player_z = game.player_z + (float)(cosf(heading) * FORWARD_SPEED);
        game.player_step += FORWARD_STEP;
    }
    if (key_active(game.key_down)) {
        game.player_x = game.player_x - (float)(sinf(heading) * BACK_SPEED);
        game.player_z = game.player_z - (float)(cosf(heading) * BACK_SPEED);
        game.player_step += BACK_STEP;
    }
    if (key_active(game.key_left)) {
        game.player_heading = (float)(game.player_heading - TURN_SPEED);
        game.player_step += TURN_STEP;
    }
    if (key_active(game.key_right)) {
        game.player_heading = (float)(game.player_heading + TURN_SPEED);
        game.player_step += TURN_STEP;
    }
    if (game.player_step > WALK_STEP_LENGTH) {
        game.player_step -= WALK_STEP_LENGTH;
        game.player_frame += 1;
        if (game.player_frame >= WALK_FRAME_COUNT) {
            game.player_frame = 0;
        }
    }
    game.player_x = clamp_to_island(game.player_x);
    game.player_z = clamp_to_island(game.player_z);

    if (game.on_ground && key_active(game.key_shift)) {
        game.jump_speed = JUMP_SPEED;
    }
    // After the clamp, so the query stays on the island.
    const float ground = terrain_height(game.player_x, game.player_z);
    game.player_y = game.player_y + game.jump_speed;
    game.jump_speed = (float)(game.jump_speed - GRAVITY);
    if (game.player_y < ground) {
        game.player_y = ground;
        game.jump_speed = 0;
        game.on_ground = 1;
    } else {
        game.on_ground = 0;
    }
}

void update_camera()
{
    float yaw = game.player_heading;
    float pitch = QUARTER_TURN;
    if (key_active(game.key_lbutton)) {
        // One pixel from the window's centre is one degree.
        yaw = game.player_heading + (float)((MOUSE_CENTRE_X - game.mouse_x) * DEGREE);
        pitch = QUARTER_TURN - (float)((MOUSE_CENTRE_Y - game.mouse_y) * DEGREE);
    }
    const float sin_yaw = sinf(yaw);
    const float cos_yaw = cosf(yaw);
    const float sin_pitch = sinf(pitch);
    const float cos_pitch = cosf(pitch);
    game.eye_x = game.eye_x + (game.player_x - EYE_DISTANCE * sin_yaw * sin_pitch - game.eye_x) / EYE_GLIDE;
    game.eye_z = game.eye_z + (game.player_z - EYE_DISTANCE * cos_yaw * sin_pitch - game.eye_z) / EYE_GLIDE;
    game.target_x = game.target_x + (game.player_x + TARGET_DISTANCE * sin_yaw - game.target_x) / TARGET_GLIDE;
    game.target_z = game.target_z + (game.player_z + TARGET_DISTANCE * cos_yaw - game.target_z) / TARGET_GLIDE;
    game.eye_y = game.player_y + EYE_HEIGHT + EYE_LIFT * cos_pitch;
    game.target_y = game.player_y + TARGET_HEIGHT - TARGET_DROP * cos_pitch;
}

void draw_player()
{
    draw_sprite(game.player_x, game.player_y, game.player_z, 0, game.player_heading,
                (int8_t)(FRAME_IMAGE_OFFSET[game.player_frame & (WALK_FRAME_COUNT - 1)] + PLAYER_FIRST_IMAGE));
}
