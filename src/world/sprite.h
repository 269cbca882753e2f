// Character cards (two faces, culled by distance from the eye) and the title image quad that fills the window.
// Neither routine changes render state: the blending, depth and cull state in force applies.
#pragma once

#include <cstdint>

// Things whose distance estimate from the eye is this or more are not drawn (cards and terrain cells).
constexpr int VIEW_RANGE = 120;

// A card standing on (x, y, z), tilted rx about x and turned to heading ry, showing character image 0..13.
void draw_sprite(float x, float y, float z, float rx, float ry, int8_t image);

// The title image in eye space: needs world and view both the identity.
void draw_title();
