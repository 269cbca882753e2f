// Replay script parsing: the four event forms, comments and blank lines, and malformed lines rejected with
// their line number and no events.
#include <gtest/gtest.h>

#include "replay/frame_set.h"
#include "replay/script.h"
#include "case_name.h"
#include "win32/types.h"

namespace {

using qv::replay::FrameSet;
using qv::replay::parse_script;
using qv::replay::ScriptAction;

TEST(ReplayScript, ParsesEveryEventFormInFileOrder)
{
    const char* text =
        "# a comment line\n"
        "\n"
        "0 down RETURN\n"
        "  3\tup RETURN   # trailing comment\r\n"
        "7 down LBUTTON\n"
        "8 down UP\n8 down DOWN\n8 down LEFT\n8 down RIGHT\n8 down SHIFT\n8 down NUMPAD0\n"
        "10 mouse 639 479\n"
        "12 close";  // no final newline
    auto result = parse_script(text);
    ASSERT_TRUE(result.ok) << result.error;
    struct Expected {
        uint64_t frame;
        ScriptAction action;
        int key, x, y;
        size_t line;
    };
    const Expected expected[] = {
        {0, ScriptAction::KeyDown, VK_RETURN, 0, 0, 3},   {3, ScriptAction::KeyUp, VK_RETURN, 0, 0, 4},
        {7, ScriptAction::KeyDown, VK_LBUTTON, 0, 0, 5},
        {8, ScriptAction::KeyDown, VK_UP, 0, 0, 6},       {8, ScriptAction::KeyDown, VK_DOWN, 0, 0, 7},
        {8, ScriptAction::KeyDown, VK_LEFT, 0, 0, 8},     {8, ScriptAction::KeyDown, VK_RIGHT, 0, 0, 9},
        {8, ScriptAction::KeyDown, VK_SHIFT, 0, 0, 10},   {8, ScriptAction::KeyDown, VK_NUMPAD0, 0, 0, 11},
        {10, ScriptAction::MouseMove, 0, 639, 479, 12},
        {12, ScriptAction::Close, 0, 0, 0, 13},
    };
    // A hard stop, since the loop below indexes result.events by the length of the expected table.
    ASSERT_EQ(result.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = result.events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.frame, expected[i].frame);
        EXPECT_EQ(e.action, expected[i].action);
        EXPECT_EQ(e.line, expected[i].line);
        // The key is compared for key events only and the position for mouse moves only, so the
        // test leaves open what the parser puts into fields an action does not use.
        if (e.action == ScriptAction::KeyDown || e.action == ScriptAction::KeyUp) {
            EXPECT_EQ(e.virtual_key, expected[i].key);
        }
        if (e.action == ScriptAction::MouseMove) {
            EXPECT_EQ(e.x, expected[i].x);
            EXPECT_EQ(e.y, expected[i].y);
        }
    }
}

TEST(ReplayScript, EmptyAndCommentOnlyScriptsHaveNoEvents)
{
    // The last text has a comment behind leading spaces and a line holding just a tab; both must
    // count as having no event.
    for (const char* text : {"", "\n\n", "# nothing\n   # at all\n\t\n"}) {
        auto result = parse_script(text);
        EXPECT_TRUE(result.ok) << text;
        EXPECT_TRUE(result.events.empty()) << text;
    }
}

// One bad script for the parameterized test: name labels the case in test output, and line is the
// 1-based line the parser must blame.
struct Malformed {
    const char* name;
    const char* text;
    size_t line;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

class ReplayScriptMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(ReplayScriptMalformed, IsRejectedWithItsLineNumber)
{
    auto result = parse_script(GetParam().text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_line, GetParam().line);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.events.empty()) << "nothing of a malformed script may run";
}

// A word of the file goes into the message with its control characters escaped: a script cannot retitle or
// clear the terminal that shows its error.
TEST(ReplayScriptErrors, QuoteTheFilesWordsEscaped)
{
    // The literal is split before "2J" because a hex escape takes in every hex digit that follows:
    // "\x9b2J" would read the 2 as part of the escape.
    const auto result = parse_script("0 down \x1b]0;owned\x07\x9b" "2J\n");
    ASSERT_FALSE(result.ok);
    EXPECT_NE(result.error.find("unknown key \"\\x1b]0;owned\\x07\\x9b" "2J\""), std::string::npos) << result.error;
    // The escaped form alone is not enough: no raw escape character may remain anywhere else in
    // the message.
    EXPECT_EQ(result.error.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplayScriptMalformed,
    ::testing::Values(Malformed{"unknown_key", "0 down RETURN\n5 down ENTER\n", 2},   // unknown key
                      Malformed{"lower_case_key", "0 down return\n", 1},                 // key names are capitals
                      Malformed{"unknown_event", "1 press UP\n", 1},                    // unknown event
                      Malformed{"no_frame_number", "# c\n\nx down UP\n", 3},              // no frame number
                      Malformed{"negative_frame", "-1 down UP\n", 1},                    // negative frame
                      Malformed{"plus_sign", "+1 down UP\n", 1},
                      Malformed{"fraction", "1.5 down UP\n", 1},
                      Malformed{"beyond_64_bits", "99999999999999999999999 close\n", 1}, // beyond 64 bits
                      Malformed{"missing_key", "0 close\n1 down\n", 2},               // missing key
                      Malformed{"extra_word", "1 down UP LEFT\n", 1},                // extra word
                      Malformed{"close_with_a_word", "1 close now\n", 1},
                      Malformed{"frame_only", "1\n", 1},                             // frame only
                      Malformed{"mouse_one_coordinate", "1 mouse 10\n", 1},
                      Malformed{"mouse_x_outside", "1 mouse 640 0\n", 1},                 // outside the client area
                      Malformed{"mouse_y_outside", "1 mouse 0 480\n", 1},
                      Malformed{"mouse_negative", "1 mouse -1 0\n", 1},
                      Malformed{"mouse_three_numbers", "1 mouse 1 2 3\n", 1},
                      Malformed{"mouse_not_numbers", "1 mouse a b\n", 1},
                      Malformed{"crlf_line_without_event", "1 down UP\r\n2 UP\r\n", 2},
                      Malformed{"frames_go_down", "0 down RETURN\n10 down UP\n# back in time\n7 up UP\n", 4}),
    qv::test::NamedBy<&Malformed::name>());

TEST(ReplayScript, NulByteInsideALineIsMalformed)
{
    // The length is passed because the const char* constructor would stop at the NUL and drop the
    // rest. It counts 8 bytes for the first line, 4 for "2 do", 1 for the NUL and 6 for the
    // remainder, 19 in all.
    const std::string text("1 close\n2 do\0wn UP\n", 19);
    auto result = parse_script(text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_line, 2u);
}

TEST(ReplayFrameSet, ParsesSinglesAndRangesAndMerges)
{
    FrameSet set;
    std::string error;
    ASSERT_TRUE(set.parse("100-120,0,5,6-7,119-130", error)) << error;
    using R = std::pair<uint64_t, uint64_t>;
    // Ranges are inclusive at both ends and come out sorted whatever the input order. Neighbours
    // join as well as overlaps: 5 and 6-7 become 5 to 7, and 100-120 with 119-130 becomes 100 to
    // 130.
    EXPECT_EQ(set.ranges(), (std::vector<R>{{0, 0}, {5, 7}, {100, 130}}));
    for (uint64_t f : {0, 5, 6, 7, 100, 120, 130}) {
        EXPECT_TRUE(set.contains(f)) << f;
    }
    // These values lie directly beside the merged ranges, plus one far beyond, to catch an end
    // that is off by one.
    for (uint64_t f : {1, 4, 8, 99, 131, 1000000}) {
        EXPECT_FALSE(set.contains(f)) << f;
    }
}

TEST(ReplayFrameSet, RejectsMalformedLists)
{
    // Covers stray commas, a range that runs backwards, open ends, doubled dashes, a space inside
    // the list and a sign before a number.
    for (const char* list : {"", ",", "1,", "a", "5-3", "1-", "-4", "1--2", "1 ,2", "3-4-5", "+1"}) {
        // A new set and error for each list, so a message left by an earlier case cannot satisfy
        // the check below.
        FrameSet set;
        std::string error;
        EXPECT_FALSE(set.parse(list, error)) << list;
        EXPECT_FALSE(error.empty()) << list;
    }
}

}  // namespace
