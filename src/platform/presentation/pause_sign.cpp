// The pause sign's layout and drawing, in font pixels scaled with the picture: a dark box, a light frame, two
// bars and the word.
#include "presentation/pause_sign.h"

#include <algorithm>
#include <string>

namespace qv::platform {

namespace {

// Lays out the sign in font pixels, then multiplies by one whole scale to get picture pixels.
// Drawing asks the placement code for the box, paints face, frame and bars, then walks the word
// from left to right. Measuring and drawing both step by the font's advance, so the box fits the
// word; the sign's code points must be loaded beforehand for its letters to appear.
constexpr uint32_t COLOUR_SIGN_FACE = 0x202020u;
constexpr uint32_t COLOUR_SIGN_FRAME = 0xE0E0E0u;
constexpr uint32_t COLOUR_SIGN_MARK = 0xFFFFFFu;

// In font pixels: the game's 480 rows get font pixels of two picture pixels.
constexpr int PICTURE_ROWS_PER_FONT_PIXEL = 240;
constexpr int PADDING_X = 6;
constexpr int PADDING_Y = 4;
constexpr int BAR_WIDTH = 3;
constexpr int BAR_GAP = 3;
constexpr int BAR_HEIGHT = 12;
constexpr int MARK_TO_TEXT = 6;
constexpr int FRAME_WIDTH = 1;

int text_width(const BitmapFont& font)
{
    int width = 0;
    // Each byte is taken as a code point, which holds only while the text is ASCII; the unsigned
    // cast prevents sign extension.
    for (const char* c = PAUSE_SIGN_TEXT; *c != '\0'; ++c) width += font.advance((uint32_t)(unsigned char)*c);
    return width;
}

}  // namespace

std::set<uint32_t> pause_sign_code_points()
{
    std::set<uint32_t> points;
    for (const char* c = PAUSE_SIGN_TEXT; *c != '\0'; ++c) points.insert((uint32_t)(unsigned char)*c);
    return points;
}

PauseSignBox place_pause_sign(int picture_width, int picture_height, const BitmapFont& font)
{
    PauseSignBox box;
    // Whole division: 480 rows give 2 picture pixels per font pixel, and fewer than 240 would give
    // 0, hence the floor of 1.
    box.scale = std::max(1, picture_height / PICTURE_ROWS_PER_FONT_PIXEL);
    const int inner = 2 * BAR_WIDTH + BAR_GAP + MARK_TO_TEXT + text_width(font);
    box.w = (inner + 2 * PADDING_X) * box.scale;
    box.h = (GLYPH_HEIGHT + 2 * PADDING_Y) * box.scale;
    box.x = (picture_width - box.w) / 2;
    box.y = (picture_height - box.h) / 2;
    return box;
}

void draw_pause_sign(Canvas& canvas, const BitmapFont& font)
{
    const PauseSignBox box = place_pause_sign(canvas.width, canvas.height, font);
    const int s = box.scale;
    canvas.fill(box.x, box.y, box.w, box.h, COLOUR_SIGN_FACE);
    for (int k = 0; k < FRAME_WIDTH * s; ++k) {
        canvas.frame(box.x + k, box.y + k, box.w - 2 * k, box.h - 2 * k, COLOUR_SIGN_FRAME);
    }
    int x = box.x + PADDING_X * s;
    // Centres the bars on the text row: (16 - 12) / 2 = 2 font pixels below the padding.
    const int bar_y = box.y + (PADDING_Y + (GLYPH_HEIGHT - BAR_HEIGHT) / 2) * s;
    canvas.fill(x, bar_y, BAR_WIDTH * s, BAR_HEIGHT * s, COLOUR_SIGN_MARK);
    canvas.fill(x + (BAR_WIDTH + BAR_GAP) * s, bar_y, BAR_WIDTH * s, BAR_HEIGHT * s, COLOUR_SIGN_MARK);
    x += (2 * BAR_WIDTH + BAR_GAP + MARK_TO_TEXT) * s;
    for (const char* c = PAUSE_SIGN_TEXT; *c != '\0'; ++c) {
        const uint32_t cp = (uint32_t)(unsigned char)*c;
        // A missing glyph is skipped but still takes up its advance, matching the measured width.
        if (font.find(cp) != nullptr) canvas.glyph(font, cp, x, box.y + PADDING_Y * s, COLOUR_SIGN_MARK, s);
        x += font.advance(cp) * s;
    }
}

}  // namespace qv::platform
