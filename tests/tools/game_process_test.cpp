// The game executable from the outside, where no display is needed: its command line and the exit status of a
// start without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process_run.h"

namespace {

using GameRun = qv::test::ProcessRun;

// Runs the game with no display of any kind in its environment. SDL is held to its X11 driver, so that a
// machine with a free console cannot start the game full-screen there and keep the test waiting.
GameRun run_game(const std::string& arguments)
{
    const std::string game = std::string(QV_BINARY_DIR) + "/quorvane";
    return qv::test::run_process("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " + game + " " + arguments +
                                 " </dev/null");
}

TEST(GameProcess, ExitStatusOfEachKindOfCommandLine)
{
    if (!std::filesystem::exists(std::string(QV_BINARY_DIR) + "/quorvane")) GTEST_SKIP() << "no game executable";
    struct Case {
        const char* args;
        int status;
        const char* out_holds;
        const char* err_holds;
    };
    const Case cases[] = {
        {"--help", 0, "Controls:", ""},
        {"--version", 0, "quorvane 1.", ""},
        {"--bogus", 2, "", "unknown option '--bogus'"},
        {"--data", 2, "", "needs a value"},
        {"--data=/nonexistent", 2, "", "--data /nonexistent: No such file or directory\nTry 'quorvane --help'"},
        // The game's own box goes to standard error; the English line follows it, and the status is 1.
        {"--data=/", 1, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"", 1, "", "'make demo'"},
    };
    for (const Case& c : cases) {
        const GameRun r = run_game(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out_holds), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.err.find(c.err_holds), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace
