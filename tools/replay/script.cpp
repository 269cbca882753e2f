// The replay script parser: splits lines into words, checks each against the four event forms and stops at the
// first malformed line, so that a script with a typing error never runs half-way.
#include "replay/script.h"

#include <array>
#include <charconv>

#include "system/printable_text.h"
#include "win32/types.h"

namespace qv::replay {

namespace {

// One row of the key table, read in both directions: name to code while parsing, code to name in
// script_key_name.
struct KeyName {
    const char* name;
    int code;
};

// No code here is 0, which lets script_key_code return 0 for an unknown name. The error texts in
// parse_event spell these names out again, so a key added here has to be added there too.
constexpr std::array<KeyName, 8> KEY_NAMES{{
    {"UP", VK_UP},
    {"DOWN", VK_DOWN},
    {"LEFT", VK_LEFT},
    {"RIGHT", VK_RIGHT},
    {"SHIFT", VK_SHIFT},
    {"LBUTTON", VK_LBUTTON},
    {"NUMPAD0", VK_NUMPAD0},
    {"RETURN", VK_RETURN},
}};

// One more than the longest form, "FRAME mouse X Y", needs. With five words "5 mouse 1 2 3" still
// reaches parse_event and gets the message about mouse; a sixth word stops the split and gives the
// general one.
constexpr size_t MAX_WORDS = 5;

bool is_blank(char c)
{
    // Counting '\r' as a blank lets scripts with CRLF line ends parse like the others. '\n' is
    // absent because parse_script has already cut the text there.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at blanks; returns false when the line has more words than any event form.
bool split_words(std::string_view line, std::vector<std::string_view>& words)
{
    // The caller hands in the same vector for each line, so the last line's words must go first.
    // The words are views into the script text, not copies, and are valid only as long as that
    // text is.
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && !is_blank(line[i])) {
            ++i;
        }
        // After trailing blanks there is nothing left to take and i equals start, so no empty word
        // is stored.
        if (i > start) {
            if (words.size() == MAX_WORDS) {
                return false;
            }
            words.push_back(line.substr(start, i - start));
        }
    }
    return true;
}

// A plain decimal number: digits only, no sign, no spaces, not above `max`.
bool parse_number(std::string_view word, uint64_t max, uint64_t& value)
{
    if (word.empty()) {
        return false;
    }
    for (char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    // A number too big for 64 bits, such as 99999999999999999999, comes back as an error code
    // instead of wrapping round to a small value that would pass the `max` test. Leading zeros are
    // accepted: "007" is 7.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && value <= max;
}

std::string quoted(std::string_view word)
{
    // Control characters would garble or retitle the terminal: they are written as escapes.
    return "\"" + platform::escape_control_characters(std::string(word)) + "\"";
}

// Parses one line with words already split; fills `event` or returns the error text.
std::string parse_event(const std::vector<std::string_view>& words, ScriptEvent& event)
{
    // words[0] is read without a check: parse_script skips lines that have no words.
    uint64_t frame = 0;
    if (!parse_number(words[0], SCRIPT_MAX_FRAME, frame)) {
        return "expected a frame number (0 to " + std::to_string(SCRIPT_MAX_FRAME) + ") at the start, found " +
               quoted(words[0]);
    }
    event.frame = frame;
    if (words.size() < 2) {
        return "expected an event (down, up, mouse or close) after the frame number";
    }
    std::string_view verb = words[1];
    if (verb == "down" || verb == "up") {
        event.action = verb == "down" ? ScriptAction::KeyDown : ScriptAction::KeyUp;
        if (words.size() != 3) {
            // The verb goes in unescaped because it can only be "down" or "up" here; words of
            // unknown content go through quoted().
            return std::string("\"") + std::string(verb) +
                   "\" takes one key: UP DOWN LEFT RIGHT SHIFT LBUTTON NUMPAD0 RETURN";
        }
        event.virtual_key = script_key_code(words[2]);
        if (event.virtual_key == 0) {
            return "unknown key " + quoted(words[2]) + "; keys are UP DOWN LEFT RIGHT SHIFT LBUTTON NUMPAD0 RETURN";
        }
        return {};
    }
    if (verb == "mouse") {
        event.action = ScriptAction::MouseMove;
        uint64_t x = 0;
        uint64_t y = 0;
        // The count is checked before words[2] and words[3] are touched.
        if (words.size() != 4) {
            return "\"mouse\" takes two numbers: X Y";
        }
        // parse_number's limit is inclusive, hence the - 1: X 639 is accepted and 640 refused.
        if (!parse_number(words[2], SCRIPT_CLIENT_WIDTH - 1, x) ||
            !parse_number(words[3], SCRIPT_CLIENT_HEIGHT - 1, y)) {
            return "mouse position " + quoted(words[2]) + " " + quoted(words[3]) +
                   " is not inside the 640 x 480 client area (X 0 to 639, Y 0 to 479)";
        }
        event.x = static_cast<int>(x);
        event.y = static_cast<int>(y);
        return {};
    }
    if (verb == "close") {
        event.action = ScriptAction::Close;
        if (words.size() != 2) {
            return "\"close\" takes nothing after it";
        }
        return {};
    }
    return "unknown event " + quoted(verb) + "; events are down, up, mouse and close";
}

}  // namespace

int script_key_code(std::string_view name)
{
    // The match is exact and case-sensitive: "UP" is found, "up" is not.
    for (const KeyName& key : KEY_NAMES) {
        if (name == key.name) {
            return key.code;
        }
    }
    return 0;
}

const char* script_key_name(int virtual_key)
{
    for (const KeyName& key : KEY_NAMES) {
        if (virtual_key == key.code) {
            // The pointer is to a string literal in the table, so it stays valid and must not be
            // freed.
            return key.name;
        }
    }
    return nullptr;
}

// Each pass cuts one line, strips its comment, splits it and parses it; a line either adds one
// event, is skipped as blank, or ends the parse. An empty text is a valid script with no events.
ScriptParseResult parse_script(std::string_view text)
{
    ScriptParseResult result;
    std::vector<std::string_view> words;
    size_t line_number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        ++line_number;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the '\n'. On a last line without one, pos lands past the end of the text and
        // the loop stops; a final '\n' does not add an empty line.
        pos = end + 1;
        // The comment is cut off before the checks below, so its words do not count towards the
        // limit.
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::string error;
        if (line.find('\0') != std::string_view::npos) {
            error = "the line holds a NUL byte";
        } else if (!split_words(line, words)) {
            error = "too many words for one event";
        } else if (words.empty()) {
            // Blank and comment-only lines were counted at the top of the loop, so later error
            // lines still match the script.
            continue;
        } else {
            ScriptEvent event;
            event.line = line_number;
            error = parse_event(words, event);
            // A script is read as a timeline: an event before the one above it is a typing error.
            if (error.empty() && !result.events.empty() && event.frame < result.events.back().frame) {
                // Equal frames are fine: "5 down UP" may be followed by "5 up UP", but not by an
                // event at frame 4.
                error = "frame " + std::to_string(event.frame) + " comes after frame " +
                        std::to_string(result.events.back().frame) + " (line " +
                        std::to_string(result.events.back().line) + "): events must be in frame order";
            }
            if (error.empty()) {
                result.events.push_back(event);
                continue;
            }
        }
        // Events from the good lines above are already stored; they are dropped so that a failed
        // parse hands back none.
        result.events.clear();
        result.error_line = line_number;
        result.error = std::move(error);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace qv::replay
