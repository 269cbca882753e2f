// The island's height field (built-in 60 x 60 grid, 10 units a cell), the ground-height query, and the terrain
// pass that draws the cells near the eye, flat-shaded against a fixed light and faded with distance.
#pragma once

constexpr int TERRAIN_SIZE = 60;
constexpr int TERRAIN_CELL = 10;          // world units between grid points
constexpr int TERRAIN_OFFSET = 300;       // world = grid-local - 300
constexpr int TERRAIN_HEIGHT_SCALE = 2;   // world height per table unit

// H[j][i]: row j along world z, column i along world x; whole numbers 0..6. Read-only.
extern const float terrain_heights[TERRAIN_SIZE][TERRAIN_SIZE];

// Ground height at world (x, z); valid for x and z in [-300, 290) (callers clamp to +-180).
float terrain_height(float x, float z);

// Shade 120..255 of a triangle from its unnormalised normal (not all parts truncating to 0).
int terrain_shade(float nx, float ny, float nz);

// Cells beyond this distance estimate from the eye are not drawn; fading starts at FADE_START.
constexpr int FADE_START = 84;
constexpr int FADE_LENGTH = 36;
constexpr int BORDER_TINT = 50;
constexpr int BORDER_LINE_LOW = 11;
constexpr int BORDER_LINE_HIGH = 48;

// Alpha of a cell whose distance estimate is d (d < VIEW_RANGE).
int terrain_alpha(float d);

// The terrain pass: world identity, terrain texture, blending on (left on), then every cell near the eye.
void draw_terrain();
