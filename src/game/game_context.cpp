// The one game record, in static storage so that it is zero before anything runs.
// Everything else reads and writes it through the declaration in game_context.h.
#include "game/game_context.h"

GameContext game;
