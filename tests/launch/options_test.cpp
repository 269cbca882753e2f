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

// Feeds command lines to parse_launch_options and checks the action, exit code and text it
// returns, and the values left in LaunchOptions when the game is to run. The table rows go through
// one parameterised test, which puts the program name in front and chooses its checks by
// exit_code. The plain tests after the table look at the data folder, the record of which settings
// were given, and the usage text. Since the parser returns its verdict and text as values, a line
// that exits can be tested without ending the process.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;  // after the program name
    int exit_code;                  // -1: the game runs
    const char* output_holds;       // in the text printed, when it exits
};

// Shown by name in test lists, not as a dump of its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// The table's tests run under the suite name Lines/GameCommandLine, so the plain tests below can
// share the name without mixing two fixture classes in one suite.
class GameCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(GameCommandLine, RunsOrExitsWithItsCode)
{
    const CommandLineCase& c = GetParam();
    std::vector<std::string> args = {"quorvane"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    LaunchOptions options;
    const auto parse = qv::launch::parse_launch_options(args, options);
    // A line that runs the game has no text to check, so output_holds is left empty in those rows
    // and is not read.
    if (c.exit_code < 0) {
        EXPECT_EQ(parse.action, LaunchAction::Run) << parse.output;
        return;
    }
    EXPECT_EQ(parse.action, LaunchAction::Exit);
    EXPECT_EQ(parse.exit_code, c.exit_code);
    EXPECT_NE(parse.output.find(c.output_holds), std::string::npos) << parse.output;
    // Code 2 marks a faulty line. Help and version exit with 0 and are free of the two-line form.
    if (c.exit_code == 2) {
        // One line naming the fault and one saying where the help is, as git and coreutils do.
        EXPECT_EQ(parse.output.rfind("quorvane: ", 0), 0u) << parse.output;
        // Comparing everything after the first newline also proves that nothing follows the hint.
        // The assertion has to come before the substr: npos + 1 wraps to 0 and would compare the
        // whole text.
        const size_t first_end = parse.output.find('\n');
        ASSERT_NE(first_end, std::string::npos);
        EXPECT_EQ(parse.output.substr(first_end + 1), "Try 'quorvane --help' for more information.\n");
    }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// made of letters and digits. QV_SOURCE_DIR is joined to its neighbours as a string literal, and
// the folder and its README.md must exist when the tests run.
INSTANTIATE_TEST_SUITE_P(
    Lines, GameCommandLine,
    ::testing::Values(
        CommandLineCase{"Nothing", {}, -1, ""},
        CommandLineCase{"DataSeparate", {"--data", QV_SOURCE_DIR}, -1, ""},
        CommandLineCase{"DataEquals", {"--data=" QV_SOURCE_DIR}, -1, ""},
        CommandLineCase{"DataPrefix", {"--dat", QV_SOURCE_DIR}, -1, ""},
        CommandLineCase{"DataMissing", {"--data", QV_SOURCE_DIR "/no such folder"}, 2,
                        "--data " QV_SOURCE_DIR "/no such folder: No such file or directory"},
        CommandLineCase{"DataNotAFolder", {"--data", QV_SOURCE_DIR "/README.md"}, 2, "README.md: not a folder"},
        CommandLineCase{"DesktopOptions", {"--busy-wait", "--no-pause-on-focus-loss", "--no-settings"}, -1, ""},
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
    const std::string pack = std::string(QV_SOURCE_DIR) + "/tests/data";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"quorvane", "--data", pack}, {"quorvane", "--data=" + pack}}) {
        // Fresh options for each spelling, so the second cannot pass on the value left by the
        // first. The folder has to exist, as the parser refuses a missing one.
        LaunchOptions options;
        ASSERT_EQ(qv::launch::parse_launch_options(args, options).action, LaunchAction::Run);
        EXPECT_EQ(options.data_dir, pack);
    }
}

TEST(GameCommandLine, RecordsWhichSettingsItGave)
{
    LaunchOptions options;
    ASSERT_EQ(qv::launch::parse_launch_options({"quorvane", "--scale", "1", "--integer-scaling", "--busy-wait"}, options)
                  .action,
              LaunchAction::Run);
    // The given flags tell a value typed on the line from a default that happens to be equal;
    // settings from the file may fill in only what was not given.
    EXPECT_TRUE(options.given.scale);
    EXPECT_TRUE(options.given.scaling);
    EXPECT_FALSE(options.given.fullscreen);
    EXPECT_FALSE(options.given.render_scale);
    EXPECT_FALSE(options.given.threads);
    EXPECT_TRUE(options.busy_wait);
    // These two are on unless a --no- option turns them off.
    EXPECT_TRUE(options.pause_on_focus_loss);
    EXPECT_TRUE(options.use_settings);
}

TEST(GameCommandLine, UsageNamesEveryOptionAndControl)
{
    const std::string usage = qv::launch::launch_usage("quorvane");
    // Plain, case-sensitive substring search. The list is written by hand, so a new option is
    // checked only once its word is added here.
    for (const char* word : {"--data", "--scale", "--fullscreen", "--integer-scaling", "--smooth-scaling",
                             "--render-scale", "--threads", "--record", "--play", "--trace", "--help", "--version",
                             "--busy-wait", "--no-pause-on-focus-loss", "--no-settings", "Enter", "arrow keys",
                             "Shift", "left button", "numeric-pad 0", "F11", "Alt+Enter", "F12", "P or Pause",
                             "Ctrl+Q", "W A S D", "Space", "gamepad", "quorvane.conf"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

}  // namespace
