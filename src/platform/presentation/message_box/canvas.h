// A picture in memory that boxes and signs are drawn into (X8R8G8B8 rows, no padding), with the few shapes they
// need: filled and outlined rectangles and Unifont glyphs. Drawing is clipped to the canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "presentation/message_box/unifont.h"

namespace qv::platform {

// A missing glyph is drawn as an outlined box of this grey.
constexpr uint32_t COLOUR_MISSING_GLYPH = 0x808080u;

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // Resizes to width x height, every pixel `colour`.
    void reset(int w, int h, uint32_t colour);
    void fill(int x, int y, int w, int h, uint32_t colour);
    void frame(int x, int y, int w, int h, uint32_t colour);
    // Draws one code point with its top-left at (x, y), each font pixel as a scale x scale square.
    void glyph(const BitmapFont& font, uint32_t cp, int x, int y, uint32_t colour, int scale = 1);
};

}  // namespace qv::platform
