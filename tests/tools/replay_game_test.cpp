// quorvane-replay over the real game, run as a separate process as a person runs it: the same script gives the
// same trace, Enter held at the start does not start a run, a close event ends the run with exit code 0, and a
// malformed script runs nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "json_fields.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using qv::test::has_json_field;
using qv::test::json_field;

const fs::path REPLAY = fs::path(QV_BINARY_DIR) / "quorvane-replay";

class ReplayGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(REPLAY)) {
            GTEST_SKIP() << REPLAY << " is not built";
        }
        // The folder starts empty, so unless a test fills it or names another one, the game is
        // pointed at a folder without texture files.
        fs::create_directories(dir_ / "assets");
    }

    // Runs the tool on `script` with extra arguments; returns its exit code. Its error output goes to stderr_.
    int replay(const std::string& script, const std::string& arguments)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(dir_ / "script.qvs") << script;
        // `arguments` is pasted in unquoted so that it can carry several options; callers quote
        // the paths inside it themselves. It comes after the fixture's own --assets, and the
        // script path comes last.
        std::string command = "'" + REPLAY.string() + "' --assets '" + (dir_ / "assets").string() + "' " +
                              arguments + " '" + (dir_ / "script.qvs").string() + "' 2> '" +
                              (dir_ / "stderr.txt").string() + "'";
        int status = std::system(command.c_str());
        std::ifstream err(dir_ / "stderr.txt");
        std::stringstream text;
        text << err.rdbuf();
        stderr_ = text.str();
        // std::system returns a wait status, not an exit code. -1 lies outside the 0 to 255 range
        // of exit codes, so a shell ended by a signal can't pass for a normal result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string trace_arg(const std::string& name) const { return "--trace '" + (dir_ / name).string() + "'"; }

    // A file that can't be opened gives an empty vector rather than an error, so tests that index
    // the result check its size first.
    std::vector<std::string> lines(const std::string& name) const
    {
        std::ifstream in(dir_ / name);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) {
            result.push_back(line);
        }
        return result;
    }

    // Must be declared before dir_, which is initialised from it: members are constructed in
    // declaration order.
    qv::test::ScratchFolder scratch_{"replay-game"};
    const fs::path dir_ = scratch_.path();
    std::string stderr_;
};

TEST_F(ReplayGame, SameScriptGivesTheSameTrace)
{
    const std::string script =
        "1 down RETURN\n3 up RETURN\n5 down UP\n40 down LEFT\n60 up LEFT\n70 down SHIFT\n90 up SHIFT\n"
        "100 mouse 200 300\n101 down LBUTTON\n120 up LBUTTON\n";
    ASSERT_EQ(replay(script, "--frames 140 " + trace_arg("a.jsonl")), 0) << stderr_;
    ASSERT_EQ(replay(script, "--frames 140 " + trace_arg("b.jsonl")), 0) << stderr_;
    auto a = lines("a.jsonl");
    auto b = lines("b.jsonl");
    ASSERT_EQ(a.size(), 141u) << "140 frames and one seed";
    EXPECT_EQ(a, b);
    // The run really moved: the player walked and the creatures were placed.
    EXPECT_NE(json_field(a.back(), "player"), json_field(a[3], "player"));
    EXPECT_EQ(json_field(a.back(), "state"), "2");
}

TEST_F(ReplayGame, EnterHeldAtTheStartWaitsForAFreshPress)
{
    ASSERT_EQ(replay("0 down RETURN\n40 up RETURN\n50 down RETURN\n", "--frames 60 " + trace_arg("t.jsonl")), 0)
        << stderr_;
    auto all = lines("t.jsonl");
    std::vector<std::string> frames;
    std::vector<std::string> seeds;
    // Seed lines are split off so that frames[f] is the line of frame f; left in, the seed line
    // would shift the later indices by one.
    for (const auto& line : all) {
        (has_json_field(line, "srand") ? seeds : frames).push_back(line);
    }
    ASSERT_EQ(frames.size(), 60u);
    for (int f = 0; f < 60; ++f) {
        // Title wait while Enter is held and in the frame it is seen released; armed once it is seen idle;
        // the run starts with the fresh press of frame 50.
        const char* state = f <= 40 ? "0" : f < 50 ? "1" : "2";
        // Expected key value: 1 in the frame of the press, 3 while it is held on (1 to 39), 2 in
        // the frame of the release (40), 0 while idle. From frame 50 it is expected to stay at 1,
        // although the script still holds the key down.
        const char* enter = f == 0 ? "1" : f < 40 ? "3" : f == 40 ? "2" : f < 50 ? "0" : "1";
        EXPECT_EQ(json_field(frames[f], "state"), state) << "frame " << f;
        std::string keys = json_field(frames[f], "keys");
        // Enter is the last entry of the array text. Cutting after the last comma leaves the
        // closing bracket on, so a held key gives "3]", which is why "]" is added to the expected
        // digit.
        EXPECT_EQ(keys.substr(keys.rfind(',') + 1), std::string(enter) + "]") << "frame " << f;
    }
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_EQ(json_field(seeds[0], "frame"), "50");
}

TEST_F(ReplayGame, CloseEventEndsTheRunWithExitCodeZero)
{
    ASSERT_EQ(replay("1 down RETURN\n25 close\n30 up RETURN\n", trace_arg("t.jsonl")), 0) << stderr_;
    auto all = lines("t.jsonl");
    ASSERT_FALSE(all.empty());
    // The frame in which the close arrives is not traced: closing in frame 25 makes 24 the last
    // line.
    EXPECT_EQ(json_field(all.back(), "frame"), "24");
    // rfind with position 0 tests for a prefix. An array of arrays that opens with "[[" is not
    // empty, so the last frame still lists creatures.
    EXPECT_EQ(json_field(all.back(), "creatures").rfind("[[", 0), 0u);
}

TEST_F(ReplayGame, CapturesAreWrittenForTheListedFrames)
{
    ASSERT_EQ(replay("", "--frames 4 --capture 1,3 --out '" + (dir_ / "out").string() + "'"), 0) << stderr_;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-000000.png"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "frame-000001.png"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-000002.png"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "frame-000003.png"));
}

// Frames that are not captured are not drawn; a captured frame must not depend on that.
TEST_F(ReplayGame, CapturedPictureDoesNotDependOnTheFramesCapturedBefore)
{
    const std::string script = "1 down RETURN\n3 up RETURN\n5 down UP\n20 down LEFT\n";
    ASSERT_EQ(replay(script, "--frames 31 --capture 30 --out '" + (dir_ / "one").string() + "'"), 0) << stderr_;
    ASSERT_EQ(replay(script, "--frames 31 --capture 0-30 --out '" + (dir_ / "all").string() + "'"), 0) << stderr_;
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string one = bytes(dir_ / "one" / "frame-000030.png");
    // Without this check two missing pictures would both read as empty strings, compare equal and
    // pass.
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, bytes(dir_ / "all" / "frame-000030.png"));
}

// The game's own frames, title and playing, with its textures: the same bytes whatever the device's threads.
TEST_F(ReplayGame, CapturedFramesAreTheSameAtEveryThreadCount)
{
    const fs::path art = fs::path(QV_BINARY_DIR) / "game";
    if (!fs::exists(art / "t.qmd")) {
        GTEST_SKIP() << "the game's texture files are not built in " << art;
    }
    const std::string script = "1 down RETURN\n3 up RETURN\n5 down UP\n20 down LEFT\n40 up LEFT\n";
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // This list must match the --capture list in the command below, since the file names are built
    // from it.
    const int frames[] = {0, 2, 25, 50, 70};
    std::vector<std::string> reference;
    // One thread has to come first: that pass fills `reference`, and the later passes index into
    // it with the same i.
    for (const int threads : {1, 2, 8, 16}) {
        const fs::path out = dir_ / ("threads-" + std::to_string(threads));
        // replay() has already put an --assets with the empty folder on the command line, so this
        // option is the second one given.
        ASSERT_EQ(replay(script, "--assets '" + art.string() + "' --frames 71 --capture 0,2,25,50,70 --threads " +
                                     std::to_string(threads) + " --out '" + out.string() + "'"),
                  0)
            << stderr_;
        for (size_t i = 0; i < std::size(frames); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", frames[i]);
            const std::string picture = bytes(out / name);
            ASSERT_FALSE(picture.empty()) << out / name;
            if (threads == 1) {
                reference.push_back(picture);
            } else {
                EXPECT_EQ(picture, reference[i]) << name << " with " << threads << " threads";
            }
        }
    }
}

// The draw log of a captured frame agrees with the trace, and every texture it binds is on disk.
TEST_F(ReplayGame, DrawLogCoversTheCapturedFrameAndItsTextures)
{
    const fs::path game_files = fs::path(QV_BINARY_DIR) / "game";
    if (!fs::exists(game_files / "00.qmd")) {
        GTEST_SKIP() << "the game's texture files are not built";
    }
    for (const auto& entry : fs::directory_iterator(game_files)) {
        fs::copy(entry.path(), dir_ / "assets" / entry.path().filename());
    }
    const fs::path out = dir_ / "out";
    ASSERT_EQ(replay("1 down RETURN\n3 up RETURN\n5 down UP\n",
                     "--frames 12 --capture 10 --out '" + out.string() + "' --draw-log '" + (out / "draw.jsonl").string() +
                         "' " + trace_arg("t.jsonl")),
              0)
        << stderr_;
    std::string trace_draws;
    for (const auto& line : lines("t.jsonl")) {
        // The field "state" marks the frame lines; other kinds of line, such as the seed's, carry
        // a frame number too.
        if (json_field(line, "frame") == "10" && has_json_field(line, "state")) {
            trace_draws = json_field(line, "draws");
        }
    }
    std::ifstream in(out / "draw.jsonl");
    int draws = 0, presents = 0, described = 0;
    std::set<std::string> bound;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(json_field(line, "frame"), "10") << line.substr(0, 80);
        // json_field returns the raw JSON text, so a string value keeps its quotes. Each
        // comparison adds 1 or 0 to its count.
        draws += json_field(line, "method") == "\"DrawPrimitiveUP\"";
        presents += json_field(line, "method") == "\"Present\"";
        // "texture" is an object in the line that describes a texture and a number or null in a
        // SetTexture line; the opening brace tells them apart.
        if (json_field(line, "texture").rfind("{", 0) == 0) {
            ++described;
            const std::string id = json_field(json_field(line, "texture"), "id");
            EXPECT_TRUE(fs::exists(out / ("texture-" + id + "-level-0.png"))) << id;
            EXPECT_TRUE(bound.insert(id).second) << "texture " << id << " described twice";
        }
    }
    EXPECT_EQ(std::to_string(draws), trace_draws);
    EXPECT_EQ(presents, 1);
    // A playing frame binds the terrain (slot 1), the sky (slot 2) and one of the player's walk images (3 to 5).
    EXPECT_GE(described, 3);
    EXPECT_TRUE(bound.count("1") && bound.count("2"));
    EXPECT_TRUE(bound.count("3") || bound.count("4") || bound.count("5"));
}

TEST_F(ReplayGame, MalformedScriptRunsNothing)
{
    int code = replay("1 down RETURN\n\n3 jump\n4 close\n", trace_arg("t.jsonl"));
    EXPECT_NE(code, 0);
    EXPECT_NE(stderr_.find("script.qvs:3:"), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(dir_ / "t.jsonl")) << "nothing runs, so no trace is started";
}

// Every failure of the tool is a message and exit status 1; none aborts: a folder given as the script, events
// out of frame order, and captures under an address-space limit too tight for a picture's copy.
TEST_F(ReplayGame, ToolFailuresAreMessagesWithStatusOne)
{
    const std::string err = "2> '" + (dir_ / "stderr.txt").string() + "'";
    // The command is wrapped in double quotes for the inner sh, so it may use single quotes but no
    // double quotes, and a `$` would be expanded. The stderr redirection added at the end applies
    // to the last command of a list, here the tool after `ulimit`.
    auto run_command = [&](const std::string& command) {
        const int status = std::system(("sh -c \"" + command + " " + err + "\"").c_str());
        std::ifstream in(dir_ / "stderr.txt");
        std::stringstream text;
        text << in.rdbuf();
        stderr_ = text.str();
        // A shell reports a child killed by signal n as 128 + n; the same mapping is used here
        // when the signal ends the shell itself. SIGABRT, 6, gives 134 both ways.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    EXPECT_EQ(run_command("'" + REPLAY.string() + "' '" + (dir_ / "assets").string() + "'"), 1);
    EXPECT_NE(stderr_.find("is a folder, not a file"), std::string::npos) << stderr_;

    EXPECT_EQ(replay("0 down RETURN\n10 down UP\n7 up UP\n", ""), 1);
    EXPECT_NE(stderr_.find("script.qvs:3: error: frame 7 comes after frame 10"), std::string::npos) << stderr_;

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here leaves";
#else
    std::ofstream(dir_ / "script.qvs") << "5 down RETURN\n8 up RETURN\n30 close\n";
    // ulimit -v counts in KB. Whether a run fits under a given limit is left open, so success and
    // a reported failure both pass; an abort would show as 134 and fail.
    for (const int kilobytes : {12000, 14000, 16000}) {
        const int code = run_command("ulimit -v " + std::to_string(kilobytes) + "; '" + REPLAY.string() +
                                     "' --out '" + (dir_ / "out").string() + "' --capture 1-20 '" +
                                     (dir_ / "script.qvs").string() + "' >/dev/null");
        EXPECT_TRUE(code == 0 || code == 1) << kilobytes << " KB: status " << code << "\n" << stderr_;
        if (code == 1) {
            EXPECT_EQ(stderr_.rfind("quorvane-replay: ", 0), 0u) << stderr_;
        }
    }
#endif
}

// make demo tells a story that needs a contact: the bundled script must still lead to one.
TEST_F(ReplayGame, DemoScriptEndsInContactAndTheTitle)
{
    const fs::path demo = fs::path(QV_SOURCE_DIR) / "tools" / "replay" / "demo.qvs";
    std::ifstream in(demo);
    std::stringstream script;
    script << in.rdbuf();
    ASSERT_EQ(replay(script.str(), trace_arg("t.jsonl")), 0) << stderr_;
    auto all = lines("t.jsonl");
    int box_frame = -1;
    std::vector<std::string> states;
    for (const auto& line : all) {
        if (has_json_field(line, "box") && box_frame < 0) {
            box_frame = std::stoi(json_field(line, "frame"));
            EXPECT_NE(line.find("GaME oVEr"), std::string::npos) << line;
        }
        if (has_json_field(line, "state")) {
            states.push_back(json_field(line, "state"));
        }
    }
    // 0 is refused as well, because states[box_frame - 1] is read below.
    ASSERT_GT(box_frame, 0) << "no creature reached the player";
    // Guards the indexing below and requires at least two more frames after the box.
    ASSERT_GT(states.size(), static_cast<size_t>(box_frame) + 2);
    EXPECT_EQ(states[box_frame - 1], "3") << "contact in the frame before the box";
    EXPECT_EQ(states[box_frame], "0");
    EXPECT_EQ(states.back(), "1") << "the run ends on the title, armed again";
}

TEST_F(ReplayGame, HelpAndBadOptions)
{
    // replay() catches only stderr and always passes a script, so the help run, which writes to
    // stdout, has its own command.
    std::string command = "'" + REPLAY.string() + "' --help > '" + (dir_ / "help.txt").string() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream help(dir_ / "help.txt");
    std::stringstream text;
    text << help.rdbuf();
    EXPECT_NE(text.str().find("--draw-log"), std::string::npos);
    // A bad option gives status 2, apart from the 1 that script and run-time failures give.
    EXPECT_EQ(replay("", "--frames x"), 2);
    EXPECT_NE(stderr_.find("--frames"), std::string::npos);
}

}  // namespace
