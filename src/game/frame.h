// One frame of the game, from clearing the back buffer to presenting it: the whole device state, input,
// the game-state machine, player, camera, sky, terrain, creatures, message boxes, counters and pacing.
#pragma once

struct IDirect3DDevice8;

// The sixteen render and texture-stage states every frame starts from, in their order.
void set_frame_state(IDirect3DDevice8* device);

// Called by the message loop whenever no window message is waiting; never re-entered.
void run_frame();
