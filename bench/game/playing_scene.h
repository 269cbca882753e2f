// The run in progress that the frame benchmarks draw, natively and in the browser: playing, the eye behind
// the player over the island's middle, sixty creatures of the three kinds wandering in sight, from a fixed
// seed so every run draws the same frames.
#pragma once

#include "game/game_context.h"
#include "win32/types.h"

inline void set_up_playing_scene(IDirect3DDevice8* device)
{
    game.device = device;
    game.game_state = STATE_PLAYING;
    game.key_enter = KEY_PRESSED;
    game.eye_z = -7;
    game.eye_y = 7;
    game.target_z = 5;
    game.target_y = 3;
    crt::srand(20261218);
    for (int i = 0; i < CREATURE_COUNT; ++i) {
        Creature& c = game.creatures[i];
        c.mode = MODE_WANDER;
        c.kind = (int8_t)(i % 3);
        c.x = (float)(crt::rand() % 160 - 80);
        c.z = (float)(crt::rand() % 160 - 80);
        c.heading = (float)(crt::rand() % 360) * 0.01745f;
        c.move = MOVE_FORWARD;
    }
}
