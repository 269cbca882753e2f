// The pause sign: centred on the picture with its size following the picture's height, drawn inside its box
// and nowhere else, so the game's pixels around it are the picture's own.
#include <gtest/gtest.h>

#include "presentation/pause_sign.h"

namespace {

using namespace qv::platform;

constexpr uint32_t PICTURE = 0x123456u;

// The sign's box by the layout's arithmetic: six narrow glyphs, the two-bar mark and its gaps, the padding, in
// font pixels; each font pixel is (picture height / 240) picture pixels.
struct Expected {
    int width, height, scale;
};

TEST(PauseSign, CentredAndScaledWithThePicture)
{
    BitmapFont font;
    if (!font.load(pause_sign_code_points())) GTEST_SKIP() << "no Unifont here";
    constexpr int FONT_WIDTH = 3 + 3 + 3 + 6 + 6 * 8 + 2 * 6;  // bars, gap, mark to text, "Paused", padding
    constexpr int FONT_HEIGHT = 16 + 2 * 4;
    for (const Expected e : {Expected{640, 480, 2}, Expected{1280, 960, 4}, Expected{320, 240, 1}}) {
        SCOPED_TRACE(e.width);
        const PauseSignBox box = place_pause_sign(e.width, e.height, font);
        EXPECT_EQ(box.scale, e.scale);
        EXPECT_EQ(box.w, FONT_WIDTH * e.scale);
        EXPECT_EQ(box.h, FONT_HEIGHT * e.scale);
        EXPECT_EQ(box.x, (e.width - box.w) / 2);
        EXPECT_EQ(box.y, (e.height - box.h) / 2);

        Canvas canvas;
        canvas.reset(e.width, e.height, PICTURE);
        draw_pause_sign(canvas, font);
        int changed_outside = 0, changed_inside = 0;
        for (int y = 0; y < e.height; ++y) {
            for (int x = 0; x < e.width; ++x) {
                const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                const bool changed = canvas.pixels[(size_t)y * e.width + x] != PICTURE;
                (in ? changed_inside : changed_outside) += changed ? 1 : 0;
            }
        }
        EXPECT_EQ(changed_outside, 0);
        EXPECT_EQ(changed_inside, box.w * box.h);  // the box is opaque: the scene does not show through it
    }
}

}  // namespace
