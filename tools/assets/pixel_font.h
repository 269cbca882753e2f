// The game's own 5 x 7 bitmap font (with a row for descenders), and text drawn with it onto a canvas as merged square cells,
// with an optional outline and drop shadow. Text in, painted pixels out.
#pragma once

#include <string_view>

#include "assets/paint.h"

namespace qv::assets {

constexpr int GLYPH_COLUMNS = 5;
constexpr int GLYPH_ROWS = 8;       // seven above the base line, one for descenders
constexpr int GLYPH_BASE_LINE = 7;  // rows above the base line
constexpr int GLYPH_ADVANCE = 6;  // columns from one glyph to the next, the gap included

// Whether cell (column, row) of the glyph for c is set; unknown characters are blank.
bool glyph_cell(char c, int column, int row);

// Width of a text in font cells (no trailing gap).
int text_columns(std::string_view text);

struct TextStyle {
    float cell = 4;             // size of one font cell, design units
    Rgba top{}, bottom{};       // fill, a vertical gradient from the top to the base line
    Rgba outline{};             // outline colour (alpha 0: none)
    float outline_width = 0;    // design units
    Rgba shadow{};              // drop shadow colour (alpha 0: none)
    Vec2 shadow_offset{};       // design units
};

// Draws text with its top-left corner at origin (design units).
void draw_text(Canvas& canvas, const View& view, Vec2 origin, std::string_view text, const TextStyle& style);

// The same, centred horizontally on centre_x.
void draw_text_centred(Canvas& canvas, const View& view, float centre_x, float top, std::string_view text,
                       const TextStyle& style);

}  // namespace qv::assets
