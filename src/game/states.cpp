// Title step and game reset. A run starts only on a fresh Enter in STATE_TITLE, and STATE_TITLE_WAIT arms only
// once Enter is seen idle, so an Enter held across the end of a run never starts the next one.
#include "game/states.h"

#include "game/game_context.h"
#include "win32/types.h"
#include "world/sprite.h"

void title_step()
{
    draw_title();
    game.reset_pending = 1;
    // Tested before the arming, so a run never starts in the frame that armed the title.
    if (game.game_state == STATE_TITLE && game.key_enter == KEY_PRESSED) {
        crt::srand((unsigned int)crt::time(nullptr));
        game.game_state = STATE_PLAYING;
        game.seconds_survived = 0;
    }
    if (game.game_state == STATE_TITLE_WAIT && game.key_enter == KEY_IDLE) {
        game.game_state = STATE_TITLE;
    }
}

void game_reset()
{
    game.player_x = 0;
    game.player_y = 0;
    game.player_z = 0;
    game.player_heading = 0;
    game.player_frame = 0;
    game.player_step = 0;
    game.jump_speed = 0;
    game.seconds_survived = 0;
    // Only the mode: every slot is placed anew when the creatures next run.
    for (Creature& creature : game.creatures) {
        creature.mode = MODE_SPAWN;
    }
    // The camera's reset pose looks from the origin along +z: its view is the identity.
    game.eye_x = 0;
    game.eye_y = 0;
    game.eye_z = 0;
    game.target_x = 0;
    game.target_y = 0;
    game.target_z = 1;
    game.reset_pending = 0;
}
