// The tools' getopt_long reading: both value forms, options after the other arguments, "--", and every usage
// error naming the argument as it was typed.
#include <gtest/gtest.h>

#include <ostream>

#include "cli/command_line.h"
#include "replay/replay_options.h"

namespace {

using qv::cli::ToolOption;
using qv::cli::ParsedArguments;

// The flag says whether the option takes a value. "outline" begins with "out", so the lines below
// that use --out also show that an exact name wins over a longer one sharing its start.
const std::vector<ToolOption> OPTIONS = {{"out", true}, {"json", false}, {"outline", false}};

// An accepted command line, given without the program name, and what must come of it. Options are
// listed under their full names in the order typed, with an empty value for those that take none.
struct GoodLine {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const GoodLine& c, std::ostream* out) { *out << c.name; }

class ToolCommandLineGood : public ::testing::TestWithParam<GoodLine> {};

TEST_P(ToolCommandLineGood, ReadsOptionsAndArgumentsInOrder)
{
    ParsedArguments parsed;
    std::string error;
    ASSERT_TRUE(qv::cli::parse_arguments(GetParam().args, OPTIONS, parsed, error)) << error;
    EXPECT_EQ(parsed.options, GetParam().options);
    EXPECT_EQ(parsed.positional, GetParam().positional);
    // Help and version are reported apart from the options, so an ordinary line must leave both
    // unset.
    EXPECT_FALSE(parsed.help || parsed.version);
}

// The names become part of the test names, so they must be unique and hold just letters, digits or
// underscores. The value starts after the first equals sign, which makes "--out=d=e" give "d=e",
// and "--out=" is an empty value rather than a missing one. After a separate --out even "-5" is
// taken as its value.
INSTANTIATE_TEST_SUITE_P(
    Lines, ToolCommandLineGood,
    ::testing::Values(GoodLine{"SeparateValue", {"--out", "d", "a"}, {{"out", "d"}}, {"a"}},
                      GoodLine{"EqualsValue", {"--out=d=e", "a"}, {{"out", "d=e"}}, {"a"}},
                      GoodLine{"EmptyEqualsValue", {"--out=", "a"}, {{"out", ""}}, {"a"}},
                      GoodLine{"ValueStartingWithDash", {"--out", "-5"}, {{"out", "-5"}}, {}},
                      GoodLine{"OptionAfterArguments", {"a", "b", "--json"}, {{"json", ""}}, {"a", "b"}},
                      GoodLine{"UniquePrefix", {"--js", "a"}, {{"json", ""}}, {"a"}},
                      GoodLine{"DashIsAnArgument", {"-"}, {}, {"-"}},
                      GoodLine{"DoubleDashEndsOptions", {"--", "--json"}, {}, {"--json"}},
                      GoodLine{"Repeated", {"--out", "1", "--out=2"}, {{"out", "1"}, {"out", "2"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolCommandLine, NamesEachUsageErrorAsTyped)
{
    // Messages are compared whole. An unknown option is named without its value, so "--frob=3" is
    // reported as '--frob', and --help refuses a value although OPTIONS does not list it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frob", "a"}, "unknown option '--frob'"},
        {{"--frob=3"}, "unknown option '--frob'"},
        {{"-x"}, "unknown option '-x'"},
        {{"a", "--out"}, "option '--out' needs a value"},
        {{"--json=1"}, "option '--json' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
    };
    for (const auto& [args, message] : cases) {
        ParsedArguments parsed;
        std::string error;
        EXPECT_FALSE(qv::cli::parse_arguments(args, OPTIONS, parsed, error)) << args[0];
        EXPECT_EQ(error, message) << args[0];
    }
}

TEST(ToolCommandLine, HelpAndVersionAreEveryToolsOwn)
{
    // The bool is true where help is expected and false where version is. In the last line the
    // unknown --frob after -V must not turn the result into an error.
    for (const auto& [args, help] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"a", "--help"}, true}, {{"-h"}, true}, {{"--version"}, false}, {{"-V", "--frob"}, false}}) {
        ParsedArguments parsed;
        std::string error;
        ASSERT_TRUE(qv::cli::parse_arguments(args, OPTIONS, parsed, error)) << error;
        EXPECT_EQ(parsed.help, help);
        EXPECT_EQ(parsed.version, !help);
    }
    // Searching backwards from position 0 can match just at the start, so this is a prefix test
    // that leaves the rest of the version free.
    EXPECT_EQ(qv::cli::version_line("qmd-tool").rfind("qmd-tool 1.", 0), 0u);
}

TEST(ReplayCommandLine, TakesEqualsFormsAndVersion)
{
    using namespace qv::replay;
    ReplayOptions o;
    std::string error;
    // The script comes before the options here, and the epoch is signed, so -3 must come through
    // as a number.
    ASSERT_EQ(parse_command_line({"s.qvs", "--frames=12", "--out=pics", "--epoch=-3"}, o, error), CommandLine::Run)
        << error;
    EXPECT_EQ(o.frames, 12u);
    EXPECT_EQ(o.out_dir, "pics");
    EXPECT_EQ(o.epoch_seconds, -3);
    EXPECT_EQ(o.script_path, "s.qvs");
    // The same options object and error string serve the remaining calls, so from here just the
    // result and the message are checked, not the fields.
    EXPECT_EQ(parse_command_line({"--version"}, o, error), CommandLine::Version);
    EXPECT_EQ(parse_command_line({"--fast", "s.qvs"}, o, error), CommandLine::Error);
    EXPECT_EQ(error, "unknown option '--fast'");
    EXPECT_EQ(parse_command_line({"--frames=x", "s.qvs"}, o, error), CommandLine::Error);
    // A bad value is quoted as typed, followed by the option it was meant for.
    EXPECT_EQ(error, "bad value \"x\" for --frames");
}

}  // namespace
