// The player: arrow-key walking and turning, the walk animation, the border clamp, jumping and landing on the
// terrain; the trailing camera with mouse-look; and the player's card. Speeds are per frame.
#pragma once

#include <cstdint>

// Sprite image offset of walk frames 0..3 (creatures use it too).
extern const int8_t FRAME_IMAGE_OFFSET[4];

constexpr int WALKABLE_LIMIT = 180;  // positions are held to [-180, 180] on x and z
constexpr int WALK_FRAME_COUNT = 4;
constexpr int WALK_STEP_LENGTH = 30;  // accumulator units per walk frame

// Holds one coordinate inside the walkable square; exactly 180 or -180 stays as it is. Player and creatures
// clamp x first, then z.
inline float clamp_to_island(float v)
{
    if (v > WALKABLE_LIMIT) {
        return WALKABLE_LIMIT;
    }
    if (v < -WALKABLE_LIMIT) {
        return -WALKABLE_LIMIT;
    }
    return v;
}

void update_player();
// Only while playing: glides the eye and target towards their places behind and ahead of the player.
void update_camera();
void draw_player();
