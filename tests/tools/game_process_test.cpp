// The game executable from the outside, where no display is needed: its command line, the files it names, and
// the exit status of a start without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "journal/journal_file.h"
#include "process_run.h"
#include "scratch_folder.h"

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
    // A journal that ends at once, to be played.
    const qv::test::ScratchFolder scratch("game-process");
    const std::string journal = scratch.file("run.qvj");
    {
        qv::platform::JournalWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(journal, qv::platform::JournalHeader{}, error)) << error;
        ASSERT_TRUE(writer.finish(error)) << error;
    }
    struct Case {
        std::string args;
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
        // The files a command line names are read and checked before any window, so without a display too.
        {"--record=", 2, "", "--record takes a file name"},
        {"--play /dev/zero", 1, "", "/dev/zero: journal header, line 1: not a Quorvane journal"},
        {"--play /", 1, "", "cannot open the journal /: is a folder, not a file"},
        {"--play /nonexistent.qvj", 1, "", "cannot open the journal /nonexistent.qvj: No such file or directory"},
        {"--play " + journal + " --record " + journal, 1, "", "names the journal being played"},
    };
    for (const Case& c : cases) {
        const GameRun r = run_game(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out_holds), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.err.find(c.err_holds), std::string::npos) << c.args << ": " << r.err;
    }
}

// With too few file descriptors left the display cannot be opened, and the message says so rather than
// leaving SDL's last, unrelated words (no display server is needed: the count is the cause either way).
TEST(GameProcess, DisplayFailureForWantOfDescriptorsSaysSo)
{
    const std::string game = std::string(QV_BINARY_DIR) + "/quorvane";
    if (!std::filesystem::exists(game)) GTEST_SKIP() << "no game executable";
    // The limit is set in a shell of its own (the outer one's redirections need descriptors too), with the
    // descriptors a test runner may pass down closed, so that the one left below the limit is free.
    const GameRun r = qv::test::run_process("sh -c 'exec 3>&-; ulimit -n 4 && exec env DISPLAY=:987 "
                                            "SDL_VIDEODRIVER=x11 " + game + " --no-settings --data=/' </dev/null");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot be opened (x11 not available: Too many open files)"), std::string::npos) << r.err;
}

}  // namespace
