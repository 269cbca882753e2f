// The header's text: lines are read only within the first 64 KiB, and a texture line's size and hash must be
// whole numbers as written; keys a reader does not know are a newer recorder's and are passed over.
#include "journal/header.h"

#include <cerrno>
#include <cstdlib>

namespace qv::platform {

namespace {

constexpr size_t MAX_HEADER_BYTES = 64u << 10;
const char* const DATA_LINE = "data";

// Fills from the last digit backwards and keeps leading zeros, so 0x2f becomes 000000000000002f.
// The parser accepts a hash only at this full width of 16.
std::string hex64(uint64_t v)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) {
        s[i] = DIGITS[v & 0xF];
    }
    return s;
}

std::string at_line(int line, const std::string& why)
{
    return "journal header, line " + std::to_string(line) + ": " + why;
}

}  // namespace

// Fields go out unescaped, so they must hold no newline, and setting names and texture names no
// space; the parser splits at the first one. A setting's value may contain spaces.
std::string format_journal_header(const JournalHeader& header)
{
    std::string text = std::string(JOURNAL_MAGIC) + " " + std::to_string(header.version) + "\n";
    text += "game " + header.game_version + "\n";
    for (const auto& [key, value] : header.settings) {
        text += "setting " + key + " " + value + "\n";
    }
    for (const JournalTextureHash& t : header.textures) {
        text += "texture " + t.name + " " + (t.present ? std::to_string(t.size) + " " + hex64(t.hash) : "missing") + "\n";
    }
    text += std::string(DATA_LINE) + "\n";
    return text;
}

// Entries are appended to `header` as lines are read, so pass a fresh one, as parse_journal does.
// After a failure it may be partly filled, and `body_start` is set only on success.
bool parse_journal_header(const uint8_t* data, size_t size, JournalHeader& header, size_t& body_start,
                          std::string& error)
{
    size_t pos = 0;
    int line_number = 0;
    const size_t limit = size < MAX_HEADER_BYTES ? size : MAX_HEADER_BYTES;
    while (true) {
        size_t end = pos;
        // Stopping at `limit` means no newline was found in range; a line that is not closed is
        // never parsed.
        while (end < limit && data[end] != '\n') {
            ++end;
        }
        ++line_number;
        if (end >= limit) {
            if (line_number == 1 && size < std::char_traits<char>::length(JOURNAL_MAGIC)) {
                error = at_line(1, "not a Quorvane journal (too short)");
            } else if (line_number == 1) {
                error = at_line(1, "not a Quorvane journal");
            } else {
                // A size within the cap means the file itself ran out; otherwise the search was
                // stopped by the cap.
                error = at_line(line_number, size <= MAX_HEADER_BYTES ? "the header ends before its \"data\" line (cut short?)"
                                                                      : "no \"data\" line in the first 64 KiB");
            }
            return false;
        }
        const std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
        // Without a space, find gives npos: the whole line becomes the key and the value is empty.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (line_number == 1) {
            if (key != JOURNAL_MAGIC) {
                error = at_line(1, "not a Quorvane journal");
                return false;
            }
            // Compared as text, so "01" is refused as well as "2".
            if (value != std::to_string(JOURNAL_FORMAT_VERSION)) {
                error = at_line(1, "journal format version \"" + value + "\"; this program reads version " +
                                       std::to_string(JOURNAL_FORMAT_VERSION));
                return false;
            }
            continue;
        }
        // The whole line must match: "data x" is an unknown key and does not end the header. `pos`
        // is already past the newline, at the first compressed byte.
        if (line == DATA_LINE) {
            body_start = pos;
            return true;
        }
        if (key == "game") {
            header.game_version = value;
        } else if (key == "setting") {
            const size_t sep = value.find(' ');
            // Position 0 would mean an empty name. An empty value after the space is accepted.
            if (sep == std::string::npos || sep == 0) {
                error = at_line(line_number, "a setting needs a name and a value");
                return false;
            }
            header.settings.emplace_back(value.substr(0, sep), value.substr(sep + 1));
        } else if (key == "texture") {
            // "texture NAME missing" or "texture NAME SIZE HASH"
            JournalTextureHash t;
            const size_t sep = value.find(' ');
            t.name = value.substr(0, sep);
            const std::string rest = sep == std::string::npos ? "" : value.substr(sep + 1);
            if (t.name.empty() || rest.empty()) {
                error = at_line(line_number, "a texture line needs a name and \"missing\" or a size and a hash");
                return false;
            }
            if (rest != "missing") {
                const size_t sep2 = rest.find(' ');
                const std::string size_text = rest.substr(0, sep2);
                const std::string hash_text = sep2 == std::string::npos ? "" : rest.substr(sep2 + 1);
                char* stop = nullptr;
                // strtoull sets errno on overflow but does not clear it, so an older error would
                // otherwise make a good size look bad.
                errno = 0;
                t.size = std::strtoull(size_text.c_str(), &stop, 10);
                // strtoull accepts a minus sign and turns "-1" into the largest 64-bit number,
                // hence the test for a leading digit. The stop test refuses trailing text such as
                // "12x".
                const bool size_ok = !size_text.empty() && size_text[0] >= '0' && size_text[0] <= '9' && *stop == '\0' && errno == 0;
                t.hash = std::strtoull(hash_text.c_str(), &stop, 16);
                // Sixteen hex digits fill 64 bits exactly, so overflow needs no errno test here.
                const bool hash_ok = hash_text.size() == 16 && *stop == '\0' && hash_text[0] != '-' && hash_text[0] != '+';
                if (!size_ok || !hash_ok) {
                    error = at_line(line_number, "bad texture size or hash \"" + rest + "\"");
                    return false;
                }
                // Set only once both numbers pass; a "missing" entry keeps present false with size
                // and hash 0.
                t.present = true;
            }
            header.textures.push_back(t);
        }
        // Other keys are information from a newer recorder; a reader of this version need not know them.
    }
}

}  // namespace qv::platform
