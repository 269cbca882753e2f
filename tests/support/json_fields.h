// Reading fields out of one JSON line (a trace's or a draw log's): a field's value as its text, found by its
// key anywhere in the line; enough for tests to check what a tool wrote without a JSON library.
#pragma once

#include <cstddef>
#include <string>

namespace qv::test {

namespace json_detail {

// The index just past the string that opens at `at` (a quote), escapes passed over; npos when it never closes.
inline size_t end_of_string(const std::string& line, size_t at)
{
    for (size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The index just past the value that starts at `at`: a string, a bracketed array or object (nesting and
// strings inside followed), or a bare number or literal up to the next separator.
inline size_t end_of_value(const std::string& line, size_t at)
{
    if (at >= line.size()) return std::string::npos;
    if (line[at] == '"') return end_of_string(line, at);
    if (line[at] == '[' || line[at] == '{') {
        int depth = 0;
        for (size_t i = at; i < line.size(); ++i) {
            if (line[i] == '"') {
                i = end_of_string(line, i);
                if (i == std::string::npos) return i;
                --i;
            } else if (line[i] == '[' || line[i] == '{') {
                ++depth;
            } else if ((line[i] == ']' || line[i] == '}') && --depth == 0) {
                return i + 1;
            }
        }
        return std::string::npos;
    }
    const size_t end = line.find_first_of(",]}", at);
    return end == std::string::npos ? line.size() : end;
}

}  // namespace json_detail

// The value of the first field called `name` (at any depth) as written: "12", "\"NFO\"", "[1,2]", "{...}";
// "" when the line has none.
inline std::string json_field(const std::string& line, const std::string& name)
{
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        const size_t end = json_detail::end_of_string(line, i);
        if (end == std::string::npos) return "";
        // A string followed by a colon is a key.
        if (end < line.size() && line[end] == ':' && line.compare(i + 1, end - i - 2, name) == 0 &&
            end - i - 2 == name.size()) {
            const size_t value_end = json_detail::end_of_value(line, end + 1);
            return value_end == std::string::npos ? "" : line.substr(end + 1, value_end - end - 1);
        }
        i = end - 1;
    }
    return "";
}

inline bool has_json_field(const std::string& line, const std::string& name)
{
    return !json_field(line, name).empty();
}

// The lines of `text` that have a field `name`, or with `value` given, whose field `name` is written so.
inline size_t count_json_lines(const std::string& text, const std::string& name, const std::string& value = "")
{
    size_t count = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = json_field(text.substr(start, end - start), name);
        count += !field.empty() && (value.empty() || field == value);
        start = end + 1;
    }
    return count;
}

}  // namespace qv::test
