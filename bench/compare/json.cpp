// Recursive-descent JSON reading; numbers as double, \u escapes kept as UTF-8.
// Only what the replay tool writes has to be read, but any well-formed line is accepted.
#include "json.h"

#include <cstdlib>

namespace qv::bench {
namespace {

// Reads one JSON text into a tree of JsonValue by recursive descent. parse_json resets the output
// and starts a Reader, whose value() looks at the next character and hands over to the object,
// array, string, literal or number case; objects and arrays call value() again for their contents.
// A single cursor, at_, is shared by these steps, and each leaves it just past what it has
// consumed. This constant is the shared result of lookups that find nothing.
const JsonValue NULL_VALUE;
// Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The
// outermost value has depth 0; a value at depth 65 is refused.
constexpr int MAX_DEPTH = 64;

// Keeps a reference to the text, not a copy, so the string must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool document(JsonValue& out) {
        if (!value(out, 0)) return false;
        skip_space();
        // Anything but white space after the value makes the whole text malformed, so "{} x" is
        // refused.
        return at_ == text_.size();
    }

private:
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                      text_[at_] == '\r'))
            ++at_;
    }

    // The cursor moves only on a full match, so after a failure the caller can try the next word
    // at the same place.
    bool literal(const char* word) {
        size_t i = 0;
        for (; word[i]; ++i)
            if (at_ + i >= text_.size() || text_[at_ + i] != word[i]) return false;
        at_ += i;
        return true;
    }

    // Expects a freshly constructed out: the null case writes nothing, and the false case relies
    // on boolean already being false.
    bool value(JsonValue& out, int depth) {
        if (depth > MAX_DEPTH) return false;
        skip_space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.text);
        }
        if (literal("null")) return true;
        if (literal("true")) {
            out.kind = JsonValue::Kind::Bool;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            out.kind = JsonValue::Kind::Bool;
            return true;
        }
        // c_str() ends in a terminator, so strtod cannot run past the text. When it consumes
        // nothing, end equals start and the input is no value at all.
        const char* start = text_.c_str() + at_;
        char* end = nullptr;
        out.number = std::strtod(start, &end);
        if (end == start) return false;
        out.kind = JsonValue::Kind::Number;
        at_ += static_cast<size_t>(end - start);
        return true;
    }

    bool object(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Object;
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
        for (;;) {
            skip_space();
            std::string name;
            // string() steps over the opening quote without looking at it, so the quote is tested
            // here first. This test also refuses a trailing comma, as in {"a":1,}.
            if (at_ >= text_.size() || text_[at_] != '"' || !string(name)) return false;
            skip_space();
            if (at_ >= text_.size() || text_[at_] != ':') return false;
            ++at_;
            if (!value(out.members[name], depth + 1)) return false;
            skip_space();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == '}') return ++at_, true;
            if (text_[at_++] != ',') return false;
        }
    }

    bool array(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Array;
        ++at_;
        skip_space();
        if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
        for (;;) {
            // The element is added first and then filled in place, which avoids copying a subtree.
            // After "[1," a closing bracket is no value, so a trailing comma fails here as well.
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) return false;
            skip_space();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == ']') return ++at_, true;
            if (text_[at_++] != ',') return false;
        }
    }

    // The caller passes four hex digits, so three bytes are enough. 0xE9 becomes C3 A9, and 0x20AC
    // becomes E2 82 AC.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Starts on the opening quote, appends to out and ends just past the closing quote. Text that
    // runs out before that quote returns false.
    bool string(std::string& out) {
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    append_utf8(out, static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16)));
                    at_ += 4;
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out += e; break;
            }
        }
        return false;
    }

    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

// A missing name, or a value that is not an object, gives the shared null value, so lookups can be
// chained without a test at each step. A found member is returned by reference and lives only as
// long as the tree.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    const auto found = members.find(name);
    return found == members.end() ? NULL_VALUE : found->second;
}

const JsonValue& JsonValue::at(size_t index) const { return index < items.size() ? items[index] : NULL_VALUE; }

// On false, out may hold the part read before the error and should not be used.
bool parse_json(const std::string& text, JsonValue& out) {
    out = JsonValue{};
    return Reader(text).document(out);
}

}  // namespace qv::bench
