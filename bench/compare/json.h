// A small JSON reader for the replay tool's JSON Lines output (draw logs and traces).
// In: one line of text; out: a tree of values, or false on malformed text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv::bench {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool is_number() const { return kind == Kind::Number; }
    // The member of that name, or a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
    const JsonValue& at(size_t index) const;
};

bool parse_json(const std::string& text, JsonValue& out);

}  // namespace qv::bench
