// One frame of the game, from clearing the back buffer to presenting it: the whole device state, input,
// the game-state machine, player, camera, sky, terrain, creatures, message boxes, counters and pacing.
#pragma once

// Called by the message loop whenever no window message is waiting; never re-entered.
void run_frame();
