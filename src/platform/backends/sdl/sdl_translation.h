// The message boxes' texts in the player's language, through gettext: the game's own texts (UTF-8, with their
// numbers as "%d") are the message ids of the "quorvane" catalogue; without a translation the text stays as
// the game wrote it. Only the box's drawing sees the result: the game, its traces and journals keep their text.
#pragma once

#include <clocale>
#include <string>

namespace qv::platform {

constexpr const char* TEXT_DOMAIN = "quorvane";

class BoxTranslation {
public:
    // Catalogues under `locale_dir` (LANG/LL/LC_MESSAGES/quorvane.mo); "" translates nothing.
    explicit BoxTranslation(const std::string& locale_dir);
    ~BoxTranslation();
    BoxTranslation(const BoxTranslation&) = delete;
    BoxTranslation& operator=(const BoxTranslation&) = delete;

    std::string text(const std::string& utf8) const;

private:
    // The player's message locale (LC_ALL, LC_MESSAGES, LANG), used for the look-up alone, so nothing else in
    // the process (numbers in traces, the English start-up lines) changes with the player's language.
    locale_t messages_ = (locale_t)0;
};

}  // namespace qv::platform
