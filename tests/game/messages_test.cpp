// The program's texts hold code-page-932 bytes (checked byte for byte against the code table), and the
// formatted box texts fit the 100-byte buffer with the widest score.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "game/messages.h"

namespace {

// Expected bytes are spelled as hex escapes, so the comparison doesn't hinge on how this file
// itself is encoded. The two format strings are compared unexpanded, with their %ld, %s and %d
// still in place.
TEST(Messages, TextsAreCodePage932Bytes)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {GAME_OVER_CAPTION,
         "(\xdf\x84\x44\xa4\xdf) GaME oVEr !! (\x81\x8b\x81\x9e\xa4\xdf)"},
        {GAME_OVER_FORMAT,
         " \x83\x43\x83\x84\x83\x40\x83\x40\x83\x40\x83\x40\x83\x40\x83\x40\x83\x40\x81\x49\x81\x49"
         "(;\xdf;\x84\x44;\xdf)\n\n \x93\xa6\x82\xb0\x82\xbd\x8e\x9e\x8a\xd4\x81\x46%ld \x95\x62 (\x81\x4c\x90\x6c`)\n"},
        {D3D_CREATE_FAILED_TEXT,
         "Direct3D \x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"},
        {D3D_INIT_FAILED_TEXT,
         "Direct3D \x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"},
        {D3D_CREATE_FAILED_CAPTION, "Base"},
        {WINDOW_TITLE, "Quorvane 1.4"},
        {WINDOW_CLASS_NAME, "BASE"},
        {INFORMATION_CAPTION, "NFO"},
        {INFORMATION_FORMAT, " Quorvane  version %s\n by Tessomar\n\n FPS : %d (%d)\n"},
    };
    for (const Case& c : cases) {
        // Wrapping both in std::string compares contents; two bare char pointers would compare
        // addresses.
        EXPECT_EQ(std::string(c.text), std::string(c.expected));
    }
}

TEST(Messages, FormattedTextsFitTheBuffer)
{
    char text[MESSAGE_BUFFER_SIZE];
    // INT32_MIN prints as 11 characters, the widest a 32-bit score can be.
    format_game_over_text(text, sizeof text, INT32_MIN);
    // 59 fixed bytes plus the 11 of the number; strlen counts a double-byte character as two. With
    // the terminator that takes 71 bytes of the buffer.
    EXPECT_EQ(std::strlen(text), 70u) << "the longest game-over text";
    EXPECT_NE(std::string(text).find("-2147483648 \x95\x62"), std::string::npos);
    format_game_over_text(text, sizeof text, 42);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x46 would swallow the 42.
    EXPECT_NE(std::string(text).find("\x81\x46" "42 \x95\x62"), std::string::npos);

    format_information_text(text, sizeof text, 33, 65535);
    // Only the two numbers are passed in; the formatter supplies the version for %s itself.
    EXPECT_STREQ(text, " Quorvane  version R1.4\n by Tessomar\n\n FPS : 33 (65535)\n");
}

}  // namespace
