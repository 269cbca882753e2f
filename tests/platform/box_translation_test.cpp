// The message boxes' translations: message ids from texts with numbers, the numbers back into a translation
// (a table of well- and ill-formed ones), the look-up order, and the build's English catalogue on the game's
// own texts, as the game formats them, under an English language, a language without a catalogue and Japanese.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "backends/sdl/sdl_translation.h"
#include "game/messages.h"
#include "presentation/message_box/box_text.h"
#include "win32/text.h"

// glibc's count of catalogue changes: gettext caches translations per locale name, not per LANGUAGE, and
// the gettext manual's remedy for a program that changes LANGUAGE while it runs is to bump this count.
extern "C" int _nl_msg_cat_cntr;

namespace {

using namespace qv::platform;

TEST(BoxText, NumbersBecomeDirectivesAndPercentSignsAreKept)
{
    const MessageId fps = message_id_of(" FPS : 33 (0)\n");
    EXPECT_EQ(fps.id, " FPS : %d (%d)\n");
    EXPECT_EQ(fps.numbers, (std::vector<std::string>{"33", "0"}));
    const MessageId percent = message_id_of("100% of 2048");
    EXPECT_EQ(percent.id, "%d%% of %d");
    EXPECT_EQ(message_id_of("no numbers").numbers.size(), 0u);
    EXPECT_EQ(message_id_of("０１").id, "０１");  // full-width digits are words
}

struct FillCase {
    const char* translated;
    bool ok;
    const char* out;
};

TEST(BoxText, NumbersGoBackInOrderOrByPosition)
{
    const std::vector<std::string> numbers = {"12", "7"};
    const FillCase cases[] = {
        {"%d then %d", true, "12 then 7"},
        {"%2$d before %1$d", true, "7 before 12"},
        {"100%% sure: %d", true, "100% sure: 12"},
        {"only %d", true, "only 12"},
        {"%d %d %d", false, ""},   // a number the text did not have
        {"%3$d", false, ""},
        {"%0$d", false, ""},
        {"%s", false, ""},
        {"ends in %", false, ""},
        {"%2$s", false, ""},
    };
    for (const FillCase& c : cases) {
        std::string out;
        EXPECT_EQ(fill_message(c.translated, numbers, out), c.ok) << c.translated;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.translated;
        }
    }
}

TEST(BoxText, TheWholeTextFirstThenItsIdWithThePluralOfItsLastNumber)
{
    std::map<std::string, std::string> catalogue = {
        {"Direct3D failed", "whole"},
        {"Time: %d s", "You lasted %d seconds"},
        {"bad %d", "broken %s"},
    };
    unsigned long last_count = 0;
    const MessageLookup lookup = [&](const std::string& id, unsigned long count) {
        last_count = count;
        const auto found = catalogue.find(id);
        return found != catalogue.end() ? found->second : id;
    };
    EXPECT_EQ(translate_box_text("Direct3D failed", lookup), "whole");
    EXPECT_EQ(translate_box_text("Time: 41 s", lookup), "You lasted 41 seconds");
    EXPECT_EQ(last_count, 41u);
    EXPECT_EQ(translate_box_text("Time: 99999999999999999999999 s", lookup),
              "You lasted 99999999999999999999999 seconds");  // the digits as they were; the count held
    EXPECT_EQ(last_count, (unsigned long)-1);
    EXPECT_EQ(translate_box_text("bad 3", lookup), "bad 3");  // a broken translation shows the original
    EXPECT_EQ(translate_box_text("untranslated 5", lookup), "untranslated 5");
}

// The build tree's catalogue, in a language chosen the way a player chooses it.
class EnglishCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = std::string(QV_BINARY_DIR) + "/locale";
        if (!std::ifstream(dir + "/en/LC_MESSAGES/quorvane.mo")) GTEST_SKIP() << "no catalogue in " << dir;
        locale_dir_ = dir;
        // C.UTF-8 is on every Debian system; gettext then follows LANGUAGE.
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override
    {
        unsetenv("LC_ALL");
        unsetenv("LANGUAGE");
    }
    std::string shown(const char* language, const std::string& text)
    {
        setenv("LANGUAGE", language, 1);
        ++_nl_msg_cat_cntr;
        BoxTranslation translation(locale_dir_);
        return translation.text(text);
    }
    std::string locale_dir_;
};

std::string game_over_text(int seconds)
{
    char text[100];
    format_game_over_text(text, sizeof text, seconds);
    return cp932_to_utf8(text);
}

TEST_F(EnglishCatalogue, TranslatesTheGamesOwnTexts)
{
    EXPECT_EQ(shown("en", game_over_text(11)),
              " Noooooooo!! (;ﾟ;Д;ﾟ)\n\n Time you escaped: 11 seconds (´人`)\n");
    EXPECT_EQ(shown("en", game_over_text(1)),
              " Noooooooo!! (;ﾟ;Д;ﾟ)\n\n Time you escaped: 1 second (´人`)\n");
    EXPECT_EQ(shown("en", cp932_to_utf8(GAME_OVER_CAPTION)), "(ﾟД､ﾟ) GAME OVER!! (°◇､ﾟ)");
    EXPECT_EQ(shown("en", cp932_to_utf8(D3D_CREATE_FAILED_TEXT)), "Creating Direct3D failed.");
    EXPECT_EQ(shown("en", cp932_to_utf8(D3D_INIT_FAILED_TEXT)), "Initialising Direct3D failed.");
}

TEST_F(EnglishCatalogue, OtherLanguagesAndJapaneseShowTheOriginal)
{
    for (const char* language : {"ja", "fr", "de:ja"}) {
        EXPECT_EQ(shown(language, game_over_text(11)), game_over_text(11)) << language;
    }
    // The caption is not translated under no catalogue at all.
    BoxTranslation none("");
    EXPECT_EQ(none.text(game_over_text(3)), game_over_text(3));
}

}  // namespace
