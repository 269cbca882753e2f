// The key-state tracker: one poll of a key through GetKeyState turns its four-valued edge state forward, so
// the game can tell a fresh press from a held key and see the frame in which a key went up.
#pragma once

#include "game/game_context.h"

// The state after one poll that saw the key down or up.
KeyState next_key_state(KeyState before, bool down);

// Polls virtual_key once and rewrites *key_state.
void update_key(int virtual_key, KeyState* key_state);

// A key acts in every state but KEY_IDLE, so a release still acts for its one frame.
inline bool key_active(KeyState state)
{
    return state != KEY_IDLE;
}
