// GNU Unifont in its .hex form ("XXXX:" then 16 rows of 8 or 16 pixels), read glyph by glyph as the boxes need
// them, and the UTF-8 decoding of the texts they show. No SDL here: the backends draw what this hands them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::platform {

constexpr int GLYPH_HEIGHT = 16;
constexpr int NARROW_WIDTH = 8;
constexpr int WIDE_WIDTH = 16;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Code points of a UTF-8 string; a malformed sequence gives U+FFFD for its first byte.
std::vector<uint32_t> decode_utf8(const std::string& text);

struct Glyph {
    int width = NARROW_WIDTH;
    uint16_t rows[GLYPH_HEIGHT] = {};  // the leftmost pixel in bit 15
};

// One glyph's hex digits (32 for a narrow glyph, 64 for a wide one); false for anything else.
bool parse_glyph(const char* digits, size_t count, Glyph& glyph);

class BitmapFont {
public:
    // Reads the glyphs of these code points that are not loaded yet; false when no font file can be read.
    bool load(const std::set<uint32_t>& wanted);
    const Glyph* find(uint32_t cp) const;
    // Width in pixels of a code point as drawn: wide, narrow, or a narrow box for a missing glyph.
    int advance(uint32_t cp) const;

private:
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::set<uint32_t> tried_;  // looked for and absent from every file
    bool available_ = false;
};

}  // namespace qv::platform
