// Message ids from box texts and numbers back into translations. Digits are ASCII only: the game's texts hold
// their numbers that way, and a full-width digit is part of the words.
#include "presentation/message_box/box_text.h"

#include <climits>

namespace qv::platform {

namespace {

constexpr int DECIMAL = 10;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a run of digits, held at ULONG_MAX.
unsigned long count_of(const std::string& digits)
{
    unsigned long value = 0;
    for (char c : digits) {
        const unsigned long d = (unsigned long)(c - '0');
        if (value > (ULONG_MAX - d) / DECIMAL) return ULONG_MAX;
        value = value * DECIMAL + d;
    }
    return value;
}

}  // namespace

MessageId message_id_of(const std::string& text_utf8)
{
    MessageId m;
    for (size_t i = 0; i < text_utf8.size();) {
        const char c = text_utf8[i];
        if (is_digit(c)) {
            size_t end = i;
            while (end < text_utf8.size() && is_digit(text_utf8[end])) ++end;
            m.numbers.push_back(text_utf8.substr(i, end - i));
            m.id += "%d";
            i = end;
            continue;
        }
        m.id += c == '%' ? std::string("%%") : std::string(1, c);
        ++i;
    }
    return m;
}

bool fill_message(const std::string& translated, const std::vector<std::string>& numbers, std::string& out)
{
    out.clear();
    size_t next = 0;
    for (size_t i = 0; i < translated.size(); ++i) {
        if (translated[i] != '%') {
            out += translated[i];
            continue;
        }
        if (i + 1 < translated.size() && translated[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t position = 0;
        while (j < translated.size() && is_digit(translated[j]) && position <= numbers.size()) {
            position = position * DECIMAL + (size_t)(translated[j] - '0');
            ++j;
        }
        size_t which = 0;
        if (j > i + 1) {
            // "%N$d": the Nth number, counted from 1.
            if (j + 1 >= translated.size() || translated[j] != '$' || translated[j + 1] != 'd' || position == 0) {
                return false;
            }
            which = position - 1;
            j += 2;
        } else {
            if (j >= translated.size() || translated[j] != 'd') return false;
            which = next++;
            ++j;
        }
        if (which >= numbers.size()) return false;
        out += numbers[which];
        i = j - 1;
    }
    return true;
}

std::string translate_box_text(const std::string& text_utf8, const MessageLookup& lookup)
{
    // As it is first: a digit may be part of a word ("Direct3D").
    const std::string whole = lookup(text_utf8, 1);
    if (whole != text_utf8) return whole;
    const MessageId m = message_id_of(text_utf8);
    if (m.numbers.empty()) return text_utf8;
    const unsigned long count = m.numbers.empty() ? 1 : count_of(m.numbers.back());
    const std::string translated = lookup(m.id, count);
    if (translated == m.id) return text_utf8;
    std::string out;
    return fill_message(translated, m.numbers, out) ? out : text_utf8;
}

}  // namespace qv::platform
