// The contact sheet: box-filter shrinking, a grid with gaps, and a 5 x 7 digit font drawn on dark plates so that
// the numbers stay readable over bright sky and dark ground alike.
#include "replay/contact_sheet.h"

#include <algorithm>

namespace qv::replay {

namespace {

// Pixels are packed three bytes each, row after row without padding, so pixel (x, y) starts at
// byte (y * width + x) * 3.
constexpr int RGB_BYTES = 3;
constexpr uint8_t SHEET_BACKGROUND = 40;
constexpr uint8_t PLATE_SHADE = 0;
constexpr uint8_t LABEL_SHADE = 255;
// Counted in font dots, not pixels, so the border grows with the label: at scale 3 it is 3 pixels
// on each side.
constexpr int PLATE_MARGIN_DOTS = 1;

// Each row is five dots, the leftmost in bit 4.
constexpr uint8_t DIGITS[10][GLYPH_HEIGHT] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};

// Paints a grey rectangle clipped to the picture. One that lies wholly outside leaves the loops
// with nothing to do, so callers need not check positions.
void fill_rect(RgbImage& image, int x0, int y0, int w, int h, uint8_t shade)
{
    // The end is worked out from the unclipped start, so cutting the left side does not move the
    // right edge: x0 = -2 with w = 5 paints columns 0 to 2.
    int x1 = std::min(image.width, x0 + w);
    int y1 = std::min(image.height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
        for (int x = std::max(0, x0); x < x1; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * RGB_BYTES];
            p[0] = p[1] = p[2] = shade;
        }
    }
}

// The picture shrunk by `factor` in both directions, each output pixel the mean of its factor x factor block.
RgbImage shrink(const RgbImage& source, int factor)
{
    // The factor must be at least 1. Division drops the remainder, so a width of 641 at factor 2
    // gives 320 and the last source column is left out. A picture smaller than the factor comes
    // out empty.
    RgbImage out;
    out.width = source.width / factor;
    out.height = source.height / factor;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * RGB_BYTES);
    // Adding half the area before dividing does the rounding: at factor 2 a block sum of 10 gives
    // (10 + 2) / 4 = 3 for a mean of 2.5.
    const int area = factor * factor;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < RGB_BYTES; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const uint8_t* row =
                        &source.pixels[(static_cast<size_t>(y * factor + dy) * source.width + x * factor) * RGB_BYTES];
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += row[dx * RGB_BYTES + c];
                    }
                }
                // Rounded to nearest.
                out.pixels[(static_cast<size_t>(y) * out.width + x) * RGB_BYTES + c] =
                    static_cast<uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return out;
}

// Copies the source with its top-left corner at (x0, y0) and skips pixels that fall outside the
// destination. An empty source copies nothing.
void blit(RgbImage& dest, const RgbImage& source, int x0, int y0)
{
    for (int y = 0; y < source.height; ++y) {
        int dy = y0 + y;
        if (dy < 0 || dy >= dest.height) {
            continue;
        }
        for (int x = 0; x < source.width; ++x) {
            int dx = x0 + x;
            if (dx < 0 || dx >= dest.width) {
                continue;
            }
            const uint8_t* s = &source.pixels[(static_cast<size_t>(y) * source.width + x) * RGB_BYTES];
            uint8_t* d = &dest.pixels[(static_cast<size_t>(dy) * dest.width + dx) * RGB_BYTES];
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

}  // namespace

bool glyph_dot(char c, int column, int row)
{
    // These checks keep the table index in range, and they make a non-digit come out blank.
    if (c < '0' || c > '9' || column < 0 || column >= GLYPH_WIDTH || row < 0 || row >= GLYPH_HEIGHT) {
        return false;
    }
    // Column 0 reads bit 4 and column 4 reads bit 0. The top row of '1' is 0x04, so only column 2
    // is set.
    return (DIGITS[c - '0'][row] >> (GLYPH_WIDTH - 1 - column)) & 1;
}

void draw_label(RgbImage& image, int x, int y, const std::string& text, int scale)
{
    // Without this test an empty text would still leave a strip of plate one dot wide.
    if (text.empty() || scale <= 0) {
        return;
    }
    const int margin = PLATE_MARGIN_DOTS * scale;
    // The last glyph needs no blank dot after it. Three digits at scale 3 take (3 * 6 - 1) * 3 =
    // 51 pixels, and the plate is 57 x 27 with its margins.
    const int text_width = (static_cast<int>(text.size()) * GLYPH_ADVANCE - 1) * scale;
    fill_rect(image, x, y, text_width + 2 * margin, GLYPH_HEIGHT * scale + 2 * margin, PLATE_SHADE);
    for (size_t i = 0; i < text.size(); ++i) {
        int gx = x + margin + static_cast<int>(i) * GLYPH_ADVANCE * scale;
        for (int row = 0; row < GLYPH_HEIGHT; ++row) {
            for (int column = 0; column < GLYPH_WIDTH; ++column) {
                if (glyph_dot(text[i], column, row)) {
                    fill_rect(image, gx + column * scale, y + margin + row * scale, scale, scale, LABEL_SHADE);
                }
            }
        }
    }
}

RgbImage compose_contact_sheet(const std::vector<SheetEntry>& entries, const SheetLayout& layout)
{
    RgbImage sheet;
    // Values below 1 are raised to 1, because both numbers are used as divisors further on.
    const int factor = std::max(1, layout.shrink);
    const int columns = std::max(1, layout.columns);
    std::vector<RgbImage> thumbs;
    int cell_w = 0;
    int cell_h = 0;
    for (const SheetEntry& entry : entries) {
        // A missing image still adds an empty thumbnail, so thumbs[i] and entries[i] stay in step
        // and its cell shows only the label.
        thumbs.push_back(entry.image ? shrink(*entry.image, factor) : RgbImage{});
        cell_w = std::max(cell_w, thumbs.back().width);
        cell_h = std::max(cell_h, thumbs.back().height);
    }
    if (thumbs.empty() || cell_w == 0 || cell_h == 0) {
        return sheet;
    }
    const int count = static_cast<int>(thumbs.size());
    const int used_columns = std::min(columns, count);
    // Rounded up, so a partly filled last row counts: 5 entries in 4 columns give (5 + 3) / 4 = 2
    // rows.
    const int rows = (count + columns - 1) / columns;
    // One gap before each column and one after the last: two cells of 320 with a gap of 6 give 2 *
    // 326 + 6 = 658.
    sheet.width = used_columns * (cell_w + layout.gap) + layout.gap;
    sheet.height = rows * (cell_h + layout.gap) + layout.gap;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * RGB_BYTES, SHEET_BACKGROUND);
    for (int i = 0; i < count; ++i) {
        int x = layout.gap + (i % columns) * (cell_w + layout.gap);
        int y = layout.gap + (i / columns) * (cell_h + layout.gap);
        blit(sheet, thumbs[i], x, y);
        // Drawn after the thumbnail, which would otherwise cover it.
        draw_label(sheet, x, y, entries[i].label, layout.label_scale);
    }
    return sheet;
}

}  // namespace qv::replay
