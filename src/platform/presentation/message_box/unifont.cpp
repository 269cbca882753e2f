// The Unifont reader: each line of the .hex file is one code point; only the lines of the code points asked for
// are kept, and a code point found in no file is remembered so that it is not looked for again.
#include "presentation/message_box/unifont.h"

#include <cstdio>
#include <cstdlib>

namespace qv::platform {

namespace {

// The Japanese variant first, whose kanji follow Japanese glyph shapes. Installed by the Debian package "unifont".
constexpr const char* FONT_FILES[] = {"/usr/share/unifont/unifont_jp.hex", "/usr/share/unifont/unifont.hex"};
// A hex digit holds four pixels, so 16 rows take 32 digits at a width of 8 and 64 at a width of
// 16.
constexpr size_t NARROW_HEX_DIGITS = GLYPH_HEIGHT * NARROW_WIDTH / 4;
constexpr size_t WIDE_HEX_DIGITS = GLYPH_HEIGHT * WIDE_WIDTH / 4;
constexpr size_t FONT_LINE_MAX = 128;

// Gives -1 for anything else, the line break and the closing NUL included, which is what ends the
// digit count in load.
int hex_value(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// The lead byte tells how many continuation bytes follow. A stray byte or a broken sequence gives
// one replacement character and a move of one byte, so decoding picks up again at the very next
// byte.
std::vector<uint32_t> decode_utf8(const std::string& text)
{
    std::vector<uint32_t> out;
    const auto* s = (const unsigned char*)text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // The length is tested first, so a sequence cut off by the end of the text is not read
            // past it.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
            }
        }
        if (!ok) {
            out.push_back(REPLACEMENT_CHARACTER);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += (size_t)extra + 1;
    }
    return out;
}

// On false the glyph may be partly written and must be dropped, as load does.
bool parse_glyph(const char* digits, size_t count, Glyph& glyph)
{
    if (count != NARROW_HEX_DIGITS && count != WIDE_HEX_DIGITS) {
        return false;
    }
    glyph.width = count == NARROW_HEX_DIGITS ? NARROW_WIDTH : WIDE_WIDTH;
    const size_t per_row = count / GLYPH_HEIGHT;
    for (int row = 0; row < GLYPH_HEIGHT; ++row) {
        uint32_t bits = 0;
        for (size_t k = 0; k < per_row; ++k) {
            const int v = hex_value(digits[row * per_row + k]);
            if (v < 0) {
                return false;
            }
            bits = (bits << 4) | (uint32_t)v;
        }
        // Narrow rows move to the high byte so that the leftmost pixel is bit 15 at either width:
        // 0x18 becomes 0x1800.
        glyph.rows[row] = (uint16_t)(glyph.width == NARROW_WIDTH ? bits << NARROW_WIDTH : bits);
    }
    return true;
}

// Searches only for code points neither held nor given up on, so asking again for the same text
// opens no file. The result says whether a font file could be opened, not whether each glyph was
// found.
bool BitmapFont::load(const std::set<uint32_t>& wanted)
{
    std::set<uint32_t> missing;
    for (uint32_t cp : wanted) {
        if (glyphs_.find(cp) == glyphs_.end() && tried_.find(cp) == tried_.end()) {
            missing.insert(cp);
        }
    }
    if (missing.empty()) {
        return available_;
    }
    // Found code points leave `missing`, so the second file only fills the gaps of the first and
    // never replaces its glyphs.
    for (const char* path : FONT_FILES) {
        FILE* file = std::fopen(path, "r");
        if (file == nullptr) {
            continue;
        }
        char line[FONT_LINE_MAX];
        while (!missing.empty() && std::fgets(line, sizeof line, file) != nullptr) {
            char* colon = nullptr;
            // strtoul stops at the first character that is not part of the number, which has to be
            // the colon before the digits.
            const unsigned long cp = std::strtoul(line, &colon, 16);
            if (colon == nullptr || *colon != ':' || missing.find((uint32_t)cp) == missing.end()) {
                continue;
            }
            const char* digits = colon + 1;
            size_t count = 0;
            while (hex_value(digits[count]) >= 0) {
                ++count;
            }
            Glyph glyph;
            if (parse_glyph(digits, count, glyph)) {
                glyphs_[(uint32_t)cp] = glyph;
                missing.erase((uint32_t)cp);
            }
        }
        std::fclose(file);
        available_ = true;
    }
    tried_.insert(missing.begin(), missing.end());
    return available_;
}

const Glyph* BitmapFont::find(uint32_t cp) const
{
    auto it = glyphs_.find(cp);
    return it == glyphs_.end() ? nullptr : &it->second;
}

// A missing glyph counts as narrow, which agrees with the outline Canvas::glyph draws for it, so
// measured and drawn text keep the same width.
int BitmapFont::advance(uint32_t cp) const
{
    const Glyph* g = find(cp);
    return g != nullptr ? g->width : NARROW_WIDTH;
}

}  // namespace qv::platform
