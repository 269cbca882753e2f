// A message box laid out and drawn as the platform's own: its text in lines (wrapped as a wide message wraps),
// an icon for the box's style, an OK button in a strip at the bottom. Sizes in pixels; no window system here.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "presentation/message_box/canvas.h"
#include "presentation/message_box/unifont.h"

namespace qv::platform {

struct BoxRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
bool inside(const BoxRect& r, int x, int y);

struct BoxLayout {
    std::vector<std::vector<uint32_t>> lines;
    unsigned icon = 0;  // the style's icon bits (MB_ICONHAND ...), 0 for none
    int width = 0;
    int height = 0;
    BoxRect button;
};

enum class ButtonLook { Normal, Hover, Pressed };

// Every code point a box with this text draws: the text's, the icon marks' and the button's.
std::set<uint32_t> box_code_points(const std::string& text_utf8);

BoxLayout layout_box(const std::string& text_utf8, unsigned style, const BitmapFont& font);

// The whole box into `canvas` (resized to the box).
void draw_box(Canvas& canvas, const BoxLayout& box, const BitmapFont& font, ButtonLook look);

}  // namespace qv::platform
