// The 5 x 7 glyphs of the game's bitmap font, and the drawing of text with them: cells are filled by their
// exact pixel coverage (so neighbouring cells join without seams), outline and shadow by distance.
#include "assets/pixel_font.h"

#include <vector>

namespace qv::assets {

namespace {

// Draws text as squares taken from a constant table of glyph patterns. draw_text_centred works out
// a left edge and hands on to draw_text, which turns the string into a list of boxes through
// text_cells, glyph_cell and find_glyph. That one list feeds the layers in painting order: shadow,
// outline, then fill. The first two measure the distance to the nearest box, while the fill adds
// up overlap areas pixel by pixel. Nothing is kept between calls, and a character without a table
// entry takes up its width but paints nothing.
struct Glyph {
    char c;
    const char* rows[GLYPH_ROWS];  // a missing last row is blank
};

// '#' marks a set cell. Seven rows down to the base line (lower case with a five-row body), and an eighth
// row below it for descenders; glyphs without one leave it out.
const Glyph GLYPHS[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'b', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#### "}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####"}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'f', {"  ## ", " #  #", " #   ", "###  ", " #   ", " #   ", " #   "}},
    {'g', {"     ", "     ", " ####", "#   #", "#   #", " ####", "    #", " ### "}},
    {'h', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'j', {"   # ", "     ", "  ## ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#   #", "#### ", "#    ", "#    "}},
    {'q', {"     ", "     ", " ####", "#   #", "#   #", " ####", "    #", "    #"}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'v', {"     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'w', {"     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"     ", "     ", "#   #", "#   #", "#   #", " ####", "    #", " ### "}},
    {'z', {"     ", "     ", "#####", "   # ", "  #  ", " #   ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
};

// Scans from the start of the table, so the first entry for a character wins. Null means there is
// no entry, as for the space.
const Glyph* find_glyph(char c) {
    for (const Glyph& g : GLYPHS)
        if (g.c == c) return &g;
    return nullptr;
}

// Edges of one set cell in design units, y growing downwards.
struct CellBox {
    float x0, y0, x1, y1;
};

// Two neighbouring cells of a glyph get their common edge from the same expression, (col + 1) of
// one being col of the next, so the boxes neither overlap nor leave a gap. The area sum in
// draw_text relies on that.
std::vector<CellBox> text_cells(Vec2 origin, std::string_view text, float cell) {
    std::vector<CellBox> cells;
    for (size_t i = 0; i < text.size(); ++i) {
        // The step depends on the position in the string alone, not on the glyph: in "A b" the b
        // is character 2 and starts 12 cells from the origin.
        float left = origin.x + static_cast<float>(i * GLYPH_ADVANCE) * cell;
        for (int row = 0; row < GLYPH_ROWS; ++row)
            for (int col = 0; col < GLYPH_COLUMNS; ++col)
                if (glyph_cell(text[i], col, row))
                    cells.push_back({left + col * cell, origin.y + row * cell, left + (col + 1) * cell,
                                     origin.y + (row + 1) * cell});
    }
    return cells;
}

// Tries every box for each point asked about, so the cost grows with the length of the text. An
// empty list would give 1e30, but draw_text returns before that can happen.
float cells_distance(const std::vector<CellBox>& cells, Vec2 p) {
    float best = 1e30f;
    for (const CellBox& b : cells) {
        float hw = (b.x1 - b.x0) * 0.5f, hh = (b.y1 - b.y0) * 0.5f;
        // The box is passed as centre and half sizes; corner radius 0 keeps the cells square.
        float d = sd_round_box(p, Vec2{b.x0 + hw, b.y0 + hh}, hw, hh, 0.0f);
        if (d < best) best = d;
    }
    return best;
}

}  // namespace

bool glyph_cell(char c, int column, int row) {
    const Glyph* g = find_glyph(c);
    // These tests must come before the table is read, since column and row index it directly.
    if (!g || column < 0 || column >= GLYPH_COLUMNS || row < 0 || row >= GLYPH_ROWS) return false;
    // Glyphs written with seven rows have a null eighth pointer, so it is tested before use: row 7
    // of 'A' is blank, row 7 of 'g' is not. Each row string needs all five characters, because
    // column goes up to 4.
    return g->rows[row] && g->rows[row][column] == '#';
}

int text_columns(std::string_view text) {
    // Each glyph counts six columns and the last one gives its gap back: eight characters make 8 *
    // 6 - 1 = 47. Empty text is handled apart, as the formula would give -1.
    return text.empty() ? 0 : static_cast<int>(text.size()) * GLYPH_ADVANCE - (GLYPH_ADVANCE - GLYPH_COLUMNS);
}

void draw_text(Canvas& canvas, const View& view, Vec2 origin, std::string_view text, const TextStyle& style) {
    std::vector<CellBox> cells = text_cells(origin, text, style.cell);
    // Empty text, or text made up only of blanks, leaves the canvas untouched.
    if (cells.empty()) return;
    float height = GLYPH_ROWS * style.cell;
    // The gradient ends at the base line, not at the box bottom: with a cell of 11 that is 77
    // units down out of 88, and descenders lie beyond its end.
    float cap_height = GLYPH_BASE_LINE * style.cell;
    // The box must hold the outline as well as the cells, with two cells to spare for soft edges.
    // An outline of 3.6 and a cell of 11 give 25.6 on each side.
    float margin = style.outline_width + 2.0f * style.cell;
    Box bounds{origin.x - margin, origin.y - margin,
               origin.x + text_columns(text) * style.cell + margin, origin.y + height + margin};

    if (style.shadow.a > 0.0f) {
        Vec2 o = style.shadow_offset;
        float soft = style.cell * 0.6f;
        Box sb{bounds.x0 + o.x, bounds.y0 + o.y, bounds.x1 + o.x, bounds.y1 + o.y};
        // Moving the sample point back by the offset has the same effect as moving all the cells
        // forward, so the list is reused unchanged. Taking off outline_width gives the shadow the
        // outlined shape, not the bare glyphs.
        canvas.fill(view, sb, [&](Vec2 p) { return cells_distance(cells, p - o) - style.outline_width; },
                    [&](Vec2 p) {
                        float d = cells_distance(cells, p - o) - style.outline_width;
                        // The factor falls from 1 at d = -soft / 2 through 0.5 at the edge to 0 at
                        // soft / 2. With a cell of 11, soft is 6.6 and the ramp runs from -3.3 to
                        // 3.3.
                        return with_alpha(style.shadow, style.shadow.a * clamp01(0.5f - d / soft));
                    });
    }
    // Needs a visible colour and a real width. It is painted before the fill, which then covers
    // its inner part.
    if (style.outline.a > 0.0f && style.outline_width > 0.0f) {
        canvas.fill(view, bounds, [&](Vec2 p) { return cells_distance(cells, p) - style.outline_width; },
                    Flat{style.outline});
    }
    // Exact area coverage of each pixel by the (disjoint) cells: adjacent cells join without a seam.
    VGradient paint{style.top, style.bottom, origin.y, origin.y + cap_height};
    // Size of one pixel in design units, the unit in which the overlaps below are measured.
    float pw = 1.0f / view.scale_x, ph = 1.0f / view.scale_y;
    // Rounding down at the low edges and up at the high ones takes in pixels the box only partly
    // touches: 10.2 to 14.1 becomes 10 to 15, and the loop stops before 15.
    int px0 = static_cast<int>(std::floor(bounds.x0 * view.scale_x + view.offset_x));
    int py0 = static_cast<int>(std::floor(bounds.y0 * view.scale_y + view.offset_y));
    int px1 = static_cast<int>(std::ceil(bounds.x1 * view.scale_x + view.offset_x));
    int py1 = static_cast<int>(std::ceil(bounds.y1 * view.scale_y + view.offset_y));
    canvas.clip_to(view, px0, py0, px1, py1);
    for (int y = py0; y < py1; ++y) {
        for (int x = px0; x < px1; ++x) {
            // Inverse of the scale and offset applied above, giving the pixel's own rectangle in
            // design units.
            float x0 = (static_cast<float>(x) - view.offset_x) / view.scale_x, x1 = x0 + pw;
            float y0 = (static_cast<float>(y) - view.offset_y) / view.scale_y, y1 = y0 + ph;
            float area = 0.0f;
            for (const CellBox& b : cells) {
                // Overlap of two intervals: the smaller right edge minus the larger left edge,
                // negative when they are apart.
                float w = (x1 < b.x1 ? x1 : b.x1) - (x0 > b.x0 ? x0 : b.x0);
                float h = (y1 < b.y1 ? y1 : b.y1) - (y0 > b.y0 ? y0 : b.y0);
                // Both have to be positive, since two negative overlaps would multiply to a
                // positive area. A pixel split evenly between two cells collects half from each
                // and ends up fully covered.
                if (w > 0.0f && h > 0.0f) area += w * h;
            }
            // Dividing by the pixel's area turns the sum into a fraction for blending; the colour
            // is taken at the pixel's centre.
            if (area > 0.0f) canvas.blend(x, y, paint(Vec2{x0 + pw * 0.5f, y0 + ph * 0.5f}), area / (pw * ph));
        }
    }
}

void draw_text_centred(Canvas& canvas, const View& view, float centre_x, float top, std::string_view text,
                       const TextStyle& style) {
    // The width leaves out the gap after the last glyph, which would otherwise push the text half
    // a cell to the left.
    float width = text_columns(text) * style.cell;
    draw_text(canvas, view, Vec2{centre_x - width * 0.5f, top}, text, style);
}

}  // namespace qv::assets
