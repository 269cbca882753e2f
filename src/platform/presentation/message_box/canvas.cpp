// The canvas's shapes: every one goes through fill, which clips, so nothing drawn near an edge writes outside
// the pixels.
#include "presentation/message_box/canvas.h"

namespace qv::platform {

// A pixel buffer and the shapes painted into it. reset has to come before any drawing: until then
// width and height are 0 and fill, which clips to them, paints nothing. frame is four one-pixel
// fills and glyph one fill for each set font bit, so both are clipped by fill too. A code point
// the font lacks is drawn as an outline.
void Canvas::reset(int w, int h, uint32_t colour)
{
    width = w;
    height = h;
    pixels.assign((size_t)w * h, colour);
}

void Canvas::fill(int x, int y, int w, int h, uint32_t colour)
{
    for (int j = y < 0 ? 0 : y; j < y + h && j < height; ++j) {
        for (int i = x < 0 ? 0 : x; i < x + w && i < width; ++i) {
            pixels[(size_t)j * width + i] = colour;
        }
    }
}

void Canvas::frame(int x, int y, int w, int h, uint32_t colour)
{
    fill(x, y, w, 1, colour);
    fill(x, y + h - 1, w, 1, colour);
    fill(x, y, 1, h, colour);
    fill(x + w - 1, y, 1, h, colour);
}

void Canvas::glyph(const BitmapFont& font, uint32_t cp, int x, int y, uint32_t colour, int scale)
{
    const Glyph* g = font.find(cp);
    if (g == nullptr) {
        frame(x + 1, y + 2, (NARROW_WIDTH - 2) * scale, (GLYPH_HEIGHT - 4) * scale, COLOUR_MISSING_GLYPH);
        return;
    }
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        for (int col = 0; col < g->width; ++col) {
            // Bit 15 is the leftmost pixel for narrow and wide glyphs alike, because parse_glyph
            // shifts narrow rows up.
            if (g->rows[row] & (0x8000u >> col)) {
                fill(x + col * scale, y + row * scale, scale, scale, colour);
            }
        }
    }
}

}  // namespace qv::platform
