// What the replay reads from the game: its state for the trace and the texture slot of a bound texture.
// The game context in, plain values out; the only replay file that knows the game's record.
#pragma once

#include "replay/trace.h"

#include <string>
#include <vector>

struct IDirect3DBaseTexture8;

namespace qv::replay {

void snapshot_game(TraceFrame& frame);
// The texture slot holding `texture`, or -1.
int game_texture_slot(IDirect3DBaseTexture8* texture);
// The file names of the texture table in slot order ("t.qmd", "00.qmd" ... "0d.qmd").
std::vector<std::string> game_texture_files();
// After a run that was abandoned inside the game (it never reached its own teardown): releases the textures,
// the device and the Direct3D object the game holds, in its own order, so another run starts clean.
void release_game_objects();

}  // namespace qv::replay
