// Contact sheets: captured frames shrunk into a grid, each labelled with its frame number in a small bitmap font.
// RGB pictures and labels in, one RGB picture out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/png_file.h"

namespace qv::replay {

struct SheetLayout {
    int columns = 4;
    int shrink = 2;        // each thumbnail is the frame's size divided by this (box-averaged)
    int gap = 6;           // pixels between and around the thumbnails
    int label_scale = 3;   // pixels per font dot
};

struct SheetEntry {
    const RgbImage* image = nullptr;
    std::string label;     // digits; other characters are drawn as blanks
};

// The sheet; cells take the size of the largest thumbnail. Empty input gives an empty picture.
RgbImage compose_contact_sheet(const std::vector<SheetEntry>& entries, const SheetLayout& layout);

// Draws `text` with its top-left corner at (x, y) on a dark plate, clipped to the picture.
void draw_label(RgbImage& image, int x, int y, const std::string& text, int scale);

// Font metrics, for placing labels.
constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = 6;

// Whether the font dot (column, row) of a digit is set; false for anything that is not a digit.
bool glyph_dot(char c, int column, int row);

}  // namespace qv::replay
