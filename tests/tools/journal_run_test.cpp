// A recorded run replays to the bit: the real game runs on the headless backend with the recorder and the live
// trace around it, then quorvane-replay's run plays the journal on a headless backend whose own clock and
// calendar differ; the two traces must be byte-identical. A journal cut short replays its whole frames, a
// journal of another run leaves the game cleanly, and the real SDL backend is recorded under Xvfb.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "journal/journal_file.h"
#include "journal/recorder.h"
#include "d3d8/software_device.h"
#include "game/game_context.h"
#include "backends/headless/headless_backend.h"
#include "replay/game_probe.h"
#include "replay/live_trace.h"
#include "replay/replay_run.h"
#include "json_fields.h"
#include "scratch_folder.h"
#include "win32/types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qv;
using qv::test::count_json_lines;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A played run: start, walk and turn, jump, look around with the mouse, the information box, then standing
// still until the creatures end the run, the game-over box, a second run, and the window closed.
void queue_play(platform::HeadlessBackend& h)
{
    using platform::Event;
    using platform::EventKind;
    auto key = [&h](uint64_t frame, int vk, bool down) {
        h.queue_event(frame, Event{down ? EventKind::KeyDown : EventKind::KeyUp, vk, 0, 0});
    };
    key(3, VK_RETURN, true);
    key(5, VK_RETURN, false);
    key(10, VK_UP, true);
    key(60, VK_LEFT, true);
    key(80, VK_LEFT, false);
    key(90, VK_SHIFT, true);
    key(92, VK_SHIFT, false);
    key(120, VK_UP, false);
    h.queue_event(130, Event{EventKind::MouseMove, 0, 320, 240});
    h.queue_event(131, Event{EventKind::ButtonDown, VK_LBUTTON, 320, 240});
    for (int i = 0; i < 20; ++i) {
        h.queue_event(132 + i, Event{EventKind::MouseMove, 0, 320 + 7 * i, 240 - 3 * i});
    }
    h.queue_event(152, Event{EventKind::ButtonUp, VK_LBUTTON, 460, 180});
    key(160, VK_NUMPAD0, true);
    key(162, VK_NUMPAD0, false);
    key(170, VK_RIGHT, true);
    key(2400, VK_RIGHT, false);
    // Enter again and again: once the first run is over one of these starts the second.
    for (uint64_t f = 2500; f < 6000; f += 500) {
        key(f, VK_RETURN, true);
        key(f + 3, VK_RETURN, false);
    }
    h.queue_event(6200, Event{EventKind::Close, 0, 0, 0});
}

class JournalRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing is looked at: the pictures need not be drawn, and the game cannot tell.
        d3d8::set_draw_rasterization(false);
    }
    void TearDown() override
    {
        d3d8::set_draw_rasterization(true);
    }

    // The live run: headless backend <- recorder <- trace <- game.
    void record(const fs::path& journal, const fs::path& trace)
    {
        platform::HeadlessBackend::Options o;
        o.epoch_seconds = 1700000000;
        o.work_ms = 7;
        platform::HeadlessBackend headless(o);
        queue_play(headless);
        platform::JournalRecorder recorder(headless);
        platform::JournalHeader header;
        header.game_version = "1.4";
        std::string error;
        ASSERT_TRUE(recorder.open(journal.string(), header, error)) << error;
        auto tracer = replay::make_live_trace(recorder, trace.string(), replay::snapshot_game, error);
        ASSERT_TRUE(tracer) << error;
        game = GameContext{};
        platform::set_backend(tracer.get());
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        platform::set_backend(nullptr);
        EXPECT_TRUE(tracer->finish(error)) << error;
        EXPECT_TRUE(recorder.finish(error)) << error;
    }

    // The replay as quorvane-replay --journal runs it, with a virtual clock that would give other readings.
    int replay(const fs::path& journal, const fs::path& trace)
    {
        replay::ReplayOptions options;
        options.journal_path = journal.string();
        options.trace_path = trace.string();
        options.out_dir = (dir_ / "out").string();
        options.epoch_seconds = 5;
        options.work_ms = 31;
        replay::GameHooks hooks;
        hooks.entry = [] { return WinMain(nullptr, nullptr, nullptr, 0); };
        hooks.snapshot = replay::snapshot_game;
        game = GameContext{};
        return replay::run_replay(options, {}, hooks);
    }

    qv::test::ScratchFolder scratch_{"journal-run"};
    const fs::path dir_ = scratch_.path();
};

TEST_F(JournalRun, ReplayOfAHeadlessRecordingGivesTheLiveTrace)
{
    record(dir_ / "run.qvj", dir_ / "live.jsonl");
    ASSERT_EQ(replay(dir_ / "run.qvj", dir_ / "replay.jsonl"), 0);
    const std::string live = read_file(dir_ / "live.jsonl");
    const std::string replayed = read_file(dir_ / "replay.jsonl");
    // The run really went through what it claims: two runs, both boxes, the whole script.
    EXPECT_GE(count_json_lines(live, "srand"), 2u);
    EXPECT_EQ(count_json_lines(live, "caption", "\"NFO\""), 1u);
    EXPECT_GE(count_of(live, "GaME oVEr"), 1u);
    EXPECT_EQ(count_json_lines(live, "state"), 6200u);
    EXPECT_TRUE(live == replayed) << "live and replayed traces differ";
}

TEST_F(JournalRun, AJournalCutShortReplaysItsWholeFrames)
{
    record(dir_ / "run.qvj", dir_ / "live.jsonl");
    const std::string bytes = read_file(dir_ / "run.qvj");
    std::ofstream(dir_ / "cut.qvj", std::ios::binary).write(bytes.data(), (std::streamsize)(bytes.size() * 2 / 3));
    platform::Journal journal;
    std::string error;
    ASSERT_TRUE(platform::load_journal((dir_ / "cut.qvj").string(), journal, error)) << error;
    ASSERT_GT(journal.frames, 100u);
    ASSERT_LT(journal.frames, 6200u);

    ASSERT_EQ(replay(dir_ / "cut.qvj", dir_ / "replay.jsonl"), 0);
    const std::string live = read_file(dir_ / "live.jsonl");
    const std::string replayed = read_file(dir_ / "replay.jsonl");
    EXPECT_EQ(count_json_lines(replayed, "state"), journal.frames);
    EXPECT_TRUE(live.compare(0, replayed.size(), replayed) == 0) << "the replayed trace is no prefix of the live one";
}

TEST_F(JournalRun, AJournalOfAnotherRunLeavesTheGameCleanly)
{
    // A journal whose second call is not what this game asks for: the replay says where and ends the run.
    platform::JournalWriter writer;
    platform::JournalHeader header;
    std::string error;
    ASSERT_TRUE(writer.open((dir_ / "other.qvj").string(), header, error)) << error;
    platform::JournalRecord r;
    r.op = platform::JournalOp::OpenWindow;
    r.result = true;
    writer.write(r);
    r.op = platform::JournalOp::Present;
    writer.write(r);
    ASSERT_TRUE(writer.finish(error)) << error;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(replay(dir_ / "other.qvj", dir_ / "replay.jsonl"), replay::EXIT_RUN_FAILED);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the run left the journal at frame 0: the game asked for a window check where the journal "
                        "holds a presented frame"),
              std::string::npos)
        << said;
}

// ---- The real window backend under Xvfb -------------------------------------------------------------

bool on_path(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The given variables replace the inherited ones of the same name.
    std::vector<std::string> env_strings(env.begin(), env.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited = *e;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env) {
            replaced = replaced || mine.compare(0, name.size(), name) == 0;
        }
        if (!replaced) env_strings.push_back(inherited);
    }
    std::vector<char*> envp;
    for (const std::string& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

int wait_exit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JournalSdl, RecordedWindowRunReplaysToTheLiveTrace)
{
    const fs::path game_exe = fs::path(QV_BINARY_DIR) / "quorvane";
    const fs::path replay_exe = fs::path(QV_BINARY_DIR) / "quorvane-replay";
    if (!fs::exists(game_exe) || !fs::exists(replay_exe)) {
        GTEST_SKIP() << "the game or quorvane-replay is not built";
    }
    if (!on_path("Xvfb")) {
        GTEST_SKIP() << "no Xvfb on this machine: the window backend cannot be recorded here";
    }
    const qv::test::ScratchFolder scratch("journal-sdl");
    const fs::path& dir = scratch.path();
    // Xvfb picks a free display itself and writes its number into the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    close(fds[1]);
    char number[32] = {};
    const ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (xvfb < 0 || got <= 0) {
        if (xvfb > 0) kill(xvfb, SIGTERM), wait_exit(xvfb);
        GTEST_SKIP() << "Xvfb did not start";
    }
    const std::string display = "DISPLAY=:" + std::string(number, strcspn(number, "\n"));

    const std::string journal = (dir / "run.qvj").string();
    const std::string live = (dir / "live.jsonl").string();
    const std::string replayed = (dir / "replay.jsonl").string();
    const fs::path start_dir = fs::current_path();
    fs::current_path(dir);
    // SDL's X11 and D-Bus libraries keep a few blocks past exit, which a sanitized build would call leaks of the
    // game; the journal code itself is checked for leaks in the headless tests above.
    // The settings file it writes at close goes into the test's folder, not the person's own.
    const pid_t game_pid = spawn({game_exe.string(), "--record", journal, "--trace", live},
                                 {display, "ASAN_OPTIONS=detect_leaks=0", "XDG_CONFIG_HOME=" + dir.string()});
    ASSERT_GT(game_pid, 0);
    // Input through the X server where xdotool is there to give it; the run is a run either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    bool focused = false;
    if (on_path("xdotool")) {
        // Without a window manager nothing gives the new window the keyboard: xdotool does.
        const pid_t focus = spawn({"xdotool", "search", "--name", "^Quorvane", "windowfocus"}, {display});
        focused = wait_exit(focus) == 0;
        for (const char* k : {"Return", "Up", "Left", "shift"}) {
            const pid_t down = spawn({"xdotool", "keydown", k}, {display});
            wait_exit(down);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const pid_t up = spawn({"xdotool", "keyup", k}, {display});
            wait_exit(up);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // SDL turns SIGTERM into a quit event, which the game takes as its window being closed.
    kill(game_pid, SIGTERM);
    EXPECT_EQ(wait_exit(game_pid), 0);
    kill(xvfb, SIGTERM);
    wait_exit(xvfb);

    platform::Journal parsed;
    std::string error;
    ASSERT_TRUE(platform::load_journal(journal, parsed, error)) << error;
    EXPECT_TRUE(parsed.complete);
    EXPECT_GT(parsed.frames, 10u);
    const pid_t rp = spawn({replay_exe.string(), "--journal", journal, "--trace", replayed});
    EXPECT_EQ(wait_exit(rp), 0);
    const std::string a = read_file(live);
    const std::string b = read_file(replayed);
    EXPECT_FALSE(a.empty());
    if (focused) {
        EXPECT_GE(count_json_lines(a, "srand"), 1u) << "Enter reached the window, so a run started";
    }
    EXPECT_TRUE(a == b) << "live and replayed traces of the window run differ";
    fs::current_path(start_dir);
}

}  // namespace
