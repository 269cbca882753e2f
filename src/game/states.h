// The game-state machine's two steps in a frame: the title step (draw the title, ask for a reset, arm the
// title or start a run) and the game reset that puts the run back to its starting position.
#pragma once

// Only in STATE_TITLE_WAIT and STATE_TITLE; needs identity world and view for the title image.
void title_step();

// Player, camera, score and every creature's mode back to the start; clears reset_pending.
void game_reset();
