// Escaping for the terminal: UTF-8 is decoded only far enough to tell a whole, printable character from a
// control or a stray byte; a terminal in UTF-8 mode reads U+0080..U+009F (0xC2 0x80..0x9F) as controls too.
#include "system/printable_text.h"

#include <cstdint>

namespace qv::platform {

namespace {

constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t DELETE = 0x7F;
constexpr uint8_t C1_LEAD = 0xC2;
constexpr uint8_t C1_LAST = 0x9F;

void put_escape(std::string& out, uint8_t byte)
{
    static const char DIGITS[] = "0123456789abcdef";
    out += "\\x";
    out += DIGITS[byte >> 4];
    out += DIGITS[byte & 0xF];
}

bool continuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence starting at `at`, or 0 when none does.
size_t sequence_length(const std::string& text, size_t at)
{
    const uint8_t lead = (uint8_t)text[at];
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const uint8_t byte = (uint8_t)text[at + i];
        if (!continuation(byte)) return 0;
        code = (code << 6) | (byte & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code >= lowest && code <= 0x10FFFF && !surrogate ? length : 0;
}

}  // namespace

std::string escape_control_characters(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint8_t byte = (uint8_t)text[i];
        if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else if (byte < FIRST_PRINTABLE || byte == DELETE) {
            put_escape(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out += (char)byte;
            ++i;
        } else if (const size_t length = sequence_length(text, i);
                   length == 0 || (byte == C1_LEAD && (uint8_t)text[i + 1] <= C1_LAST)) {
            put_escape(out, byte);  // a stray byte, or the lead of a C1 control: its continuation follows alone
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace qv::platform
