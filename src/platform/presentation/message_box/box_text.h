// A box's text as the message id of its translation: each run of decimal digits is a "%d" (a '%' a "%%"), so
// one catalogue entry serves every score, and the digits go back into the translated text.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv::platform {

struct MessageId {
    std::string id;                    // the text with its numbers as "%d"
    std::vector<std::string> numbers;  // the digits of each number, in order
};

MessageId message_id_of(const std::string& text_utf8);

// The translation with the numbers put back: "%d" takes the next one, "%N$d" the Nth, "%%" is a '%'. False
// for any other directive or a number the text did not have: the caller then shows the original.
bool fill_message(const std::string& translated, const std::vector<std::string>& numbers, std::string& out);

// Looks a catalogue up: the translation of `id`, in the plural form for `count`, or `id` itself.
using MessageLookup = std::function<std::string(const std::string& id, unsigned long count)>;

// The text as the player's language has it, or as it came when there is no translation: looked up as it is,
// then (when it holds numbers) as its message id, the plural form following its last number.
std::string translate_box_text(const std::string& text_utf8, const MessageLookup& lookup);

}  // namespace qv::platform
