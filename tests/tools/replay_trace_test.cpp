// Trace and JSON text: floats that read back to the same 32-bit value, escaped strings that stay valid UTF-8,
// and the exact line forms other tools read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "replay/json_line.h"
#include "replay/trace.h"

namespace {

using namespace qv::replay;

TEST(ReplayJson, FloatsReadBackToTheSameBits)
{
    // Hand-picked awkward values and a sweep over many exponents and mantissas.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.1f, 1.57075f, 3.1415f, 0.6f, -0.03f, 180.0f,
                                 1e-38f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                                 16777217.0f, 0.05235833333333334f};
    // Starts at the smallest denormal and stops before 0x7f800000, the bit pattern of infinity, so
    // the values are all finite. The step of 670487 gives 3191 patterns, about a dozen for each
    // exponent, and the negation of each doubles that.
    for (uint32_t bits = 0x00000001u; bits < 0x7f800000u; bits += 0x000a3b17u) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
        values.push_back(-f);
    }
    for (float v : values) {
        std::string text;
        append_json_float(text, v);
        float back = std::strtof(text.c_str(), nullptr);
        // Compares bytes because == treats 0.0f and -0.0f as equal and would let a lost sign pass.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    }
}

TEST(ReplayJson, FloatsUseThePrintfGeneralForm)
{
    struct Case {
        float value;
        const char* text;
    };
    // The expected texts have up to nine significant digits, enough to tell any two floats apart,
    // with trailing zeros dropped. That is why 0.1f shows its rounding as 0.100000001 while 0.5f
    // stays short.
    for (const Case& c : {Case{0.5f, "0.5"}, Case{180.0f, "180"}, Case{-7.0f, "-7"}, Case{0.1f, "0.100000001"},
                          Case{1.57075f, "1.57075"}, Case{1e-10f, "1.00000001e-10"}, Case{1e20f, "1.00000002e+20"}}) {
        std::string text;
        append_json_float(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    // Both calls add to the same string, so "nullnull" also shows that the function appends and
    // does not clear what is there.
    append_json_float(text, std::numeric_limits<float>::quiet_NaN());
    append_json_float(text, std::numeric_limits<float>::infinity());
    EXPECT_EQ(text, "nullnull") << "JSON has no NaN or infinity";
}

TEST(ReplayJson, StringsAreEscapedAndStayValidUtf8)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // In the invalid inputs each rejected byte gives its own U+FFFD: the cut two-byte sequence
    // becomes two of them and the three-byte surrogate three. A valid byte after a bad one, like
    // the x, is kept.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {" line\n\n next\t\r", "\" line\\n\\n next\\t\\r\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        // UTF-8 passes through unchanged: the game-over caption's characters.
        {"(\xEF\xBE\x9F\xD0\x94\xEF\xBD\xA4\xEF\xBE\x9F)", "\"(\xEF\xBE\x9F\xD0\x94\xEF\xBD\xA4\xEF\xBE\x9F)\""},
        {"\xE9\x80\x83\xE3\x81\x92", "\"\xE9\x80\x83\xE3\x81\x92\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Invalid sequences (a bare Shift-JIS byte, a cut sequence, an overlong form, a surrogate) become U+FFFD.
        {"\x83x", "\"\xEF\xBF\xBDx\""},
        {"\xE9\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(ReplayTrace, SeedAndBoxLines)
{
    std::string out;
    append_trace_srand(out, 1, 1000000000u);
    append_trace_box(out, 4012, "(\xEF\xBE\x9F\xD0\x94) GaME oVEr !!", " line one\n\n two: 15 \"s\"\n");
    // Newlines inside the caption or text must come out as the two characters \n. The only raw
    // newline ends the record, which keeps one record on one line.
    EXPECT_EQ(out,
              "{\"frame\":1,\"srand\":1000000000}\n"
              "{\"frame\":4012,\"box\":{\"caption\":\"(\xEF\xBE\x9F\xD0\x94) GaME oVEr !!\","
              "\"text\":\" line one\\n\\n two: 15 \\\"s\\\"\\n\"}}\n");
}

TEST(ReplayTrace, FrameLineHasEveryFieldInOrder)
{
    TraceFrame s;
    s.state = 2;
    s.keys = {3, 0, 2, 0, 1, 0, 0, 1};
    s.mouse_x = 320;
    s.mouse_y = 200;
    s.player_x = 1.5f;
    s.player_y = -0.25f;
    s.player_z = 180.0f;
    s.player_heading = -0.5f;
    s.player_frame = 3;
    s.player_step = 29;
    s.jump_speed = 0.6f;
    s.on_ground = 1;
    s.eye_x = 0.0f;
    s.eye_y = 7.0f;
    s.eye_z = -7.0f;
    s.target_x = 0.0f;
    s.target_y = 3.0f;
    s.target_z = 5.0f;
    s.seconds = 12;
    s.fps = 33;
    s.idle = 0;
    s.draws = 1234;
    s.triangles = 5678;
    for (int i = 0; i < TRACE_CREATURE_COUNT; ++i) {
        // Creature 0 gets a plain 0.0f because negating it would give -0.0f, which is written with
        // a sign, while the expected text below adds the minus only from creature 1 on.
        s.creatures[i] = {static_cast<float>(i), 0.5f, i ? -static_cast<float>(i) : 0.0f, 0.25f, i % 4, 30, 1, 2, i % 4, i % 3};
    }
    std::string expected =
        "{\"frame\":77,\"state\":2,\"keys\":[3,0,2,0,1,0,0,1],\"mouse\":[320,200],"
        "\"player\":[1.5,-0.25,180,-0.5,3,29,0.600000024,1],\"eye\":[0,7,-7],\"target\":[0,3,5],"
        "\"seconds\":12,\"fps\":33,\"idle\":0,\"draws\":1234,\"triangles\":5678,\"creatures\":[";
    // Builds the array independently of the writer, with a comma before each creature but the
    // first. Creature 1 becomes ,[1,0.5,-1,0.25,1,30,1,2,1,1]. A new field in TraceFrame's
    // creatures has to be added here and in the initialiser above, in the same order.
    for (int i = 0; i < TRACE_CREATURE_COUNT; ++i) {
        expected += (i ? ",[" : "[") + std::to_string(i) + ",0.5," + (i ? "-" : "") + std::to_string(i) + ",0.25," +
                    std::to_string(i % 4) + ",30,1,2," + std::to_string(i % 4) + "," + std::to_string(i % 3) + "]";
    }
    expected += "]}\n";
    std::string out;
    append_trace_frame(out, 77, s);
    EXPECT_EQ(out, expected);
}

}  // namespace
