// The game's pictures, painted from code: title, terrain, sky, the player's and the creatures' walk images,
// and the desktop icon. Each takes only its parameters and gives the same pixels every time.
#pragma once

#include "assets/paint.h"

namespace qv::assets {

constexpr int TITLE_SIZE = 512;         // square; stretched over the 640 x 480 window
constexpr int TERRAIN_SIZE = 256;       // square, repeated once per terrain cell
constexpr int SKY_WIDTH = 512;          // wraps around horizontally
constexpr int SKY_HEIGHT = 256;         // top row: the top of the sky prism
constexpr int CHARACTER_WIDTH = 256;    // front view in the left half, back view in the right half
constexpr int CHARACTER_HEIGHT = 128;

// A walk frame's pose: standing, or a stride with one or the other leg lifted.
enum class Stride { STAND, LEFT, RIGHT };

// The three creature kinds, in the order of their image files.
enum class CreatureKind { IMP = 0, SLIME = 1, GHOST = 2 };

Canvas paint_title();
Canvas paint_terrain();
Canvas paint_sky();
// The player's card: an opaque framed picture (it is drawn without blending).
Canvas paint_player(Stride stride);
// A creature on a transparent background (drawn with blending).
Canvas paint_creature(CreatureKind kind, Stride stride);
// The square desktop icon.
Canvas paint_icon(int size);

}  // namespace qv::assets
