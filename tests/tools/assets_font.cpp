// The title's bitmap font: every letter and digit has a glyph, no two share a bitmap (a copied row would
// make two characters look alike), descenders only where the letter has one, and text widths.
#include <gtest/gtest.h>

#include <string>

#include "assets/pixel_font.h"

using namespace qv::assets;

namespace {

std::string bitmap(char c) {
    std::string b;
    for (int r = 0; r < GLYPH_ROWS; ++r)
        for (int k = 0; k < GLYPH_COLUMNS; ++k) b += glyph_cell(c, k, r) ? '#' : '.';
    return b;
}

const std::string ALPHANUMERIC = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

TEST(AssetsFont, LettersAndDigitsAreDistinctAndNotBlank) {
    const std::string blank(GLYPH_ROWS * GLYPH_COLUMNS, '.');
    for (char c : ALPHANUMERIC) {
        EXPECT_NE(bitmap(c), blank) << c;
        for (char d : ALPHANUMERIC) {
            if (c == d) continue;
            EXPECT_NE(bitmap(c), bitmap(d)) << c << " and " << d;
        }
    }
    EXPECT_EQ(bitmap(' '), blank);
    EXPECT_EQ(bitmap('~'), blank);  // not in the font: drawn as a gap
}

TEST(AssetsFont, OnlyDescendersReachBelowTheBaseLine) {
    const std::string descenders = "gjpqy,";
    for (char c : ALPHANUMERIC + ",.:!?-") {
        bool below = false;
        for (int r = GLYPH_BASE_LINE; r < GLYPH_ROWS; ++r)
            for (int k = 0; k < GLYPH_COLUMNS; ++k) below = below || glyph_cell(c, k, r);
        EXPECT_EQ(below, descenders.find(c) != std::string::npos) << c;
    }
}

TEST(AssetsFont, TextWidthCountsGapsBetweenGlyphsOnly) {
    EXPECT_EQ(text_columns(""), 0);
    EXPECT_EQ(text_columns("Q"), GLYPH_COLUMNS);
    EXPECT_EQ(text_columns("Quorvane"), 8 * GLYPH_ADVANCE - (GLYPH_ADVANCE - GLYPH_COLUMNS));
    EXPECT_FALSE(glyph_cell('A', -1, 0));
    EXPECT_FALSE(glyph_cell('A', GLYPH_COLUMNS, 0));
    EXPECT_FALSE(glyph_cell('A', 0, GLYPH_ROWS));
}
