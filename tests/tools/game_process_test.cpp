// The game executable from the outside, where no display is needed: its command line and the exit status of a
// start without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct GameRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the game with no display of any kind in its environment. SDL is held to its X11 driver, so that a
// machine with a free console cannot start the game full-screen there and keep the test waiting.
GameRun run_game(const std::string& arguments)
{
    const std::string game = std::string(QV_BINARY_DIR) + "/quorvane";
    const std::string err_path = std::filesystem::temp_directory_path() / ("qv-game-err-" + std::to_string(getpid()));
    GameRun result;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " + game + " " + arguments +
                                " 2>" + err_path + " </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(err_path);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::filesystem::remove(err_path);
    return result;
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
        // The game's own box goes to standard error; the English line follows it, and the status is 1.
        {"--data=/nonexistent", 1, "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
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
