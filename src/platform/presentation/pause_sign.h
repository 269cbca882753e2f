// The sign a paused run shows: a small box with a pause mark and the word "Paused", drawn over a copy of the
// last picture (never the device's frame, so captures and screenshots keep the game's own pixels).
#pragma once

#include <cstdint>
#include <set>

#include "presentation/message_box/canvas.h"
#include "presentation/message_box/unifont.h"

namespace qv::platform {

constexpr const char* PAUSE_SIGN_TEXT = "Paused";

// The code points the sign draws, for BitmapFont::load.
std::set<uint32_t> pause_sign_code_points();

// Where the sign goes on a picture of this size: centred, its size following the picture's height (a picture
// drawn at twice the size gets a sign twice as large, so it looks the same on screen).
struct PauseSignBox {
    int x = 0, y = 0, w = 0, h = 0;
    int scale = 1;  // font pixels per picture pixel
};
PauseSignBox place_pause_sign(int picture_width, int picture_height, const BitmapFont& font);

// Draws the sign into `canvas`, which holds the picture. Without a font (`font` has no glyphs) the mark alone
// is drawn.
void draw_pause_sign(Canvas& canvas, const BitmapFont& font);

}  // namespace qv::platform
