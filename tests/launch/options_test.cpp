// The game's command line: a table of lines with the exit code and stream each one gives, and the usage text
// naming every option and the controls.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "launch/options.h"

namespace {

using qv::launch::LaunchAction;
using qv::launch::LaunchOptions;

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    int exit_code;                  // -1: the game runs
    const char* output_holds;       // in the text printed, when it exits
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class GameCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(GameCommandLine, RunsOrExitsWithItsCode)
{
    const CommandLineCase& c = GetParam();
    std::vector<std::string> args = {"quorvane"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    LaunchOptions options;
    const auto parse = qv::launch::parse_launch_options(args, options);
    if (c.exit_code < 0) {
        EXPECT_EQ(parse.action, LaunchAction::Run) << parse.output;
        return;
    }
    EXPECT_EQ(parse.action, LaunchAction::Exit);
    EXPECT_EQ(parse.exit_code, c.exit_code);
    EXPECT_NE(parse.output.find(c.output_holds), std::string::npos) << parse.output;
    if (c.exit_code == 2) {
        EXPECT_NE(parse.output.find("Usage: quorvane"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GameCommandLine,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, -1, ""},
        CommandLineCase{"DataSeparate", {"--data", "/tmp/x"}, -1, ""},
        CommandLineCase{"DataEquals", {"--data=/tmp/x"}, -1, ""},
        CommandLineCase{"DataPrefix", {"--dat", "/tmp/x"}, -1, ""},
        CommandLineCase{"DisplayOptions", {"--scale=2", "--fullscreen", "--render-scale", "auto"}, -1, ""},
        CommandLineCase{"Help", {"--help"}, 0, "Controls:"},
        CommandLineCase{"ShortHelp", {"-h"}, 0, "Usage: quorvane"},
        CommandLineCase{"HelpWinsOverLaterErrors", {"--help", "--bogus"}, 0, "Usage: quorvane"},
        CommandLineCase{"Version", {"--version"}, 0, "quorvane 1."},
        CommandLineCase{"ShortVersion", {"-V"}, 0, "quorvane 1."},
        CommandLineCase{"UnknownLong", {"--bogus"}, 2, "unknown option '--bogus'"},
        CommandLineCase{"UnknownShort", {"-x"}, 2, "unknown option '-x'"},
        CommandLineCase{"MissingValue", {"--data"}, 2, "option '--data' needs a value"},
        CommandLineCase{"EmptyData", {"--data="}, 2, "--data takes a folder"},
        CommandLineCase{"BadNumber", {"--scale", "two"}, 2, "--scale takes"},
        CommandLineCase{"StrayArgument", {"t.qmd"}, 2, "unexpected argument 't.qmd'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameCommandLine, DataFolderReachesTheOptions)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"quorvane", "--data", "my pack"}, {"quorvane", "--data=my pack"}}) {
        LaunchOptions options;
        ASSERT_EQ(qv::launch::parse_launch_options(args, options).action, LaunchAction::Run);
        EXPECT_EQ(options.data_dir, "my pack");
    }
}

TEST(GameCommandLine, UsageNamesEveryOptionAndControl)
{
    const std::string usage = qv::launch::launch_usage("quorvane");
    for (const char* word : {"--data", "--scale", "--fullscreen", "--integer-scaling", "--smooth-scaling",
                             "--render-scale", "--threads", "--record", "--play", "--trace", "--help", "--version",
                             "Enter", "arrow keys", "Shift", "left button", "numeric-pad 0", "F12", "gamepad"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
