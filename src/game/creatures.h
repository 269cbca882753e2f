// The sixty creatures: placement away from the player, random wandering, chasing and intercepting by the shared
// random generator, movement on the terrain, their cards, and contact with the player, which ends the run.
#pragma once

#include <cstdint>

#include "game/game_context.h"

// Per kind: forward pace, back pace, turn pace (tenths of a unit, degrees); each is also the step it adds.
extern const int8_t CREATURE_KIND_PACE[3][3];

constexpr int CREATURE_KIND_COUNT = 3;
constexpr int SPAWN_SPAN = 400;      // whole-number places -200..199 on each axis
constexpr int INTERCEPT_LEAD = 60;   // units ahead of the player

// Every slot in index order: behaviour, turning, moving, ground, card, contact.
void update_creatures();

// Places a slot anew with four draws; leaves it in MODE_SPAWN when it lands too near the player.
void spawn_creature(Creature& creature);

// Sets turn to the shorter way towards (tx, tz); never TURN_NONE.
void steer_towards(Creature& creature, float tx, float tz);

// Contact by the truncated differences of feet positions.
bool creature_touches_player(const Creature& creature);
