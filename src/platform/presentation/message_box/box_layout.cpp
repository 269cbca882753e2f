// The box's layout and drawing: lines cut at line breaks and at the widest a box grows, an icon beside a short
// text centred on it, the default button framed as the one with the focus.
#include "presentation/message_box/box_layout.h"

#include <algorithm>

namespace qv::platform {

namespace {

// Measures a message box and paints it. layout_box decodes the text, breaks it into lines and
// derives the box size and button rectangle from them; draw_box then applies the same margins and
// line height, so a change to those constants moves both. The font should already hold the code
// points that box_code_points lists, and be in the same state for both calls, because line breaks
// and positions come from its advances. inside tests a point against a rectangle such as the
// button's.
constexpr uint32_t COLOUR_BODY = 0xFFFFFFu;
constexpr uint32_t COLOUR_STRIP = 0xF0F0F0u;
constexpr uint32_t COLOUR_TEXT = 0x000000u;
constexpr uint32_t COLOUR_BUTTON_FACE = 0xE1E1E1u;
constexpr uint32_t COLOUR_BUTTON_HOVER = 0xE5F1FBu;
constexpr uint32_t COLOUR_BUTTON_PRESSED = 0xCCE4F7u;
constexpr uint32_t COLOUR_BUTTON_BORDER = 0x0078D7u;
constexpr uint32_t COLOUR_ICON_ERROR = 0xE81123u;
constexpr uint32_t COLOUR_ICON_WARNING = 0xFFB900u;
constexpr uint32_t COLOUR_ICON_INFO = 0x0063B1u;
constexpr uint32_t COLOUR_ICON_MARK = 0xFFFFFFu;

constexpr int MARGIN = 20;
constexpr int LINE_HEIGHT = 18;
constexpr int ICON_SIZE = 32;
constexpr int ICON_GAP = 14;
constexpr int ICON_MARK_SCALE = 2;
constexpr int ICON_CROSS_HALF = 8;
constexpr int ICON_CROSS_THICKNESS = 2;
constexpr int STRIP_HEIGHT = 46;
constexpr int BUTTON_WIDTH = 88;
constexpr int BUTTON_HEIGHT = 26;
constexpr int BOX_MIN_WIDTH = 240;
constexpr int TEXT_MAX_WIDTH = 600;  // longer lines wrap, as Windows wraps a wide message
constexpr int TAB_SPACES = 4;

constexpr unsigned MB_ICON_MASK = 0xF0;
constexpr unsigned MB_ICON_HAND = 0x10;
constexpr unsigned MB_ICON_QUESTION = 0x20;
constexpr unsigned MB_ICON_EXCLAMATION = 0x30;
constexpr unsigned MB_ICON_ASTERISK = 0x40;

// Breaks by code point and not by word: a line is cut at the first one that would pass
// TEXT_MAX_WIDTH. It starts with one line, so an empty text still takes up a line's height.
std::vector<std::vector<uint32_t>> layout_lines(const std::vector<uint32_t>& text, const BitmapFont& font)
{
    std::vector<std::vector<uint32_t>> lines(1);
    int width = 0;
    for (uint32_t cp : text) {
        // Dropped, so that "\r\n" breaks the line once.
        if (cp == '\r') {
            continue;
        }
        if (cp == '\n') {
            lines.emplace_back();
            width = 0;
            continue;
        }
        // A tab becomes four spaces that are measured one by one, so a wrap can fall in the middle
        // of it.
        const int count = cp == '\t' ? TAB_SPACES : 1;
        const uint32_t shown = cp == '\t' ? ' ' : cp;
        for (int k = 0; k < count; ++k) {
            // A line may be exactly 600 wide: with glyphs of 8 pixels, 75 fit and the 76th starts
            // a new line.
            if (width + font.advance(shown) > TEXT_MAX_WIDTH) {
                lines.emplace_back();
                width = 0;
            }
            lines.back().push_back(shown);
            width += font.advance(shown);
        }
    }
    // The first line stays even when the text is nothing but line breaks.
    while (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();  // a closing line break adds no empty line at the bottom
    }
    return lines;
}

int line_width(const std::vector<uint32_t>& line, const BitmapFont& font)
{
    int w = 0;
    for (uint32_t cp : line) {
        w += font.advance(cp);
    }
    return w;
}

void draw_icon(Canvas& canvas, const BitmapFont& font, unsigned icon, int x, int y)
{
    // Icon bits other than the hand and the exclamation share the info colour; of those, all but
    // the question get the 'i' mark below.
    const uint32_t colour = icon == MB_ICON_HAND ? COLOUR_ICON_ERROR
                            : icon == MB_ICON_EXCLAMATION ? COLOUR_ICON_WARNING
                                                          : COLOUR_ICON_INFO;
    const int r = ICON_SIZE / 2;
    for (int j = 0; j < ICON_SIZE; ++j) {
        for (int i = 0; i < ICON_SIZE; ++i) {
            // Distances are doubled so that pixel centres fall on whole numbers: dx runs from -31
            // to 31 in odd steps and is compared with a squared radius of 4 * 16 * 16 = 1024. The
            // top row, with dy = -31, gets the 8 pixels where dx is -7 to 7.
            const int dx = 2 * i + 1 - ICON_SIZE;
            const int dy = 2 * j + 1 - ICON_SIZE;
            if (dx * dx + dy * dy <= 4 * r * r) {
                canvas.fill(x + i, y + j, 1, 1, colour);
            }
        }
    }
    if (icon == MB_ICON_HAND) {
        // A white cross, drawn as two thick diagonals.
        for (int d = -ICON_CROSS_HALF; d <= ICON_CROSS_HALF; ++d) {
            // The -1 centres the 2-pixel square on the diagonal. The cross covers columns 7 to 24
            // of 32, which leaves 7 free on each side.
            canvas.fill(x + r + d - 1, y + r + d - 1, ICON_CROSS_THICKNESS, ICON_CROSS_THICKNESS, COLOUR_ICON_MARK);
            canvas.fill(x + r + d - 1, y + r - d - 1, ICON_CROSS_THICKNESS, ICON_CROSS_THICKNESS, COLOUR_ICON_MARK);
        }
        return;
    }
    const uint32_t mark = icon == MB_ICON_QUESTION ? '?' : icon == MB_ICON_EXCLAMATION ? '!' : 'i';
    const int mark_w = font.advance(mark) * ICON_MARK_SCALE;
    // At scale 2 a 16-pixel-high glyph fills the icon's 32 rows, so only x needs centring.
    canvas.glyph(font, mark, x + (ICON_SIZE - mark_w) / 2, y, COLOUR_ICON_MARK, ICON_MARK_SCALE);
}

}  // namespace

// The right and bottom edges are outside, as in Canvas::fill: with x = 10 and w = 5, 14 is inside
// and 15 is not.
bool inside(const BoxRect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

std::set<uint32_t> box_code_points(const std::string& text_utf8)
{
    std::set<uint32_t> wanted;
    for (uint32_t cp : decode_utf8(text_utf8)) {
        wanted.insert(cp);
    }
    // Keep these in step with the marks in draw_icon and the label in draw_box; the space also
    // stands in for tabs.
    for (uint32_t cp : {'O', 'K', '?', '!', 'i', ' '}) {
        wanted.insert(cp);
    }
    return wanted;
}

BoxLayout layout_box(const std::string& text_utf8, unsigned style, const BitmapFont& font)
{
    BoxLayout box;
    box.lines = layout_lines(decode_utf8(text_utf8), font);
    box.icon = style & MB_ICON_MASK;
    int text_width = 0;
    for (const auto& line : box.lines) {
        text_width = std::max(text_width, line_width(line, font));
    }
    const int icon_space = box.icon != 0 ? ICON_SIZE + ICON_GAP : 0;
    const int text_height = (int)box.lines.size() * LINE_HEIGHT;
    // With an icon, a 100-pixel text needs 40 + 46 + 100 = 186 and gets the minimum of 240, while
    // a 600-pixel one gets 686.
    box.width = std::max(BOX_MIN_WIDTH, 2 * MARGIN + icon_space + text_width);
    // One line beside an icon gives 40 + 32 + 46 = 118. In a box of 240 by 118 the button then
    // sits at x = 132, y = 82.
    box.height = 2 * MARGIN + std::max(text_height, box.icon != 0 ? ICON_SIZE : 0) + STRIP_HEIGHT;
    box.button = BoxRect{box.width - MARGIN - BUTTON_WIDTH, box.height - STRIP_HEIGHT + (STRIP_HEIGHT - BUTTON_HEIGHT) / 2,
                          BUTTON_WIDTH, BUTTON_HEIGHT};
    return box;
}

// Paints from back to front, since each fill replaces the pixels under it: the button's frame has
// to follow its face, and the label both.
void draw_box(Canvas& canvas, const BoxLayout& box, const BitmapFont& font, ButtonLook look)
{
    canvas.reset(box.width, box.height, COLOUR_BODY);
    canvas.fill(0, box.height - STRIP_HEIGHT, box.width, STRIP_HEIGHT, COLOUR_STRIP);
    int text_x = MARGIN;
    if (box.icon != 0) {
        draw_icon(canvas, font, box.icon, MARGIN, MARGIN);
        text_x += ICON_SIZE + ICON_GAP;
    }
    // A text shorter than the icon is centred beside it.
    const int text_height = (int)box.lines.size() * LINE_HEIGHT;
    // One line of 18 starts 7 pixels lower; two lines are 36 high, more than the icon, and start
    // at the margin.
    int y = MARGIN + (box.icon != 0 && text_height < ICON_SIZE ? (ICON_SIZE - text_height) / 2 : 0);
    for (const auto& line : box.lines) {
        int x = text_x;
        for (uint32_t cp : line) {
            canvas.glyph(font, cp, x, y + (LINE_HEIGHT - GLYPH_HEIGHT) / 2, COLOUR_TEXT);
            x += font.advance(cp);
        }
        y += LINE_HEIGHT;
    }
    const BoxRect& b = box.button;
    const uint32_t face = look == ButtonLook::Pressed ? COLOUR_BUTTON_PRESSED
                          : look == ButtonLook::Hover ? COLOUR_BUTTON_HOVER
                                                      : COLOUR_BUTTON_FACE;
    canvas.fill(b.x, b.y, b.w, b.h, face);
    canvas.frame(b.x, b.y, b.w, b.h, COLOUR_BUTTON_BORDER);  // the default button carries the focus frame
    const std::vector<uint32_t> ok = {'O', 'K'};
    const int ok_width = line_width(ok, font);
    int x = b.x + (b.w - ok_width) / 2;
    for (uint32_t cp : ok) {
        canvas.glyph(font, cp, x, b.y + (b.h - GLYPH_HEIGHT) / 2, COLOUR_TEXT);
        x += font.advance(cp);
    }
}

}  // namespace qv::platform
