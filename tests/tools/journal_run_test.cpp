// A recorded run replays to the bit: the real game runs on the headless backend with the recorder and the live
// trace around it, then quorvane-replay's run plays the journal on a headless backend whose own clock and
// calendar differ; the two traces must be byte-identical. A journal cut short replays its whole frames, a
// journal of another run leaves the game cleanly, and the real SDL backend is recorded under Xvfb, with a
// signal arriving while a box is open.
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
#include <utility>
#include <vector>

#include "journal/journal_file.h"
#include "journal/recorder.h"
#include "d3d8/software_device.h"
#include "game/game_context.h"
#include "backends/headless/headless_backend.h"
#include "replay/game_probe.h"
#include "replay/live_trace.h"
#include "replay/replay_run.h"
#include "journal_session.h"
#include "json_fields.h"
#include "scratch_folder.h"
#include "win32/types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qv;
using qv::test::count_json_lines;
using qv::test::read_file;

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
        platform::JournalHeader header;
        header.game_version = "1.4";
        qv::test::record_live_run(headless, header, journal, trace);
    }

    // The replay as quorvane-replay --journal runs it, with a virtual clock that would give other readings.
    int replay(const fs::path& journal, const fs::path& trace)
    {
        replay::ReplayOptions options;
        options.out_dir = (dir_ / "out").string();
        options.epoch_seconds = 5;
        options.work_ms = 31;
        return qv::test::replay_journal(options, journal, trace);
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

// The working folder of a test, entered for its length and left however it ends.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder()
    {
        std::error_code ignored;
        fs::current_path(before_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path before_;
};

// Runs an X client to its end, for at most a bounded time (xdotool --sync waits for ever for a window that never
// comes); its exit status, or -1.
int run_bounded(const std::vector<std::string>& args, const std::string& display)
{
    std::vector<std::string> bounded = {"timeout", "30"};
    bounded.insert(bounded.end(), args.begin(), args.end());
    return wait_exit(spawn(bounded, {display}));
}

// The exit status of `pid` if it ends within `limit` (-1 if not normally); if it does not, it is killed and the
// result is -2.
int wait_exit_within(pid_t pid, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until `path` holds `what`, looking every few milliseconds, for at most `limit`.
bool wait_for_text(const fs::path& path, const std::string& what, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (read_file(path).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The kinds and keys of a journal's records, in order.
std::vector<std::pair<platform::JournalOp, int>> records_of(const platform::Journal& journal)
{
    std::vector<std::pair<platform::JournalOp, int>> out;
    platform::JournalCursor cursor(journal.body);
    platform::JournalRecord r;
    while (cursor.next(r)) out.push_back({r.op, r.virtual_key});
    return out;
}

bool holds(const std::vector<std::pair<platform::JournalOp, int>>& records, platform::JournalOp op, int key = 0)
{
    for (const auto& [kind, vk] : records) {
        if (kind == op && (key == 0 || vk == key)) return true;
    }
    return false;
}

// The real window under Xvfb: a run is started with Enter, the information box is opened, and SIGTERM comes
// while the box is open. The box closes, the game ends as on a close request with status 0, its journal is
// complete and holds what was done, and it replays to the live trace. Every wait is for an event (the window,
// the focus, the box, a line of the trace), never for a fixed time.
TEST(JournalSdl, RecordedWindowRunWithASignalInABoxReplaysToTheLiveTrace)
{
    const fs::path game_exe = fs::path(QV_BINARY_DIR) / "quorvane";
    const fs::path replay_exe = fs::path(QV_BINARY_DIR) / "quorvane-replay";
    if (!fs::exists(game_exe) || !fs::exists(replay_exe)) {
        GTEST_SKIP() << "the game or quorvane-replay is not built";
    }
    if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("timeout")) {
        GTEST_SKIP() << "no Xvfb or xdotool on this machine: the window backend cannot be driven here";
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
    struct XServer {
        pid_t pid;
        ~XServer() { kill(pid, SIGTERM), wait_exit(pid); }
    } server{xvfb};

    const std::string journal = (dir / "run.qvj").string();
    const std::string live = (dir / "live.jsonl").string();
    const std::string replayed = (dir / "replay.jsonl").string();
    const WorkingFolder here(dir);
    // SDL's X11 and D-Bus libraries keep a few blocks past exit, which a sanitized build would call leaks of the
    // game; the journal code itself is checked for leaks in the headless tests above.
    // The settings file it writes at close goes into the test's folder, not the person's own.
    const pid_t game_pid = spawn({game_exe.string(), "--record", journal, "--trace", live},
                                 {display, "ASAN_OPTIONS=detect_leaks=0", "XDG_CONFIG_HOME=" + dir.string()});
    ASSERT_GT(game_pid, 0);
    // Without a window manager nothing gives the new window the keyboard: xdotool does, once the window is there.
    ASSERT_EQ(run_bounded({"xdotool", "search", "--sync", "--name", "^Quorvane", "windowfocus", "--sync"}, display), 0);
    // Enter is held until the trace shows the run under way (flushed about once a second), then let go.
    ASSERT_EQ(run_bounded({"xdotool", "keydown", "Return"}, display), 0);
    EXPECT_TRUE(wait_for_text(live, "\"state\":2", std::chrono::seconds(30))) << "the run never started";
    ASSERT_EQ(run_bounded({"xdotool", "keyup", "Return", "keydown", "Up", "keyup", "Up"}, display), 0);
    // Numeric-pad 0 opens the information box, which is a window of its own, named by its caption.
    ASSERT_EQ(run_bounded({"xdotool", "keydown", "KP_Insert"}, display), 0);
    EXPECT_EQ(run_bounded({"xdotool", "search", "--sync", "--name", "^NFO$"}, display), 0) << "the box never opened";
    // SIGTERM while the box is open: the box closes and the game ends as on a close request.
    kill(game_pid, SIGTERM);
    ASSERT_EQ(wait_exit_within(game_pid, std::chrono::seconds(30)), 0) << "-2: the game was still running";

    platform::Journal parsed;
    std::string error;
    ASSERT_TRUE(platform::load_journal(journal, parsed, error)) << error;
    EXPECT_TRUE(parsed.complete);
    const auto records = records_of(parsed);
    EXPECT_TRUE(holds(records, platform::JournalOp::KeyDown, VK_RETURN));
    EXPECT_TRUE(holds(records, platform::JournalOp::KeyUp, VK_RETURN));
    EXPECT_TRUE(holds(records, platform::JournalOp::KeyDown, VK_NUMPAD0));
    EXPECT_TRUE(holds(records, platform::JournalOp::MessageBox));
    EXPECT_TRUE(holds(records, platform::JournalOp::Close));
    EXPECT_TRUE(platform::unfinished_journals(journal).empty()) << "the recording kept its temporary name";
    const pid_t rp = spawn({replay_exe.string(), "--journal", journal, "--trace", replayed});
    EXPECT_EQ(wait_exit(rp), 0);
    const std::string a = read_file(live);
    EXPECT_EQ(count_json_lines(a, "caption", "\"NFO\""), 1u);
    EXPECT_TRUE(a == read_file(replayed)) << "live and replayed traces of the window run differ";
}

}  // namespace
